#pragma once

#include <QtQml/qqml.h>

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
#include "TrackFxChain.h"
#include "TrimGainEffect.h"

// The effect types the services hand out, made known to the QML tools: the
// engine's master chain and each track's chain (TrackModel.trackFxChain) are
// typed properties of these, so the tools check what the effect windows read
// and set on them. Their common bases come along with them. Nothing creates
// one in QML.

struct TrackFxChainForeign
{
    Q_GADGET
    QML_FOREIGN(TrackFxChain)
    QML_ANONYMOUS
};

struct AutoDuckEffectForeign
{
    Q_GADGET
    QML_FOREIGN(AutoDuckEffect)
    QML_ANONYMOUS
};

struct AutoGainEffectForeign
{
    Q_GADGET
    QML_FOREIGN(AutoGainEffect)
    QML_ANONYMOUS
};

struct CompressorEffectForeign
{
    Q_GADGET
    QML_FOREIGN(CompressorEffect)
    QML_ANONYMOUS
};

struct DeEsserEffectForeign
{
    Q_GADGET
    QML_FOREIGN(DeEsserEffect)
    QML_ANONYMOUS
};

struct DeepFilterEffectForeign
{
    Q_GADGET
    QML_FOREIGN(DeepFilterEffect)
    QML_ANONYMOUS
};

struct EqualizerEffectForeign
{
    Q_GADGET
    QML_FOREIGN(EqualizerEffect)
    QML_ANONYMOUS
};

struct ExpanderEffectForeign
{
    Q_GADGET
    QML_FOREIGN(ExpanderEffect)
    QML_ANONYMOUS
};

struct HighPassFilterForeign
{
    Q_GADGET
    QML_FOREIGN(HighPassFilter)
    QML_ANONYMOUS
};

struct LimiterEffectForeign
{
    Q_GADGET
    QML_FOREIGN(LimiterEffect)
    QML_ANONYMOUS
};

struct LowPassFilterForeign
{
    Q_GADGET
    QML_FOREIGN(LowPassFilter)
    QML_ANONYMOUS
};

struct MonoMixerEffectForeign
{
    Q_GADGET
    QML_FOREIGN(MonoMixerEffect)
    QML_ANONYMOUS
};

struct NoiseGateEffectForeign
{
    Q_GADGET
    QML_FOREIGN(NoiseGateEffect)
    QML_ANONYMOUS
};

struct NotchFilterForeign
{
    Q_GADGET
    QML_FOREIGN(NotchFilter)
    QML_ANONYMOUS
};

struct PhaseInvertEffectForeign
{
    Q_GADGET
    QML_FOREIGN(PhaseInvertEffect)
    QML_ANONYMOUS
};

struct RNNoiseEffectForeign
{
    Q_GADGET
    QML_FOREIGN(RNNoiseEffect)
    QML_ANONYMOUS
};

struct StereoWidenerForeign
{
    Q_GADGET
    QML_FOREIGN(StereoWidener)
    QML_ANONYMOUS
};

struct TrimGainEffectForeign
{
    Q_GADGET
    QML_FOREIGN(TrimGainEffect)
    QML_ANONYMOUS
};
