#pragma once

#include "Biquad.h"
#include "EffectMath.h"
#include "MasterEffect.h"

#include <QVariantList>

// Four sections in series: high-pass (off below 20 Hz), low shelf, peak, high shelf.
class EqualizerEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float hpfFreq READ hpfFreq WRITE setHpfFreq NOTIFY changed)
    Q_PROPERTY(float lowFreq READ lowFreq WRITE setLowFreq NOTIFY changed)
    Q_PROPERTY(float lowGainDb READ lowGainDb WRITE setLowGainDb NOTIFY changed)
    Q_PROPERTY(float midFreq READ midFreq WRITE setMidFreq NOTIFY changed)
    Q_PROPERTY(float midGainDb READ midGainDb WRITE setMidGainDb NOTIFY changed)
    Q_PROPERTY(float midQ READ midQ WRITE setMidQ NOTIFY changed)
    Q_PROPERTY(float highFreq READ highFreq WRITE setHighFreq NOTIFY changed)
    Q_PROPERTY(float highGainDb READ highGainDb WRITE setHighGainDb NOTIFY changed)
public:
    explicit EqualizerEffect(QObject* parent = nullptr);

    float hpfFreq() const { return fx::ld(m_hpfFreq); }
    float lowFreq() const { return fx::ld(m_lowFreq); }
    float lowGainDb() const { return fx::ld(m_lowGainDb); }
    float midFreq() const { return fx::ld(m_midFreq); }
    float midGainDb() const { return fx::ld(m_midGainDb); }
    float midQ() const { return fx::ld(m_midQ); }
    float highFreq() const { return fx::ld(m_highFreq); }
    float highGainDb() const { return fx::ld(m_highGainDb); }

    Q_INVOKABLE void setHpfFreq(float v);
    Q_INVOKABLE void setLowFreq(float v);
    Q_INVOKABLE void setLowGainDb(float v);
    Q_INVOKABLE void setMidFreq(float v);
    Q_INVOKABLE void setMidGainDb(float v);
    Q_INVOKABLE void setMidQ(float v);
    Q_INVOKABLE void setHighFreq(float v);
    Q_INVOKABLE void setHighGainDb(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

    // The sections the sound runs through at one sample rate, designed from
    // the current parameters. The drawn curve and the audio share this design
    // so the picture cannot drift from what is heard.
    struct Sections
    {
        bool hpfOn = false;
        Biquad hp, low, peak, high;
    };
    Sections designSections(int sampleRate) const;
    // Magnitude in dB of the whole equaliser at each frequency (Hz), from the
    // sections' stored coefficients; an entry that is not a positive number
    // gives 0 dB. An empty list for a sample rate below 1.
    Q_INVOKABLE QVariantList responseDb(const QVariantList& frequenciesHz, int sampleRate) const;

private:
    void set(fx::AFloat& field, float v, float lo, float hi);

    fx::AFloat m_hpfFreq{0.0f};
    fx::AFloat m_lowFreq{200.0f};
    fx::AFloat m_lowGainDb{0.0f};
    fx::AFloat m_midFreq{1000.0f};
    fx::AFloat m_midGainDb{0.0f};
    fx::AFloat m_midQ{1.0f};
    fx::AFloat m_highFreq{5000.0f};
    fx::AFloat m_highGainDb{0.0f};

    fx::ABool m_stale{true};
    int m_rate = 0;
    bool m_hpfOn = false;
    Biquad m_hp, m_low, m_peak, m_high;
};
