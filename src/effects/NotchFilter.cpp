/*
 * Turns a frequency and a Q into notch coefficients; each accepted setter value is stored before
 * the design is marked stale and the change signalled.
 */
#include "NotchFilter.h"

#include <numbers>

NotchFilter::NotchFilter(QObject* parent) : BiquadEffect(parent) {}

void NotchFilter::setFrequency(float v)
{
    if (!fx::clampParam(v, 20.0f, 20000.0f))
        return;
    fx::st(m_frequency, v);
    markStale();
    emit changed();
}

void NotchFilter::setQ(float v)
{
    if (!fx::clampParam(v, 0.5f, 30.0f))
        return;
    fx::st(m_q, v);
    markStale();
    emit changed();
}

void NotchFilter::design(int sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * fx::designFreq(fx::ld(m_frequency), sampleRate) / sampleRate;
    const double c = std::cos(w0), alpha = std::sin(w0) / (2.0 * fx::ld(m_q));
    // The numerator 1, -2c, 1 vanishes at w0; a larger Q shrinks alpha and narrows the notch.
    m_bq.set(1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha);
}
