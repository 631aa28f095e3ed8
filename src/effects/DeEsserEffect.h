/*
 * Declares an effect whose settings and meter reading are atomics, so the interface and the audio
 * thread share them without a lock. The remaining state belongs to process() and reset(), which
 * use it without synchronisation and so must not overlap.
 */
#pragma once

#include "Biquad.h"
#include "DynamicsMeter.h"
#include "EffectMath.h"
#include "MasterEffect.h"

// Broadband de-esser: a band-pass detector around `frequency` drives a
// compressor that lowers the whole signal.
class DeEsserEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float frequency READ frequency WRITE setFrequency NOTIFY changed)
    Q_PROPERTY(float thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY changed)
    Q_PROPERTY(float ratio READ ratio WRITE setRatio NOTIFY changed)
    Q_PROPERTY(float releaseMs READ releaseMs WRITE setReleaseMs NOTIFY changed)
public:
    explicit DeEsserEffect(QObject* parent = nullptr);

    float frequency() const { return fx::ld(m_frequency); }
    float thresholdDb() const { return fx::ld(m_thresholdDb); }
    float ratio() const { return fx::ld(m_ratio); }
    float releaseMs() const { return fx::ld(m_releaseMs); }
    Q_INVOKABLE void setFrequency(float v);
    Q_INVOKABLE void setThresholdDb(float v);
    Q_INVOKABLE void setRatio(float v);
    Q_INVOKABLE void setReleaseMs(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
    float gainReduction() const override { return fx::ld(m_meterOut); }

private:
    fx::AFloat m_frequency{6000.0f};
    fx::AFloat m_thresholdDb{-20.0f};
    fx::AFloat m_ratio{4.0f};
    fx::AFloat m_releaseMs{30.0f};

    // Starts raised so that the first usable block designs the band-pass before filtering with it.
    fx::ABool m_stale{true};
    int m_rate = 0;
    Biquad m_band;
    float m_env = 0.0f;
    DynamicsMeter m_meter;
    // Published copy of m_meter.value for gainReduction(), which may be called while process()
    // updates the meter.
    fx::AFloat m_meterOut{0.0f};
};
