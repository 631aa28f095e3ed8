/*
 * Keeps a gain twice, in decibels for the property and as a factor for the sample loop.
 */
#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

class TrimGainEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float gainDb READ gainDb WRITE setGainDb NOTIFY changed)
public:
    explicit TrimGainEffect(QObject* parent = nullptr);

    float gainDb() const { return fx::ld(m_gainDb); }
    Q_INVOKABLE void setGainDb(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

private:
    fx::AFloat m_gainDb{0.0f};
    /* Matches m_gainDb: 0 dB is a factor of 1.0, so samples start out unchanged. */
    fx::AFloat m_linear{1.0f};
};
