/*
 * Scales the difference between the first two channels and keeps their sum, so a mono mix of the
 * two does not change.
 */
#include "StereoWidener.h"

StereoWidener::StereoWidener(QObject* parent) : MasterEffect(parent) {}

void StereoWidener::setWidth(float v)
{
    if (!fx::clampParam(v, 0.0f, 2.0f))
        return;
    fx::st(m_width, v);
    emit changed();
}

void StereoWidener::process(float* buffer, int frames, int channels, int)
{
    if (channels < 2 || frames <= 0)
        return;
    const float w = fx::ld(m_width);
    for (int f = 0; f < frames; ++f) {
        float* p = buffer + static_cast<long>(f) * channels;
        const float mid = (p[0] + p[1]) * 0.5f;
        // At width 2, samples 0.5 and 0.25 become 0.625 and 0.125; at 0 both become the mid,
        // 0.375.
        const float side = (p[0] - p[1]) * 0.5f * w;
        p[0] = mid + side;
        p[1] = mid - side;
    }
}

void StereoWidener::reset() {}
