#pragma once

#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "TrackModel.h"
#include "WitnessStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstring>
#include <memory>

// The document of the playback-under-edits measurements (the engine test and
// the realtime benchmark): the witness's frame counter on one track, played,
// and long tracks that the heavy edits work on meanwhile. Sources are mapped
// files, so tracks of 45 minutes cost page cache rather than heap.
namespace counterdoc {

// A stereo source playing the frame counter in the left channel from frame 0,
// silent on the right, where the witness plays.
inline std::shared_ptr<MmapAudioBuffer> counterSource(qint64 frames)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(frames * 2))
        return nullptr;
    constexpr qint64 kBlock = 1 << 20;
    for (qint64 at = 0; at < frames; at += kBlock)
        witness::fillCounter(b->data() + at * 2, at, std::min(kBlock, frames - at), 2, witness::kOursChannel);
    return b;
}

// A mono source of speech-like bursts: `speakSec` of a 300 Hz tone at
// `amplitude`, then `pauseSec` of digital silence, over and over. Something to
// measure for the level edits, and pauses for the silence truncation.
inline std::shared_ptr<MmapAudioBuffer> burstSource(qint64 frames, double speakSec, double pauseSec, float amplitude)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(frames))
        return nullptr;
    const qint64 speak = qint64(speakSec * witness::kRate), period = speak + qint64(pauseSec * witness::kRate);
    // 300 Hz is 160 frames a cycle at 48 kHz: one cycle, copied.
    float cycle[160];
    for (int i = 0; i < 160; ++i)
        cycle[i] = amplitude * float(std::sin(2 * M_PI * i / 160.0));
    float* d = b->data();
    for (qint64 i = 0; i < frames; ++i) {
        const qint64 p = i % period;
        d[i] = p < speak ? cycle[p % 160] : 0.0f;
    }
    return b;
}

// `frames` frames of digital silence written out, not a hole of a sparse
// file: once out of the page cache, reading it back waits for the disk, as
// any recorded track's would.
inline std::shared_ptr<MmapAudioBuffer> quietSource(qint64 frames, int channels)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(frames * channels))
        return nullptr;
    std::memset(b->data(), 0, size_t(b->byteLength()));
    return b;
}

// The counter on track `track` (made by the caller) as `clips` clips that
// follow one another without a gap, all over one source: a merge of them
// plays exactly what they played. The source goes to *source when asked.
inline bool addCounterClips(TrackModel& model, int track, qint64 frames, int clips,
                            std::shared_ptr<MmapAudioBuffer>* source = nullptr)
{
    auto src = counterSource(frames);
    if (source)
        *source = src;
    const int s = src ? model.addMappedSourceToTrack(track, src, witness::kRate, 2) : -1;
    if (s < 0)
        return false;
    for (int c = 0; c < clips; ++c) {
        const qint64 a = frames * c / clips, b = frames * (c + 1) / clips;
        model.addClipRaw(track, s, a, a, b - a);
    }
    return true;
}

inline bool addBurstClip(TrackModel& model, int track, qint64 frames, float amplitude)
{
    auto src = burstSource(frames, 8.0, 2.0, amplitude);
    const int s = src ? model.addMappedSourceToTrack(track, src, witness::kRate, 1) : -1;
    if (s < 0)
        return false;
    model.addClipRaw(track, s, 0, 0, frames);
    return true;
}

// The heavy edits run on the GUI thread until they return, or as jobs of the
// runner for the objects that take one; Jobs gives them its runner and waits
// for it, so the measurements read the same both ways.
class Jobs
{
public:
    template <typename... Objects> explicit Jobs(Objects&... objects) { (attach(objects), ...); }

    // Returns when no edit is running any more (at once without a runner).
    void settle()
    {
        m_runner.waitForIdle();
        QCoreApplication::processEvents();
    }

private:
    template <typename T> void attach(T& object)
    {
        if constexpr (requires { object.setJobRunner(&m_runner); })
            object.setJobRunner(&m_runner);
    }

    JobRunner m_runner;
};

} // namespace counterdoc
