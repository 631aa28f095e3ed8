#include "CompressorEffect.h"

CompressorEffect::CompressorEffect(QObject* parent) : MasterEffect(parent) {}

void CompressorEffect::setThresholdDb(float v) { fx::st(m_thresholdDb, v); emit changed(); }
void CompressorEffect::setRatio(float v) { fx::st(m_ratio, std::max(v, 1.0f)); emit changed(); }
void CompressorEffect::setAttackMs(float v) { fx::st(m_attackMs, std::max(v, 0.1f)); emit changed(); }
void CompressorEffect::setReleaseMs(float v) { fx::st(m_releaseMs, std::max(v, 1.0f)); emit changed(); }
void CompressorEffect::setMakeupDb(float v) { fx::st(m_makeupDb, v); emit changed(); }
void CompressorEffect::setAutoMakeup(bool v) { fx::st(m_autoMakeup, v); emit changed(); }

void CompressorEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float thrDb = fx::ld(m_thresholdDb);
        const float thr = fx::dbToLin(thrDb);
        const float ratio = fx::ld(m_ratio);
        // Auto make-up restores half of the reduction a full-scale peak would get.
        const float makeupDb = fx::ld(m_autoMakeup) ? -0.5f * (1.0f - 1.0f / ratio) * thrDb : fx::ld(m_makeupDb);
        const float makeup = fx::dbToLin(makeupDb);
        // Above the threshold, gain = (env/thr)^−(1 − 1/ratio).
        const float expo = -(1.0f - 1.0f / ratio);
        const float att = fx::timeCoef(fx::ld(m_attackMs), sampleRate);
        const float rel = fx::timeCoef(fx::ld(m_releaseMs), sampleRate);
        float env = m_env;
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            const float pk = fx::framePeak(p, channels);
            const float k = pk > env ? att : rel;
            env = env * k + (1.0f - k) * pk;
            float g = 1.0f;
            if (env > thr && env > 1e-8f && expo < 0.0f) {
                g = std::exp(expo * std::log(env / thr));
                minGain = std::min(minGain, g);
            }
            const float total = g * makeup;
            p[0] *= total;
            if (channels >= 2)
                p[1] *= total;
        }
        m_env = env;
    }
    m_meter.update(minGain);
    fx::st(m_meterOut, m_meter.value);
}

void CompressorEffect::reset()
{
    m_env = 0.0f;
    m_meter.value = 0.0f;
    fx::st(m_meterOut, 0.0f);
}
