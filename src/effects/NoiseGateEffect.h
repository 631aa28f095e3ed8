/*
 * Declares a noise gate whose five settings are writable properties, which is what lets
 * copySettingsFrom() carry them over. Settings and meter output are atomic because they are shared
 * between threads; the running gain, the hold count and the meter itself are touched by process()
 * and reset() alone.
 */
#pragma once

#include "DynamicsMeter.h"
#include "EffectMath.h"
#include "MasterEffect.h"

class NoiseGateEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY changed)
    Q_PROPERTY(float attackMs READ attackMs WRITE setAttackMs NOTIFY changed)
    Q_PROPERTY(float holdMs READ holdMs WRITE setHoldMs NOTIFY changed)
    Q_PROPERTY(float releaseMs READ releaseMs WRITE setReleaseMs NOTIFY changed)
    Q_PROPERTY(float rangeDb READ rangeDb WRITE setRangeDb NOTIFY changed)
public:
    explicit NoiseGateEffect(QObject* parent = nullptr);

    float thresholdDb() const { return fx::ld(m_thresholdDb); }
    float attackMs() const { return fx::ld(m_attackMs); }
    float holdMs() const { return fx::ld(m_holdMs); }
    float releaseMs() const { return fx::ld(m_releaseMs); }
    float rangeDb() const { return fx::ld(m_rangeDb); }
    Q_INVOKABLE void setThresholdDb(float v);
    Q_INVOKABLE void setAttackMs(float v);
    Q_INVOKABLE void setHoldMs(float v);
    Q_INVOKABLE void setReleaseMs(float v);
    Q_INVOKABLE void setRangeDb(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    float gainReduction() const override { return fx::ld(m_meterOut); }

private:
    fx::AFloat m_thresholdDb{-40.0f};
    fx::AFloat m_attackMs{1.0f};
    fx::AFloat m_holdMs{50.0f};
    fx::AFloat m_releaseMs{50.0f};
    fx::AFloat m_rangeDb{-80.0f};

    /* Starts fully open, so a quiet beginning fades down at the release rate instead of starting
       muted. */
    float m_gain = 1.0f;
    /* Frames left before the gate may start to close. */
    int m_hold = 0;
    DynamicsMeter m_meter;
    /* The meter's value as published by process(), so that gainReduction() never reads m_meter
       itself. */
    fx::AFloat m_meterOut{0.0f};
};
