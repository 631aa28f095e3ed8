#include "AudioTrackSource.h"

AudioTrackSource::~AudioTrackSource() = default;
