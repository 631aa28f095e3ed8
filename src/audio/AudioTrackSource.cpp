#include "AudioTrackSource.h"

#include "TrackLive.h"

AudioTrackSource::~AudioTrackSource() = default;

std::shared_ptr<RecoveryStream> AudioTrackSource::feedTakeCopy(int, qint64)
{
    return nullptr;
}

std::shared_ptr<MmapAudioBuffer> AudioTrackSource::takeBuffer(int)
{
    return nullptr;
}

AudioTrackSource::TakePublish AudioTrackSource::publishTakeFrames(int, const MmapAudioBuffer*, qint64)
{
    return TakePublish::Gone;
}

AudioTrackSource::Mixer AudioTrackSource::Mixer::of(const TrackLive& l)
{
    return {true, l.muted.load(std::memory_order_relaxed), l.solo.load(std::memory_order_relaxed),
            l.armed.load(std::memory_order_relaxed), l.gain.load(std::memory_order_relaxed),
            l.pan.load(std::memory_order_relaxed)};
}

bool AudioTrackSource::tryWriteSamplesAt(int track, qint64 atFrame, const float* data, int frames, int sampleRate,
                                         int channels)
{
    writeSamplesAt(track, atFrame, data, frames, sampleRate, channels);
    return true;
}
