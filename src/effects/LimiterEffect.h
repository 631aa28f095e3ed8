#pragma once

#include "DynamicsMeter.h"
#include "EffectMath.h"
#include "MasterEffect.h"

// Peak limiter with instant attack and a fixed 50 ms release, followed by a
// hard clip at full scale.
class LimiterEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY changed)
public:
    explicit LimiterEffect(QObject* parent = nullptr);

    float thresholdDb() const { return fx::ld(m_thresholdDb); }
    // Emits `changed` only when the value really changes.
    Q_INVOKABLE void setThresholdDb(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    float gainReduction() const override { return fx::ld(m_meterOut); }

private:
    fx::AFloat m_thresholdDb{-1.0f};

    float m_env = 0.0f;
    DynamicsMeter m_meter;
    fx::AFloat m_meterOut{0.0f};
};
