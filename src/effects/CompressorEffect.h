/*
 * Declares a peak compressor whose settings are single values, written by the setters and loaded
 * once per process() block, so a change made during a block is heard in full from the next one.
 */
#pragma once

#include "DynamicsMeter.h"
#include "EffectMath.h"
#include "MasterEffect.h"

class CompressorEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY changed)
    Q_PROPERTY(float ratio READ ratio WRITE setRatio NOTIFY changed)
    Q_PROPERTY(float attackMs READ attackMs WRITE setAttackMs NOTIFY changed)
    Q_PROPERTY(float releaseMs READ releaseMs WRITE setReleaseMs NOTIFY changed)
    Q_PROPERTY(float makeupDb READ makeupDb WRITE setMakeupDb NOTIFY changed)
    Q_PROPERTY(bool autoMakeup READ autoMakeup WRITE setAutoMakeup NOTIFY changed)
public:
    explicit CompressorEffect(QObject* parent = nullptr);

    float thresholdDb() const { return fx::ld(m_thresholdDb); }
    float ratio() const { return fx::ld(m_ratio); }
    float attackMs() const { return fx::ld(m_attackMs); }
    float releaseMs() const { return fx::ld(m_releaseMs); }
    float makeupDb() const { return fx::ld(m_makeupDb); }
    bool autoMakeup() const { return fx::ld(m_autoMakeup); }
    Q_INVOKABLE void setThresholdDb(float v);
    Q_INVOKABLE void setRatio(float v);
    Q_INVOKABLE void setAttackMs(float v);
    Q_INVOKABLE void setReleaseMs(float v);
    Q_INVOKABLE void setMakeupDb(float v);
    Q_INVOKABLE void setAutoMakeup(bool v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    float gainReduction() const override { return fx::ld(m_meterOut); }

private:
    fx::AFloat m_thresholdDb{-20.0f};
    /* With these defaults a 0 dB envelope lies 20 dB over the threshold and is cut by 20 × (1 −
       1/4) = 15 dB. The setter's floor of 1 keeps the division by the ratio defined. */
    fx::AFloat m_ratio{4.0f};
    fx::AFloat m_attackMs{10.0f};
    fx::AFloat m_releaseMs{100.0f};
    fx::AFloat m_makeupDb{0.0f};
    /* While on, m_makeupDb is ignored and the make-up follows threshold and ratio: +7.5 dB at the
       defaults. */
    fx::ABool m_autoMakeup{true};

    float m_env = 0.0f;
    DynamicsMeter m_meter;
    fx::AFloat m_meterOut{0.0f};
};
