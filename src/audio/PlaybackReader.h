#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

class PlanPublisher;
struct PlaybackPlan;

// The output thread's disk thread: it renders each track of the published
// plan ahead of the playhead, in the order the output will play it, into
// chunks of memory of its own, so the output thread copies what it plays
// from memory and never touches a source (a page of a mapped source that is
// not resident is a read from the disk, which must not happen on it).
//
// A chunk is kChunkFrames timeline frames of one track as the plan's
// readSegment gives them, a pure function of the track's record and the
// frames (and of the denoiser's blend share, which is part of its tag), so
// what the output copies is bit for bit what readSegment would have given.
// Every track with audio gets a lane of kSlots chunk slots, whatever its
// mute and solo; a lane follows its track through every record it gets (its
// lineage), so after an edit the previous render of a frame can stand in
// until the new one is made. The memory held is kSlots chunks per track with
// audio, whatever the length of the document.
//
// Each slot is published seqlock-style: its sequence count is odd while the
// reader writes it; the output thread copies a chunk and keeps the copy only
// when the count was even and unchanged around it. Lanes are published as a
// table the output thread takes for one block; tables and lanes replaced are
// freed by the reader once it has seen no block in flight after the
// replacement.
class PlaybackReader
{
public:
    static constexpr int kChunkFrames = 4096;
    // The window rendered ahead of the playhead, 5.1 s at rate 1 (a third of
    // that at rate 3), and as far again made resident with the kernel's
    // read-ahead meanwhile, so the disk works while the reader renders. A
    // few slots beyond the window let a new render go beside the one it
    // replaces.
    static constexpr int kWindowChunks = 60;
    static constexpr int kPrefetchChunks = 60;
    static constexpr int kSlots = 64;
    // Pages asked for ahead of the renders near the playhead.
    static constexpr int kNearChunks = 4;
    // How long renders further on wait for their pages, and how often the
    // reader looks whether they came.
    static constexpr std::chrono::milliseconds kPageWait{50};
    static constexpr long kPageRetryNs = 3000000;
    // The most frames one output block reads: 1024 frames at rate 3 and the
    // two the interpolation looks past them. The block that reaches a loop's
    // end reads that far past it before the playhead jumps back.
    static constexpr int kMaxReadFrames = 3 * 1024 + 2;

    // The transport the reader follows: the engine's own values.
    struct Transport
    {
        const std::atomic<qint64>* playhead = nullptr;
        const std::atomic<qint64>* loopStart = nullptr;
        const std::atomic<qint64>* loopEnd = nullptr;
        // While recording nothing plays: the reader leaves the disk to the takes.
        const std::atomic<int>* state = nullptr;
        int recordingState = 2;
    };

    explicit PlaybackReader(const Transport& transport);
    ~PlaybackReader();
    PlaybackReader(const PlaybackReader&) = delete;
    PlaybackReader& operator=(const PlaybackReader&) = delete;

    // GUI thread. The plans to read ahead of; null to stop reading them.
    // Returns once the reader no longer uses the previous ones.
    void setPlans(const PlanPublisher* plans);
    // GUI thread: asks for the window at the current position and waits, up
    // to timeoutMs, until every chunk of it is rendered. False on time-out.
    bool waitUntilReady(int timeoutMs);
    // Any thread, lock free: something changed (the position, the loop, the
    // plan) or the output wants more; the reader looks again. Wakes from
    // the GUI thread also make a pass in progress start over from the new
    // state.
    void wake() const { post(false); }
    void replan() const { post(true); }

    // Bytes of chunk memory held now.
    qint64 memoryBytes() const { return m_memoryBytes.load(std::memory_order_relaxed); }
    // Tests: the reader waits this long before each chunk it renders, as
    // over a disk slower than real time; negative: it renders nothing until
    // the delay is set again.
    void setRenderDelayForTests(qint64 microseconds);

    // ------------------------------------------------------- output thread

    struct Lane;
    struct LaneTable;

    // The lanes as they stand for one output block (RAII, lock free).
    class Block
    {
    public:
        explicit Block(const PlaybackReader& reader);
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

