/*
 * Builds the effects as children of the chain, so Qt deletes them with it, and lists them in
 * m_effects, whose order is the processing order. Counting, resetting and copying all walk that
 * list, and a change of any effect is passed on as the chain's own changed signal.
 */
#include "MasterChain.h"

#include <algorithm>

// Members are initialised in the order the class declares them, so m_effects has to stay declared
// after the pointers it copies.
MasterChain::MasterChain(QObject* parent)
    : QObject(parent),
      m_trimGain(new TrimGainEffect(this)),
      m_phaseInvert(new PhaseInvertEffect(this)),
      m_highPass(new HighPassFilter(this)),
      m_lowPass(new LowPassFilter(this)),
      m_notch(new NotchFilter(this)),
      m_deNoiser(new RNNoiseEffect(this)),
      m_deepFilter(new DeepFilterEffect(this)),
      m_noiseGate(new NoiseGateEffect(this)),
      m_expander(new ExpanderEffect(this)),
      m_compressor(new CompressorEffect(this)),
      m_deEsser(new DeEsserEffect(this)),
      m_equalizer(new EqualizerEffect(this)),
      m_autoGain(new AutoGainEffect(this)),
      m_autoDuck(new AutoDuckEffect(this)),
      m_stereoWidener(new StereoWidener(this)),
      m_monoMixer(new MonoMixerEffect(this)),
      m_limiter(new LimiterEffect(this)),
      m_effects{m_trimGain, m_phaseInvert, m_highPass, m_lowPass,    m_notch,         m_deNoiser,
                m_deepFilter, m_noiseGate, m_expander, m_compressor, m_deEsser,       m_equalizer,
                m_autoGain,   m_autoDuck,  m_stereoWidener, m_monoMixer, m_limiter}
{
    for (MasterEffect* fx : std::as_const(m_effects))
        connect(fx, &MasterEffect::changed, this, &MasterChain::changed);
}

int MasterChain::activeCount() const
{
    return int(std::count_if(m_effects.begin(), m_effects.end(), [](MasterEffect* fx) { return fx->isEnabled(); }));
}

void MasterChain::reset()
{
    for (MasterEffect* fx : std::as_const(m_effects))
        fx->reset();
}

std::unique_ptr<MasterChain> MasterChain::settingsCopy() const
{
    auto copy = std::make_unique<MasterChain>();
    // Both lists come from the same constructor, so index i holds the same class in each, which
    // copySettingsFrom() requires.
    for (qsizetype i = 0; i < m_effects.size(); ++i)
        copy->m_effects.at(i)->copySettingsFrom(*m_effects.at(i));
    return copy;
}
