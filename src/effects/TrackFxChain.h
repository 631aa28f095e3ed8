#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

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

// The seventeen effects of one track in their fixed order, with the effect
// object (JSON) that projects and presets store.
class TrackFxChain : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TrimGainEffect* trimGain READ trimGainEffect CONSTANT)
    Q_PROPERTY(PhaseInvertEffect* phaseInvert READ phaseInvertEffect CONSTANT)
    Q_PROPERTY(HighPassFilter* highPassFilter READ highPassFilterEffect CONSTANT)
    Q_PROPERTY(LowPassFilter* lowPassFilter READ lowPassFilterEffect CONSTANT)
    Q_PROPERTY(NotchFilter* notchFilter READ notchFilterEffect CONSTANT)
    Q_PROPERTY(RNNoiseEffect* deNoiser READ deNoiserEffect CONSTANT)
    Q_PROPERTY(DeepFilterEffect* deepFilter READ deepFilterEffect CONSTANT)
    Q_PROPERTY(NoiseGateEffect* noiseGate READ noiseGateEffect CONSTANT)
    Q_PROPERTY(ExpanderEffect* expander READ expanderEffect CONSTANT)
    Q_PROPERTY(CompressorEffect* compressor READ compressorEffect CONSTANT)
    Q_PROPERTY(DeEsserEffect* deEsser READ deEsserEffect CONSTANT)
    Q_PROPERTY(EqualizerEffect* equalizer READ equalizerEffect CONSTANT)
    Q_PROPERTY(AutoGainEffect* autoGain READ autoGainEffect CONSTANT)
    Q_PROPERTY(AutoDuckEffect* autoDuck READ autoDuckEffect CONSTANT)
    Q_PROPERTY(StereoWidener* stereoWidener READ stereoWidenerEffect CONSTANT)
    Q_PROPERTY(MonoMixerEffect* monoMixer READ monoMixerEffect CONSTANT)
    Q_PROPERTY(LimiterEffect* limiter READ limiterEffect CONSTANT)
    Q_PROPERTY(QStringList activeEffectNames READ activeEffectNames NOTIFY changed)
public:
    static constexpr int kEffectCount = 17;

    explicit TrackFxChain(QObject* parent = nullptr);
    ~TrackFxChain() override;

    Q_INVOKABLE bool hasActiveEffects() const;
    Q_INVOKABLE int activeCount() const;
    Q_INVOKABLE int effectCount() const;
    Q_INVOKABLE QString effectName(int i) const;
    Q_INVOKABLE bool effectEnabled(int i) const;
    Q_INVOKABLE void setEffectEnabled(int i, bool v);
    Q_INVOKABLE MasterEffect* effectAt(int i) const;
    Q_INVOKABLE QJsonObject toJson() const;
    // Applies a full effect object (project load). Returns how many effects
    // took at least one value from obj.
    Q_INVOKABLE int fromJson(const QJsonObject& obj);
    // Applies only the effects switched on in obj (preset load); never
    // switches an effect off. Returns how many effects it applied.
    Q_INVOKABLE int mergeJson(const QJsonObject& obj);

    QStringList activeEffectNames() const;

    // Runs the enabled effects in chain order on one interleaved block.
    void process(float* buffer, int frames, int channels, int sampleRate);
    // Resets every effect, enabled or not.
    void reset();
    // A chain of its own with every effect's flag and settings taken from
    // this one, without a parent and connected to nothing: a mix that must
    // not change when these effects do (an export running beside playback
    // and the user's changes) runs the copy. GUI thread.
    std::unique_ptr<TrackFxChain> settingsCopy() const;

    const QList<MasterEffect*>& effects() const { return m_effects; }
    const QStringList& names() const { return m_names; }

    // Typed members, the same objects as in effects().
    TrimGainEffect* const trimGain;
    PhaseInvertEffect* const phaseInvert;
    HighPassFilter* const highPassFilter;
    LowPassFilter* const lowPassFilter;
    NotchFilter* const notchFilter;
    RNNoiseEffect* const deNoiser;
    DeepFilterEffect* const deepFilter;
    NoiseGateEffect* const noiseGate;
    ExpanderEffect* const expander;
    CompressorEffect* const compressor;
    DeEsserEffect* const deEsser;
    EqualizerEffect* const equalizer;
    AutoGainEffect* const autoGain;
    AutoDuckEffect* const autoDuck;
    StereoWidener* const stereoWidener;
    MonoMixerEffect* const monoMixer;
    LimiterEffect* const limiter;

    // Property getters (the members above are the native access).
    TrimGainEffect* trimGainEffect() const { return trimGain; }
    PhaseInvertEffect* phaseInvertEffect() const { return phaseInvert; }
    HighPassFilter* highPassFilterEffect() const { return highPassFilter; }
    LowPassFilter* lowPassFilterEffect() const { return lowPassFilter; }
    NotchFilter* notchFilterEffect() const { return notchFilter; }
    RNNoiseEffect* deNoiserEffect() const { return deNoiser; }
    DeepFilterEffect* deepFilterEffect() const { return deepFilter; }
    NoiseGateEffect* noiseGateEffect() const { return noiseGate; }
    ExpanderEffect* expanderEffect() const { return expander; }
    CompressorEffect* compressorEffect() const { return compressor; }
    DeEsserEffect* deEsserEffect() const { return deEsser; }
    EqualizerEffect* equalizerEffect() const { return equalizer; }
    AutoGainEffect* autoGainEffect() const { return autoGain; }
    AutoDuckEffect* autoDuckEffect() const { return autoDuck; }
    StereoWidener* stereoWidenerEffect() const { return stereoWidener; }
    MonoMixerEffect* monoMixerEffect() const { return monoMixer; }
    LimiterEffect* limiterEffect() const { return limiter; }

signals:
    void changed();

private:
    int apply(const QJsonObject& obj, bool merge);

    QList<MasterEffect*> m_effects;
    QStringList m_names;
};
