#include "AutoGainEffect.h"

namespace {

// Ceiling of a frame's RMS as the level estimate takes it in. The wanted gain
// is target / level bounded below by 0.1, and the target is at most 1, so any
// level from 10 up already gives the floor: the ceiling leaves the gain of any
// signal as it was, and bounds what one huge sample adds to the level (at most
// 10 × (1 − e), which decays like any loud passage).
constexpr float kLevelCeiling = 10.0f;

} // namespace

AutoGainEffect::AutoGainEffect(QObject* parent) : MasterEffect(parent) {}

void AutoGainEffect::setTargetDb(float v) { if (!fx::clampParam(v, -30.0f, 0.0f)) return; fx::st(m_targetDb, v); emit changed(); }
void AutoGainEffect::setResponseMs(float v) { if (!fx::clampParam(v, 50.0f, fx::kOpen)) return; fx::st(m_responseMs, v); emit changed(); }
void AutoGainEffect::setMaxGainDb(float v) { if (!fx::clampParam(v, 0.0f, 24.0f)) return; fx::st(m_maxGainDb, v); emit changed(); }

void AutoGainEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float target = fx::dbToLin(fx::ld(m_targetDb));
        const float maxGain = fx::dbToLin(fx::ld(m_maxGainDb));
        const float e = fx::timeCoef(fx::ld(m_responseMs), sampleRate);
        float level = m_level, gain = m_gain;
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            const float l = p[0];
            const float r = channels >= 2 ? p[1] : l;
            // The square of a sample past 1.8e19 is infinite, and an infinite
            // level never decays, which pinned the gain at its floor for good.
            // Written so that NaN, too, becomes the ceiling.
            const float raw = std::sqrt((l * l + r * r) * 0.5f);
            const float rms = raw < kLevelCeiling ? raw : kLevelCeiling;
            level = level * e + rms * (1.0f - e);
            float wanted = level > 1e-6f ? target / level : 1.0f;
            wanted = std::max(std::min(wanted, maxGain), 0.1f);
            gain = gain * e + wanted * (1.0f - e);
            p[0] *= gain;
            if (channels >= 2)
                p[1] *= gain;
        }
        m_level = level;
        m_gain = gain;
    }
    fx::st(m_currentGainDb, 20.0f * std::log10(std::max(m_gain, 1e-8f)));
}

void AutoGainEffect::reset()
{
    m_level = 0.0f;
    m_gain = 1.0f;
    fx::st(m_currentGainDb, 0.0f);
}
