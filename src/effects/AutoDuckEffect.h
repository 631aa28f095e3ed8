#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

// Lowers a target signal while a key signal is present. It needs both signals
// of the same stretch of time, so the mixers drive it through analyzeKey() and
// applyDuck(); its own process() does nothing.
class AutoDuckEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float duckAmountDb READ duckAmountDb WRITE setDuckAmountDb NOTIFY changed)
    Q_PROPERTY(float thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY changed)
    Q_PROPERTY(float innerFadeDownMs READ innerFadeDownMs WRITE setInnerFadeDownMs NOTIFY changed)
    Q_PROPERTY(float innerFadeUpMs READ innerFadeUpMs WRITE setInnerFadeUpMs NOTIFY changed)
    Q_PROPERTY(float outerFadeDownMs READ outerFadeDownMs WRITE setOuterFadeDownMs NOTIFY changed)
    Q_PROPERTY(float outerFadeUpMs READ outerFadeUpMs WRITE setOuterFadeUpMs NOTIFY changed)
    Q_PROPERTY(int controlTrack READ controlTrack WRITE setControlTrack NOTIFY changed)
    Q_PROPERTY(int targetTrack READ targetTrack WRITE setTargetTrack NOTIFY changed)
public:
    explicit AutoDuckEffect(QObject* parent = nullptr);

    float duckAmountDb() const { return fx::ld(m_duckAmountDb); }
    float thresholdDb() const { return fx::ld(m_thresholdDb); }
    float innerFadeDownMs() const { return fx::ld(m_innerFadeDownMs); }
    float innerFadeUpMs() const { return fx::ld(m_innerFadeUpMs); }
    float outerFadeDownMs() const { return fx::ld(m_outerFadeDownMs); }
    float outerFadeUpMs() const { return fx::ld(m_outerFadeUpMs); }
    int controlTrack() const { return fx::ld(m_controlTrack); }
    int targetTrack() const { return fx::ld(m_targetTrack); }
    Q_INVOKABLE void setDuckAmountDb(float v);
    Q_INVOKABLE void setThresholdDb(float v);
    Q_INVOKABLE void setInnerFadeDownMs(float v);
    Q_INVOKABLE void setInnerFadeUpMs(float v);
    Q_INVOKABLE void setOuterFadeDownMs(float v);
    Q_INVOKABLE void setOuterFadeUpMs(float v);
    Q_INVOKABLE void setControlTrack(int v);
    Q_INVOKABLE void setTargetTrack(int v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    float gainReduction() const override { return fx::ld(m_meterOut); }

    // Reads the key block and decides, on the envelope at its end, whether
    // the following applyDuck() calls duck.
    void analyzeKey(const float* key, int frames, int channels, int sampleRate);
    // Moves the duck gain and scales every channel of the target block by it.
    void applyDuck(float* target, int frames, int channels, int sampleRate);

    bool isDucking() const { return m_ducking; }
    float duckGain() const { return m_gain; }

private:
    fx::AFloat m_duckAmountDb{-12.0f};
    fx::AFloat m_thresholdDb{-30.0f};
    fx::AFloat m_innerFadeDownMs{100.0f};
    fx::AFloat m_innerFadeUpMs{500.0f};
    fx::AFloat m_outerFadeDownMs{50.0f};
    fx::AFloat m_outerFadeUpMs{200.0f};
    fx::AInt m_controlTrack{-1};
    fx::AInt m_targetTrack{-1};

    float m_env = 0.0f;
    bool m_ducking = false;
    float m_gain = 1.0f;
    float m_meter = 0.0f;
    fx::AFloat m_meterOut{0.0f};
};
