#include "AudioTrackSource.h"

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
