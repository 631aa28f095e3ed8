/*
 * Averages the first two channels into a band-pass detector, follows its output with a peak
 * envelope and turns those same channels down wherever the envelope exceeds the threshold. Setters
 * store atomics that process() reads once per block; only the frequency needs a filter redesign.
 * Filter memory and envelope carry over between blocks until reset().
 */
#include "DeEsserEffect.h"

#include <numbers>

DeEsserEffect::DeEsserEffect(QObject* parent) : MasterEffect(parent) {}

void DeEsserEffect::setFrequency(float v)
{
    if (!fx::clampParam(v, 2000.0f, 12000.0f))
        return;
    fx::st(m_frequency, v);
    fx::markStale(m_stale);
    emit changed();
}
void DeEsserEffect::setThresholdDb(float v) { if (!fx::clampParam(v, -fx::kOpen, fx::kOpen)) return; fx::st(m_thresholdDb, v); emit changed(); }
// A ratio of at least 1 keeps the exponent in process() between -1 and 0, so the law can only
// lower the level.
void DeEsserEffect::setRatio(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_ratio, v); emit changed(); }
void DeEsserEffect::setReleaseMs(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_releaseMs, v); emit changed(); }

void DeEsserEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        // Taken only inside the guard, so an empty block leaves the flag raised for the next one.
        const bool stale = fx::takeStale(m_stale);
        if (stale || sampleRate != m_rate) {
            // Band-pass with constant 0 dB peak gain, Q 2.
            const double w0 = 2.0 * std::numbers::pi * fx::designFreq(fx::ld(m_frequency), sampleRate) / sampleRate;
            const double alpha = std::sin(w0) * 0.25;
            m_band.set(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha);
            m_rate = sampleRate;
        }
        const float thr = fx::dbToLin(fx::ld(m_thresholdDb));
        const float invThr = 1.0f / thr;
        const float ratio = fx::ld(m_ratio);
        // With ratio 4 this is -0.75: an envelope 12 dB over the threshold gets -9 dB of gain and
        // ends 3 dB over.
        const float expo = -(1.0f - 1.0f / ratio);
        const float att = std::exp(-1.0f / (0.0001f * sampleRate));
        const float rel = fx::timeCoef(fx::ld(m_releaseMs), sampleRate);
        const float attIn = 1.0f - att, relIn = 1.0f - rel;
        // Detector and envelope first (recurrences), then the gain law over a
        // chunk in vector code, as in the compressor.
        // Reduced where the envelope lies above the threshold (and 1e-8).
        const float over = std::max(thr, 1e-8f), noLimit = std::numeric_limits<float>::infinity();
        float envs[fx::kGainChunk];
        Biquad band = m_band;
        float env = m_env;
        for (int start = 0; start < frames; start += fx::kGainChunk) {
            // The last chunk may be short: 40 frames run as 16, 16 and 8.
            const int n = std::min(fx::kGainChunk, frames - start);
            float* base = buffer + static_cast<long>(start) * channels;
            bool any = false;
            for (int i = 0; i < n; ++i) {
                const float* p = base + static_cast<long>(i) * channels;
                const float x = channels >= 2 ? (p[0] + p[1]) * 0.5f : p[0];
                const float y = std::fabs(band.tick(x, 0));
                env = fx::followPeak(env, y, att, rel, attIn, relIn);
                envs[i] = env;
                any |= env > thr;
            }
            // A chunk that never crosses the threshold keeps unity gain.
            if (!any)
                continue;
            minGain = std::min(minGain, fx::applyGainLaw(base, n, channels, envs, over, noLimit, invThr, expo, 1.0f));
        }
        // Checked before the write-back, so the next block does not inherit an overflow.
        band.clearIfOverflowed();
        m_band = band;
        m_env = fx::finiteOrZero(env);
    }
    // Runs for empty blocks too: a gain of 1 lets the reading fall back towards 0 dB.
    m_meter.update(minGain);
    fx::st(m_meterOut, m_meter.value);
}

void DeEsserEffect::reset()
{
    m_band.clear();
    m_env = 0.0f;
    m_meter.value = 0.0f;
    fx::st(m_meterOut, 0.0f);
}
