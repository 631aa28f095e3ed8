/*
 * Flips the sign of the first two channels of an interleaved block, each under its own flag.
 */
#include "PhaseInvertEffect.h"

PhaseInvertEffect::PhaseInvertEffect(QObject* parent) : MasterEffect(parent) {}

void PhaseInvertEffect::setInvertLeft(bool v)
{
    fx::st(m_invertLeft, v);
    emit changed();
}

void PhaseInvertEffect::setInvertRight(bool v)
{
    fx::st(m_invertRight, v);
    emit changed();
}

void PhaseInvertEffect::process(float* buffer, int frames, int channels, int)
{
    if (frames <= 0 || channels <= 0)
        return;
    const bool l = fx::ld(m_invertLeft);
    // A mono frame has no p[1]: without the channel test the write would land on the next frame's
    // sample.
    const bool r = channels >= 2 && fx::ld(m_invertRight);
    for (int f = 0; f < frames; ++f) {
        float* p = buffer + static_cast<long>(f) * channels;
        if (l)
            p[0] = -p[0];
        if (r)
            p[1] = -p[1];
    }
}

void PhaseInvertEffect::reset() {}
