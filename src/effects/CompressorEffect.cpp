#include "CompressorEffect.h"

CompressorEffect::CompressorEffect(QObject* parent) : MasterEffect(parent) {}

void CompressorEffect::setThresholdDb(float v) { if (!fx::clampParam(v, -fx::kOpen, fx::kOpen)) return; fx::st(m_thresholdDb, v); emit changed(); }
void CompressorEffect::setRatio(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_ratio, v); emit changed(); }
void CompressorEffect::setAttackMs(float v) { if (!fx::clampParam(v, 0.1f, fx::kOpen)) return; fx::st(m_attackMs, v); emit changed(); }
void CompressorEffect::setReleaseMs(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_releaseMs, v); emit changed(); }
void CompressorEffect::setMakeupDb(float v) { if (!fx::clampParam(v, -fx::kOpen, fx::kOpen)) return; fx::st(m_makeupDb, v); emit changed(); }
void CompressorEffect::setAutoMakeup(bool v) { fx::st(m_autoMakeup, v); emit changed(); }

void CompressorEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float thrDb = fx::ld(m_thresholdDb);
        const float thr = fx::dbToLin(thrDb);
        const float invThr = 1.0f / thr;
        const float ratio = fx::ld(m_ratio);
        // Auto make-up restores half of the reduction a full-scale peak would get.
        const float makeupDb = fx::ld(m_autoMakeup) ? -0.5f * (1.0f - 1.0f / ratio) * thrDb : fx::ld(m_makeupDb);
        const float makeup = fx::dbToLin(makeupDb);
        // Above the threshold, gain = (env/thr)^−(1 − 1/ratio).
        const float expo = -(1.0f - 1.0f / ratio);
        const float att = fx::timeCoef(fx::ld(m_attackMs), sampleRate);
        const float rel = fx::timeCoef(fx::ld(m_releaseMs), sampleRate);
        // Envelope first (a recurrence, one frame after another), then the
        // gain law over a whole chunk in vector code.
        // Reduced where the envelope lies above the threshold (and 1e-8).
        const float over = std::max(thr, 1e-8f), noLimit = std::numeric_limits<float>::infinity();
        float envs[fx::kGainChunk];
        float env = m_env;
        for (int start = 0; start < frames; start += fx::kGainChunk) {
            const int n = std::min(fx::kGainChunk, frames - start);
            float* base = buffer + static_cast<long>(start) * channels;
            env = fx::followPeaks(base, n, channels, env, att, rel, envs);
            bool any = false;
            for (int i = 0; i < n; ++i)
                any |= envs[i] > thr;
            // A chunk that never crosses the threshold keeps unity gain.
            if (!any && makeup == 1.0f)
                continue;
            minGain = std::min(minGain, fx::applyGainLaw(base, n, channels, envs, over, noLimit, invThr, expo, makeup));
        }
        m_env = fx::finiteOrZero(env);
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
