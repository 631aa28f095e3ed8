#include "AudioTrackSource.h"

AudioTrackSource::~AudioTrackSource() = default;

std::shared_ptr<RecoveryStream> AudioTrackSource::feedTakeCopy(int, qint64)
{
    return nullptr;
}
