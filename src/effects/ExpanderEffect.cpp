#include "ExpanderEffect.h"

ExpanderEffect::ExpanderEffect(QObject* parent) : MasterEffect(parent) {}

void ExpanderEffect::setThresholdDb(float v) { fx::st(m_thresholdDb, v); emit changed(); }
void ExpanderEffect::setRatio(float v) { fx::st(m_ratio, std::max(v, 1.0f)); emit changed(); }
void ExpanderEffect::setAttackMs(float v) { fx::st(m_attackMs, std::max(v, 0.1f)); emit changed(); }
void ExpanderEffect::setReleaseMs(float v) { fx::st(m_releaseMs, std::max(v, 1.0f)); emit changed(); }

void ExpanderEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float thr = fx::dbToLin(fx::ld(m_thresholdDb));
        const float ratio = fx::ld(m_ratio);
        // A level u·20 dB below the threshold loses 20·u·(ratio − 1)/ratio dB,
        // i.e. gain = (env/thr)^((ratio − 1)/ratio).
        const float expo = (ratio - 1.0f) / ratio;
        const float att = fx::timeCoef(fx::ld(m_attackMs), sampleRate);
        const float rel = fx::timeCoef(fx::ld(m_releaseMs), sampleRate);
        float env = m_env;
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            const float pk = fx::framePeak(p, channels);
            const float k = pk > env ? att : rel;
            env = env * k + (1.0f - k) * pk;
            if (env < thr && env > 1e-8f && expo > 0.0f) {
                const float g = std::exp(expo * std::log(env / thr));
                p[0] *= g;
                if (channels >= 2)
                    p[1] *= g;
                minGain = std::min(minGain, g);
            }
        }
        m_env = env;
    }
    m_meter.update(minGain);
    fx::st(m_meterOut, m_meter.value);
}

void ExpanderEffect::reset()
{
    m_env = 0.0f;
    m_meter.value = 0.0f;
    fx::st(m_meterOut, 0.0f);
}
