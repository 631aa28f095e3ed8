/*
 * Turns the key's loudness into a gain on another signal, in two steps per block. analyzeKey()
 * follows the key's peaks and leaves its verdict in m_ducking; applyDuck() then glides m_gain
 * towards the goal that verdict picks, so a key block must be analysed before its target block.
 * Envelope, gain and meter carry over between blocks until reset().
 */
#include "AutoDuckEffect.h"

AutoDuckEffect::AutoDuckEffect(QObject* parent) : MasterEffect(parent) {}

// A value clampParam refuses leaves the setting alone and emits nothing; the other clamped setters
// work alike.
void AutoDuckEffect::setDuckAmountDb(float v) { if (!fx::clampParam(v, -40.0f, 0.0f)) return; fx::st(m_duckAmountDb, v); emit changed(); }
void AutoDuckEffect::setThresholdDb(float v) { if (!fx::clampParam(v, -fx::kOpen, fx::kOpen)) return; fx::st(m_thresholdDb, v); emit changed(); }
void AutoDuckEffect::setInnerFadeDownMs(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_innerFadeDownMs, v); emit changed(); }
void AutoDuckEffect::setInnerFadeUpMs(float v) { if (!fx::clampParam(v, 1.0f, fx::kOpen)) return; fx::st(m_innerFadeUpMs, v); emit changed(); }
void AutoDuckEffect::setOuterFadeDownMs(float v) { if (!fx::clampParam(v, 0.0f, fx::kOpen)) return; fx::st(m_outerFadeDownMs, v); emit changed(); }
void AutoDuckEffect::setOuterFadeUpMs(float v) { if (!fx::clampParam(v, 0.0f, fx::kOpen)) return; fx::st(m_outerFadeUpMs, v); emit changed(); }
void AutoDuckEffect::setControlTrack(int v) { fx::st(m_controlTrack, v); emit changed(); }
void AutoDuckEffect::setTargetTrack(int v) { fx::st(m_targetTrack, v); emit changed(); }

void AutoDuckEffect::process(float*, int, int, int) {}

void AutoDuckEffect::reset()
{
    m_env = 0.0f;
    m_ducking = false;
    m_gain = 1.0f;
    m_meter = 0.0f;
    fx::st(m_meterOut, 0.0f);
}

void AutoDuckEffect::analyzeKey(const float* key, int frames, int channels, int sampleRate)
{
    // An unusable block keeps the last envelope and verdict, so a duck in progress holds.
    if (frames <= 0 || channels <= 0 || sampleRate <= 0 || !key)
        return;
    const float thr = fx::dbToLin(fx::ld(m_thresholdDb));
    const float down = fx::timeCoef(fx::ld(m_innerFadeDownMs), sampleRate);
    const float up = fx::timeCoef(fx::ld(m_innerFadeUpMs), sampleRate);
    float env = m_env;
    for (int f = 0; f < frames; ++f) {
        const float level = fx::framePeak(key + static_cast<long>(f) * channels, channels);
        // A rising key takes the fade-down time, because the target must then fall.
        const float k = level > env ? down : up;
        env = k * env + (1.0f - k) * level;
    }
    // A non-finite envelope would feed back into every later block.
    m_env = fx::finiteOrZero(env);
    m_ducking = m_env > thr;
}

void AutoDuckEffect::applyDuck(float* target, int frames, int channels, int sampleRate)
{
    float minGain = 1.0f;
    if (frames >= 1 && channels > 0 && sampleRate > 0 && target) {
        const float goal = m_ducking ? fx::dbToLin(fx::ld(m_duckAmountDb)) : 1.0f;
        const float down = fx::timeCoef(fx::ld(m_innerFadeDownMs), sampleRate);
        const float up = fx::timeCoef(fx::ld(m_innerFadeUpMs), sampleRate);
        float g = m_gain;
        for (int f = 0; f < frames; ++f) {
            const float k = goal < g ? down : up;
            g = k * g + (1.0f - k) * goal;
            float* p = target + static_cast<long>(f) * channels;
            if (channels == 2) {
                p[0] *= g;
                p[1] *= g;
            } else {
                for (int c = 0; c < channels; ++c)
                    p[c] *= g;
            }
            // Gains from 0.99 up count as no reduction, so the meter can settle towards 0 dB.
            if (g < 0.99f)
                minGain = std::min(minGain, g);
        }
        m_gain = g;
    }
    const float m = minGain < 0.99f ? 20.0f * std::log10(std::max(minGain, 1e-8f)) : 0.0f;
    // Smoothed per call, empty blocks included: a lowest gain of 0.5 is about -6 dB, which shows
    // as -1.8 after one call from rest and -3.1 after two.
    m_meter = 0.7f * m_meter + 0.3f * m;
    fx::st(m_meterOut, m_meter);
}
