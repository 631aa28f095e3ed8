/*
 * Turns down frames whose level lies below a threshold. The setters store checked values in
 * atomics; process() reads them once per call, then for each frame picks a target gain and moves
 * the smoothed gain towards it. Gain and hold count carry over between calls, so a block border
 * causes no jump. The lowest gain of the block feeds the meter.
 */
#include "NoiseGateEffect.h"

#include <limits>

NoiseGateEffect::NoiseGateEffect(QObject* parent) : MasterEffect(parent) {}

// When clampParam() returns false, the old value stays and no signal goes out; the same holds for
// the setters below.
void NoiseGateEffect::setThresholdDb(float v) { if (!fx::clampParam(v, -fx::kOpen, fx::kOpen)) return; fx::st(m_thresholdDb, v); emit changed(); }
void NoiseGateEffect::setAttackMs(float v) { if (!fx::clampParam(v, 0.1f, fx::kOpen)) return; fx::st(m_attackMs, v); emit changed(); }
void NoiseGateEffect::setHoldMs(float v) { if (!fx::clampParam(v, 0.0f, fx::kOpen)) return; fx::st(m_holdMs, v); emit changed(); }
void NoiseGateEffect::setReleaseMs(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_releaseMs, v); emit changed(); }
void NoiseGateEffect::setRangeDb(float v) { if (!fx::clampParam(v, -80.0f, 0.0f)) return; fx::st(m_rangeDb, v); emit changed(); }

void NoiseGateEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames > 0 && channels > 0 && sampleRate > 0) {
        const float thr = fx::dbToLin(fx::ld(m_thresholdDb));
        const float floorGain = fx::dbToLin(fx::ld(m_rangeDb));
        const float att = fx::timeCoef(fx::ld(m_attackMs), sampleRate);
        const float rel = fx::timeCoef(fx::ld(m_releaseMs), sampleRate);
        // The hold has no upper bound: a long one saturates at the counter's
        // range instead of overflowing into a negative count.
        const int holdFrames = static_cast<int>(
            std::min(0.001f * fx::ld(m_holdMs) * sampleRate, static_cast<float>(std::numeric_limits<int>::max() / 2)));
        float g = m_gain;
        int hold = m_hold;
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            float target;
            if (fx::framePeak(p, channels) >= thr) {
                // Each loud frame restarts the count, so the hold runs from the last one: 50 ms at
                // 48000 Hz keeps the gate open for 2400 more frames.
                hold = holdFrames;
                target = 1.0f;
            } else if (hold > 0) {
                --hold;
                target = 1.0f;
            } else {
                target = floorGain;
            }
            // Opening uses the attack coefficient, closing the release one. With k = 0.9, g = 1
            // and a target of 0.0001, the next gain is 0.90001.
            const float k = target > g ? att : rel;
            g = g * k + (1.0f - k) * target;
            p[0] *= g;
            if (channels >= 2)
                p[1] *= g;
            // Gains of 0.99 and above count as open, so the tail of the smoothing doesn't show as
            // reduction.
            if (g < 0.99f)
                minGain = std::min(minGain, g);
        }
        m_gain = g;
        m_hold = hold;
    }
    // Also reached when the arguments were rejected; the meter then gets a gain of 1.
    m_meter.update(minGain);
    fx::st(m_meterOut, m_meter.value);
}

void NoiseGateEffect::reset()
{
    m_gain = 1.0f;
    m_hold = 0;
    m_meter.value = 0.0f;
    fx::st(m_meterOut, 0.0f);
}
