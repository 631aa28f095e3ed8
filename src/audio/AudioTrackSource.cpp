/*
 * Resets meters through the published plan, and gives sources without take hooks of their own a
 * plain path: no recovery stream, no shared buffer, every frame through writeSamplesAt.
 */
#include "AudioTrackSource.h"

#include "PlaybackPlan.h"

AudioTrackSource::~AudioTrackSource() = default;

void AudioTrackSource::silenceTrackLevel(int track) const
{
    PlanPublisher::Reader r(planPublisher());
    // No published plan, or no such track in it, means there is no meter to reset.
    if (const PlaybackPlan::Track* t = r.plan() ? r.plan()->track(track) : nullptr) {
        t->live->levelLeft.store(0.0f, std::memory_order_relaxed);
        t->live->levelRight.store(0.0f, std::memory_order_relaxed);
    }
}

void AudioTrackSource::silenceTrackLevels() const
{
    PlanPublisher::Reader r(planPublisher());
    if (const PlaybackPlan* plan = r.plan()) {
        for (const auto& t : plan->tracks) {
            t->live->levelLeft.store(0.0f, std::memory_order_relaxed);
            t->live->levelRight.store(0.0f, std::memory_order_relaxed);
        }
    }
}

std::shared_ptr<RecoveryStream> AudioTrackSource::feedTakeCopy(int, qint64)
{
    return nullptr;
}

std::shared_ptr<MmapAudioBuffer> AudioTrackSource::takeBuffer(int)
{
    return nullptr;
}

TakePublish AudioTrackSource::publishTakeFrames(int, const MmapAudioBuffer*, qint64)
{
    // Agrees with the null takeBuffer above: Busy would instead tell the caller that a later pass
    // could succeed.
    return TakePublish::Gone;
}

bool AudioTrackSource::tryWriteSamplesAt(int track, qint64 atFrame, const float* data, int frames, int sampleRate,
                                         int channels)
{
    // This call may wait for the document; a source that can be busy overrides this to return
    // false before writing anything.
    writeSamplesAt(track, atFrame, data, frames, sampleRate, channels);
    return true;
}
