/*
 * Designs a second-order high-pass from a single cutoff; an accepted change is stored before the
 * design is marked stale.
 */
#include "HighPassFilter.h"

#include <numbers>

HighPassFilter::HighPassFilter(QObject* parent) : BiquadEffect(parent) {}

void HighPassFilter::setCutoffHz(float v)
{
    if (!fx::clampParam(v, 20.0f, 500.0f))
        return;
    fx::st(m_cutoffHz, v);
    markStale();
    emit changed();
}

void HighPassFilter::design(int sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * fx::designFreq(fx::ld(m_cutoffHz), sampleRate) / sampleRate;
    // Dividing by 1.4142 means a Q near 0.707, the Butterworth response.
    const double c = std::cos(w0), alpha = std::sin(w0) / 1.4142;
    m_bq.set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}
