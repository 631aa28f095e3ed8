#include "BiquadEffect.h"

BiquadEffect::BiquadEffect(QObject* parent) : MasterEffect(parent) {}

void BiquadEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    // The flag is taken only by a block that can use it, and exchanged so
    // that a setter racing with this block is never lost.
    if (sampleRate > 0 && (fx::takeStale(m_stale) || sampleRate != m_rate)) {
        design(sampleRate);
        m_rate = sampleRate;
    }
    if (frames <= 0 || channels <= 0)
        return;
    Biquad bq = m_bq;
    if (channels == 1) {
        for (int f = 0; f < frames; ++f)
            buffer[f] = bq.tick(buffer[f], 0);
    } else {
#if defined(__SSE2__)
        StereoBiquad v(bq);
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            StereoBiquad::store(p, v.tick(StereoBiquad::load(p)));
        }
        v.storeTo(bq);
#else
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            p[0] = bq.tick(p[0], 0);
            p[1] = bq.tick(p[1], 1);
        }
#endif
    }
    bq.clearIfOverflowed();
    m_bq = bq;
}

void BiquadEffect::reset()
{
    m_bq.clear();
}
