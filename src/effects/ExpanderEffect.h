/*
 * Turns quiet passages down in place: an envelope follows the peaks, and where it lies under the
 * threshold the gain drops. process() loads the parameters once per call, so a change takes hold
 * at the next buffer, while envelope and meter carry over until reset().
 */
#pragma once

#include "DynamicsMeter.h"
#include "EffectMath.h"
#include "MasterEffect.h"

// Downward expander: below the threshold the distance to it grows by `ratio`.
class ExpanderEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY changed)
    Q_PROPERTY(float ratio READ ratio WRITE setRatio NOTIFY changed)
    Q_PROPERTY(float attackMs READ attackMs WRITE setAttackMs NOTIFY changed)
    Q_PROPERTY(float releaseMs READ releaseMs WRITE setReleaseMs NOTIFY changed)
public:
    explicit ExpanderEffect(QObject* parent = nullptr);

    float thresholdDb() const { return fx::ld(m_thresholdDb); }
    float ratio() const { return fx::ld(m_ratio); }
    float attackMs() const { return fx::ld(m_attackMs); }
    float releaseMs() const { return fx::ld(m_releaseMs); }
    Q_INVOKABLE void setThresholdDb(float v);
    Q_INVOKABLE void setRatio(float v);
    Q_INVOKABLE void setAttackMs(float v);
    Q_INVOKABLE void setReleaseMs(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    float gainReduction() const override { return fx::ld(m_meterOut); }

private:
    fx::AFloat m_thresholdDb{-40.0f};
    // At 2 the exponent in process() is 0.5: a level 20 dB under the threshold loses 10 dB.
    fx::AFloat m_ratio{2.0f};
    fx::AFloat m_attackMs{5.0f};
    fx::AFloat m_releaseMs{50.0f};

    // Written by process() and reset() with no lock, so the two must not overlap.
    float m_env = 0.0f;
    DynamicsMeter m_meter;
    fx::AFloat m_meterOut{0.0f};
};
