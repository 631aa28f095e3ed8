/*
 * Multiplies each sample in place by a linear factor that the setter derives from decibels.
 */
#include "TrimGainEffect.h"

TrimGainEffect::TrimGainEffect(QObject* parent) : MasterEffect(parent) {}

void TrimGainEffect::setGainDb(float v)
{
    if (!fx::clampParam(v, -24.0f, 24.0f))
        return;
    fx::st(m_gainDb, v);
    fx::st(m_linear, fx::dbToLin(v));
    emit changed();
}

void TrimGainEffect::process(float* buffer, int frames, int channels, int)
{
    if (frames <= 0 || channels <= 0)
        return;
    // Loaded once, so a whole block gets one gain even if the setter runs meanwhile.
    const float g = fx::ld(m_linear);
    const long n = static_cast<long>(frames) * channels;
    for (long i = 0; i < n; ++i)
        buffer[i] *= g;
}

void TrimGainEffect::reset() {}
