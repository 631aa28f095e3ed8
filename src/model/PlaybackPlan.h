#pragma once

#include "ClipMixer.h"
#include "ClipRecord.h"
#include "SourceRecord.h"
#include "TrackLive.h"

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TrackFxChain;

// The document as it stood at its last change, the one snapshot every
// reader past the lock takes: the output thread plays it, the export mixes
// it, the backup and the save copy its sources, the level and silence jobs
// measure it. Per track the clips, the source records they play and the
// chain, all held by reference, so whatever the document does afterwards
// (an edit writing into a copy of its own, a track removed, the whole
// document replaced) leaves a plan's view intact for as long as it is
// held. Immutable once published; the values that change without an edit
// (mixer, meters, a take's growth, the denoiser's share) are read live.
struct PlaybackPlan
{
    struct Track
    {
        QList<ClipRecord> clips;
        // One per source slot, in the track's source order (a released slot
        // plays nothing).
        std::vector<ClipMixer::Source> sources;
        // The records those views are of, slot for slot: what a reader
        // that copies or measures a source needs beyond its samples.
        QList<SourceRecord> records;
        // The layout of the track's rendered mix: its first source's
        // channels, never wider than stereo.
        int channels = 2;
        qint64 frames = 0; // the end of the last clip when the plan was made
        // The open take: its clip, whose length follows live->takeFrames up
        // to what the plan's view of its source holds (takeLimit frames).
        int takeClip = -1;
        qint64 takeLimit = 0;
        std::shared_ptr<TrackLive> live;
        TrackFxChain* chain = nullptr;
        // Keeps the source records (and so their buffers) and the chain alive.
        std::shared_ptr<const void> keep;
        // Unique to this record, never reused: a reader working ahead of the
        // output tells its renders of the track by it (pointers to records
        // may be reused once one is freed).
        quint64 generation = 0;
        // The generation of the track's first record: the same for every
        // record of one track, so a render of an earlier record may stand in
        // until the current one is rendered.
        quint64 lineage = 0;
        // What the plan was made from, to tell whether the track changed.
        const void* record = nullptr;
        const void* chainHold = nullptr;
        int recordingClip = -1;

        // The end of the track's audio now, with the open take's growth.
        qint64 frameCount() const;
        // The share of the denoised copies the track's denoiser blends in
        // now: 0 when it is off.
        float blendShare() const;
        // The one clip reader: outChannels × frames interleaved floats of
        // the track's clips from timeline frame start, with the denoised
        // copies blended in at `share`. Without scratch it allocates
        // nothing and reads mapped sources in place, as the audio threads
        // must; with it, what a clip plays of a mapped source is first
        // copied out, so a failed disk read costs the reader silence
        // instead of the process.
        void render(qint64 start, qint64 frames, float* out, int outChannels, float share,
                    std::vector<float>* scratch = nullptr) const;
        // 2 × frames stereo floats at the share as it is now: what the
        // output plays.
        void readSegment(qint64 start, int frames, float* out) const
        {
            render(start, frames, out, 2, blendShare());
        }
    };

    std::vector<std::shared_ptr<const Track>> tracks;

    int trackCount() const { return int(tracks.size()); }
    const Track* track(int i) const { return i >= 0 && i < int(tracks.size()) ? tracks[size_t(i)].get() : nullptr; }
    bool anySolo() const;
};

// Hands the current plan to the audio threads: one atomic swap publishes a
// new plan, a reader takes the current one without a lock, an allocation or
// a free (a hazard slot of its own), and plans no reader holds any more are
// freed by reclaim(), on the publishing thread or the owner's event loop,
// never on a reader's.
class PlanPublisher
{
public:
    static constexpr int kReaderSlots = 16;

    // A reader's hold on the current plan (RAII). plan() is null when every
    // slot is taken or nothing was published yet.
    class Reader
    {
    public:
        explicit Reader(const PlanPublisher& publisher);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const PlaybackPlan* plan() const { return m_plan; }

    private:
        const PlanPublisher& m_publisher;
        int m_slot = -1;
        const PlaybackPlan* m_plan = nullptr;
    };

    PlanPublisher() = default;
    ~PlanPublisher();
    PlanPublisher(const PlanPublisher&) = delete;
    PlanPublisher& operator=(const PlanPublisher&) = delete;

    // Not on an audio thread. The plan replaced is retired; reclaim() frees
    // it once no reader holds it (a retired plan may hold the last
    // reference to a long source, so the publisher, holding the document's
    // lock, leaves the freeing for after the release).
    void publish(std::shared_ptr<const PlaybackPlan> plan);
    // Frees the retired plans no reader holds; returns how many remain.
    int reclaim();
    // Waits (yielding) until no reader holds a retired plan.
    void waitForReaders();
    int retiredCount() const;
    // The plan as shared ownership, for a thread that may free it.
    std::shared_ptr<const PlaybackPlan> current() const;
    quint64 publishedCount() const { return m_published.load(std::memory_order_relaxed); }

private:
    friend class Reader;
    struct Slot
    {
        std::atomic<bool> busy{false};
        std::atomic<const PlaybackPlan*> hazard{nullptr};
    };
    mutable Slot m_slots[kReaderSlots];
    std::atomic<const PlaybackPlan*> m_current{nullptr};
    std::atomic<quint64> m_published{0};
    mutable std::mutex m_mutex; // the owners below; publishing threads only
    std::shared_ptr<const PlaybackPlan> m_owner;
    std::vector<std::shared_ptr<const PlaybackPlan>> m_retired;
};
