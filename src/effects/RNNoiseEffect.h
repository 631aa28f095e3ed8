#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

#include <QVariantList>
#include <memory>
#include <vector>

class RNNoiseState;

// Real-time neural noise reduction: each of the first two channels runs
// through its own RNNoise state at 48 kHz in 480-sample frames; the suppressed
// signal is mixed with the dry one in the proportion `reduction`.
class RNNoiseEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float reduction READ reduction WRITE setReduction NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY processingChanged)
    Q_PROPERTY(QVariantList noiseMagnitudes READ noiseMagnitudes NOTIFY spectralDataChanged)
    Q_PROPERTY(QVariantList inputMagnitudes READ inputMagnitudes NOTIFY spectralDataChanged)
    Q_PROPERTY(QVariantList outputMagnitudes READ outputMagnitudes NOTIFY spectralDataChanged)
public:
    explicit RNNoiseEffect(QObject* parent = nullptr);
    ~RNNoiseEffect() override;

    float reduction() const { return fx::ld(m_reduction); }
    Q_INVOKABLE void setReduction(float v);
    bool isProcessing() const { return m_isProcessing; }
    void setIsProcessing(bool v);
    QVariantList noiseMagnitudes() const { return {}; }
    QVariantList inputMagnitudes() const { return {}; }
    QVariantList outputMagnitudes() const { return {}; }

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

    // Destroys any states, empties the FIFOs and makes states for
    // `channels` clamped to [1, 2].
    void initStates(int channels);
    // Destroys the states, empties the FIFOs, forgets the channel count.
    void cleanupStates();

    // Introspection for tests and meters.
    int stateChannels() const { return m_stateChannels; }
    int stateSampleRate() const { return m_stateRate; }
    int pendingOutput(int channel) const;

signals:
    void processingChanged();
    void spectralDataChanged();

private:
    void makeStates(int n);

    fx::AFloat m_reduction{1.0f};
    bool m_isProcessing = false;

    std::unique_ptr<RNNoiseState> m_states[2];
    int m_stateChannels = 0;
    int m_stateRate = 0;
    std::vector<float> m_in[2];
    std::vector<float> m_out[2];
};
