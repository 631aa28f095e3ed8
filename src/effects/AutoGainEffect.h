/*
 * Declares a leveller that keeps a smoothed level and gain from block to block, steered by three
 * clamped settings and read back in decibels.
 */
#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

// Slow leveller that pulls the RMS level towards `targetDb`.
class AutoGainEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float targetDb READ targetDb WRITE setTargetDb NOTIFY changed)
    Q_PROPERTY(float responseMs READ responseMs WRITE setResponseMs NOTIFY changed)
    Q_PROPERTY(float maxGainDb READ maxGainDb WRITE setMaxGainDb NOTIFY changed)
    Q_PROPERTY(float currentGainDb READ currentGainDb)
public:
    explicit AutoGainEffect(QObject* parent = nullptr);

    float targetDb() const { return fx::ld(m_targetDb); }
    float responseMs() const { return fx::ld(m_responseMs); }
    float maxGainDb() const { return fx::ld(m_maxGainDb); }
    // Its property has no notify signal, so a display has to read it again to follow the gain.
    float currentGainDb() const { return fx::ld(m_currentGainDb); }
    Q_INVOKABLE void setTargetDb(float v);
    Q_INVOKABLE void setResponseMs(float v);
    Q_INVOKABLE void setMaxGainDb(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    // The current gain (positive while amplifying), not a reduction.
    float gainReduction() const override { return currentGainDb(); }

private:
    fx::AFloat m_targetDb{-18.0f};
    fx::AFloat m_responseMs{500.0f};
    // Upper limit of the boost: with the -18 dB target, a level of -40 dB would want +22 dB and
    // gets +12.
    fx::AFloat m_maxGainDb{12.0f};

    float m_level = 0.0f;
    float m_gain = 1.0f;
    fx::AFloat m_currentGainDb{0.0f};
};