    private:
        friend class PlaybackReader;
        const PlaybackReader& m_reader;
        const LaneTable* m_table = nullptr;
    };

    // Frames of one read, by where they came from. Frames outside the
    // track's audio need no render and count nowhere.
    struct Read
    {
        qint64 fresh = 0;   // from the track's current record
        qint64 stale = 0;   // from an earlier record of the track: an edit not rendered yet
        qint64 missing = 0; // no render: silence
    };

    // 2 × frames interleaved stereo floats of the track (plan index `index`)
    // from timeline frame start, from the chunks; silence where there is none.
    Read read(const Block& block, const PlaybackPlan& plan, int index, qint64 start, int frames, float* out) const;
    // Whether every frame of the track's audio in [start, start + frames)
    // has a render, current or earlier.
    bool covers(const Block& block, const PlaybackPlan& plan, int index, qint64 start, int frames) const;

private:
    struct Slot;
    struct Active;

    void post(bool replan) const;
    void run();
    // One look at the plan and the position; renders what the window lacks.
    void pass();
    enum class Filled
    {
        Whole,
        Waiting, // for source pages of renders further on
        GaveUp,  // something changed: look again
    };
    Filled fill(const PlaybackPlan& plan);
    void syncLanes(const PlaybackPlan& plan);
    void freeRetired();
    void playOrder(qint64 playhead, qint64 loopStart, qint64 loopEnd);
    bool hasCurrent(const Active& a, qint64 chunk) const;
    // range(data, bytes) for the source memory play-order chunks
    // [fromIndex, toIndex) of the track read; false as soon as range is.
    template <typename Range>
    bool eachSourceRange(const Active& a, int fromIndex, int toIndex, Range range) const;
    // Asks the kernel for the source pages of play-order chunks [from, to).
    void advise(const Active& a, int fromIndex, int toIndex) const;
    // Whether the source pages of play-order chunk index are all in memory.
    bool inMemory(const Active& a, int index) const;
    void render(Active& a, qint64 chunk);
    static void writeSlot(Lane& lane, int slot, quint64 generation, qint64 chunk, quint32 key, const float* data);
    bool delayBeforeRender();
    void satisfy(quint64 request);

    const Lane* laneFor(const Block& block, quint64 lineage, int index) const;

    Transport m_transport;
    std::atomic<const PlanPublisher*> m_plans{nullptr};

    // Wakes: a flag so that a waker posts the semaphore at most once per
    // look (sem_post takes no lock, as an output thread's wake must not),
    // and a second flag for wakes that make a pass in progress start over.
    mutable sem_t m_sem;
    mutable std::atomic<bool> m_wakePending{false};
    mutable std::atomic<bool> m_replanPending{false};
    std::atomic<bool> m_stop{false};

    // What the output thread sees: the lane table, and how many blocks use
    // one now.
    std::atomic<const LaneTable*> m_table{nullptr};
    mutable std::atomic<int> m_blocksInFlight{0};

    // waitUntilReady: a request number and the last one a whole pass met.
    std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;
    std::atomic<quint64> m_requested{0};
    quint64 m_satisfied = 0; // under m_readyMutex

    // A pass at a time uses the plans; setPlans waits for it.
    std::mutex m_passMutex;

    std::atomic<qint64> m_delayUs{0};
    std::mutex m_delayMutex;
    std::condition_variable m_delayChanged;

    std::atomic<qint64> m_memoryBytes{0};

    // The reader's own, touched by its thread alone.
    std::vector<std::unique_ptr<Lane>> m_lanes; // in the current table
    std::vector<std::unique_ptr<Lane>> m_retiredLanes;
    std::vector<std::unique_ptr<const LaneTable>> m_retiredTables;
    std::unique_ptr<const LaneTable> m_tableOwner;
    std::vector<qint64> m_order;  // chunk indices in play order
    std::vector<qint64> m_window; // the first kWindowChunks of them, sorted
    std::vector<float> m_scratch;
    std::vector<Active> m_active;
    bool m_parked = false; // the document went empty: wait for the GUI thread
    bool m_waitingForPages = false;
    std::chrono::steady_clock::time_point m_pagesWaitedSince{};

    std::thread m_thread;
};
