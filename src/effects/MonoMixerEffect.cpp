/*
 * Replaces the first two channels of each frame with their mean, so 0.8 and 0.2 both become 0.5;
 * mono input and further channels stay unchanged.
 */
#include "MonoMixerEffect.h"

MonoMixerEffect::MonoMixerEffect(QObject* parent) : MasterEffect(parent) {}

void MonoMixerEffect::process(float* buffer, int frames, int channels, int)
{
    if (channels < 2 || frames <= 0)
        return;
    for (int f = 0; f < frames; ++f) {
        float* p = buffer + static_cast<long>(f) * channels;
        const float m = (p[0] + p[1]) * 0.5f;
        p[0] = m;
        p[1] = m;
    }
}

void MonoMixerEffect::reset() {}
