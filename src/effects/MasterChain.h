#pragma once

#include <QList>
#include <QObject>

#include <memory>

// Whoever reaches an effect through the chain may set it, so its type comes
// along with the chain.
#include "AutoDuckEffect.h"
#include "AutoGainEffect.h"
#include "CompressorEffect.h"
#include "DeEsserEffect.h"
#include "DeepFilterEffect.h"
#include "EqualizerEffect.h"
#include "ExpanderEffect.h"
#include "HighPassFilter.h"
#include "LimiterEffect.h"
#include "LowPassFilter.h"
#include "MonoMixerEffect.h"
#include "NoiseGateEffect.h"
#include "NotchFilter.h"
#include "PhaseInvertEffect.h"
#include "RNNoiseEffect.h"
#include "StereoWidener.h"
#include "TrimGainEffect.h"

// The seventeen effects every mix of the whole program ends in, and the
// master auto-duck among them. One chain for playback and export alike, so
// a setting made for listening is the one the exported file gets.
class MasterChain : public QObject
{
    Q_OBJECT
public:
    explicit MasterChain(QObject* parent = nullptr);

    // In processing order.
    const QList<MasterEffect*>& effects() const { return m_effects; }
    int activeCount() const;
    void reset();
    // A chain of its own with every effect's flag and settings taken from
    // this one (the master auto-duck's tracks among them), without a parent
    // and connected to nothing: what an export runs, so that listening and
    // changing the master effects go on beside it. GUI thread.
    std::unique_ptr<MasterChain> settingsCopy() const;

    TrimGainEffect* trimGain() const { return m_trimGain; }
    PhaseInvertEffect* phaseInvert() const { return m_phaseInvert; }
    HighPassFilter* highPassFilter() const { return m_highPass; }
    LowPassFilter* lowPassFilter() const { return m_lowPass; }
    NotchFilter* notchFilter() const { return m_notch; }
    RNNoiseEffect* deNoiser() const { return m_deNoiser; }
    DeepFilterEffect* deepFilter() const { return m_deepFilter; }
    NoiseGateEffect* noiseGate() const { return m_noiseGate; }
    ExpanderEffect* expander() const { return m_expander; }
    CompressorEffect* compressor() const { return m_compressor; }
    DeEsserEffect* deEsser() const { return m_deEsser; }
    EqualizerEffect* equalizer() const { return m_equalizer; }
    AutoGainEffect* autoGain() const { return m_autoGain; }
    AutoDuckEffect* autoDuck() const { return m_autoDuck; }
    StereoWidener* stereoWidener() const { return m_stereoWidener; }
    MonoMixerEffect* monoMixer() const { return m_monoMixer; }
    LimiterEffect* limiter() const { return m_limiter; }

signals:
    // Any setting of any of the effects.
    void changed();

private:
    TrimGainEffect* m_trimGain;
    PhaseInvertEffect* m_phaseInvert;
    HighPassFilter* m_highPass;
    LowPassFilter* m_lowPass;
    NotchFilter* m_notch;
    RNNoiseEffect* m_deNoiser;
    DeepFilterEffect* m_deepFilter;
    NoiseGateEffect* m_noiseGate;
    ExpanderEffect* m_expander;
    CompressorEffect* m_compressor;
    DeEsserEffect* m_deEsser;
    EqualizerEffect* m_equalizer;
    AutoGainEffect* m_autoGain;
    AutoDuckEffect* m_autoDuck;
    StereoWidener* m_stereoWidener;
    MonoMixerEffect* m_monoMixer;
    LimiterEffect* m_limiter;
    QList<MasterEffect*> m_effects;
};
