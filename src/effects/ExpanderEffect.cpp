#include "ExpanderEffect.h"

ExpanderEffect::ExpanderEffect(QObject* parent) : MasterEffect(parent) {}

void ExpanderEffect::setThresholdDb(float v) { if (!fx::clampParam(v, -fx::kOpen, fx::kOpen)) return; fx::st(m_thresholdDb, v); emit changed(); }
void ExpanderEffect::setRatio(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_ratio, v); emit changed(); }
void ExpanderEffect::setAttackMs(float v) { if (!fx::clampParam(v, 0.1f, fx::kOpen)) return; fx::st(m_attackMs, v); emit changed(); }
void ExpanderEffect::setReleaseMs(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_releaseMs, v); emit changed(); }

void ExpanderEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float thr = fx::dbToLin(fx::ld(m_thresholdDb));
        const float invThr = 1.0f / thr;
        const float ratio = fx::ld(m_ratio);
        // A level u·20 dB below the threshold loses 20·u·(ratio − 1)/ratio dB,
        // i.e. gain = (env/thr)^((ratio − 1)/ratio).
        const float expo = (ratio - 1.0f) / ratio;
        const float att = fx::timeCoef(fx::ld(m_attackMs), sampleRate);
        const float rel = fx::timeCoef(fx::ld(m_releaseMs), sampleRate);
        // Envelope first (a recurrence), then the gain law over a chunk in
        // vector code, as in the compressor.
        float envs[fx::kGainChunk];
        float env = m_env;
        for (int start = 0; start < frames; start += fx::kGainChunk) {
            const int n = std::min(fx::kGainChunk, frames - start);
            float* base = buffer + static_cast<long>(start) * channels;
            env = fx::followPeaks(base, n, channels, env, att, rel, envs);
            bool any = false;
            for (int i = 0; i < n; ++i)
                any |= envs[i] < thr;
            // A chunk that never crosses the threshold keeps unity gain.
            if (!any)
                continue;
            minGain = std::min(minGain, fx::applyGainLaw(base, n, channels, envs, 1e-8f, thr, invThr, expo, 1.0f));
        }
        m_env = fx::finiteOrZero(env);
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
