/*
 * Holds peaks to the threshold in place. In each frame the envelope moves first, then sets one
 * gain shared by the first two channels, and a clamp to ±1 follows. The lowest gain of the buffer
 * feeds the meter.
 */
#include "LimiterEffect.h"

LimiterEffect::LimiterEffect(QObject* parent) : MasterEffect(parent) {}

void LimiterEffect::setThresholdDb(float v)
{
    if (!fx::clampParam(v, -fx::kOpen, fx::kOpen) || fx::ld(m_thresholdDb) == v)
        return;
    fx::st(m_thresholdDb, v);
    emit changed();
}

void LimiterEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float thr = fx::dbToLin(fx::ld(m_thresholdDb));
        // Decay per frame: at 48000 Hz this is exp(-1/2400), so 2400 silent frames bring the
        // envelope down to about 37 %.
        const float r = std::exp(-1.0f / (sampleRate * 0.05f));
        float env = m_env;
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            const float pk = fx::framePeak(p, channels);
            // Instant attack, else the release: the decayed value stays at or above
            // the peak exactly when the envelope was, so max() picks the branch.
            env = std::max(pk, env * r + (1.0f - r) * pk);
            float g = 1.0f;
            // Threshold 0.5 and envelope 0.8 give a gain of 0.625. The second test avoids dividing
            // by a vanishing envelope when the threshold is tiny too.
            if (env > thr && env > 1e-8f) {
                g = thr / env;
                minGain = std::min(minGain, g);
            }
            p[0] = std::clamp(p[0] * g, -1.0f, 1.0f);
            if (channels >= 2)
                p[1] = std::clamp(p[1] * g, -1.0f, 1.0f);
        }
        m_env = env;
    }
    m_meter.update(minGain);
    fx::st(m_meterOut, m_meter.value);
}

void LimiterEffect::reset()
{
    m_env = 0.0f;
    m_meter.value = 0.0f;
    fx::st(m_meterOut, 0.0f);
}
