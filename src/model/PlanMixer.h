#pragma once

#include "AutoDuckEffect.h"
#include "MasterEffect.h"
#include "TrackFxChain.h"

#include <QList>

#include <algorithm>
#include <cmath>

// The steps every mix of the document takes after reading a track's clips,
// shared by the playback mix and the export's mixdown so the two cannot
// drift apart: a track's gain and pan (the law is the caller's: a linear
// balance for playback, equal power for the export), its chain with the
// chain's auto-duck, the master auto-duck lowering its target where it sits
// in the sum, and the master chain. Block sizes are the caller's; nothing
// here allocates, locks or frees, so the output thread runs it.
namespace PlanMixer {

enum class PanLaw { LinearBalance, EqualPower };

// The two sides' factors for a track's gain and pan.
inline void panGains(PanLaw law, float gain, float pan, float* left, float* right)
{
    if (law == PanLaw::LinearBalance) {
        // Centre keeps both sides whole; a side only ever loses.
        *left = std::min(1.0f - pan, 1.0f) * gain;
        *right = std::min(1.0f + pan, 1.0f) * gain;
        return;
    }
    // Single precision, as the law is written: pan -1 puts the whole gain on
    // the left, 0 gives 0.7071 of it to each side.
    const float theta = (pan + 1.0f) * 0.25f * float(M_PI);
    *left = std::cos(theta) * gain;
    *right = std::sin(theta) * gain;
}

// frames stereo frames of src with the sides' factors, into dst.
inline void gainPan(const float* src, qint64 frames, float left, float right, float* dst)
{
    for (qint64 k = 0; k < frames; ++k) {
        dst[2 * k] = src[2 * k] * left;
        dst[2 * k + 1] = src[2 * k + 1] * right;
    }
}

// One stereo block of a track through its chain. With the chain's auto-duck
// on, key(duck) first feeds the duck its key for the block (analyzeKey) or
// resets it when its control track has nothing there; the duck then lowers
// the block after the chain.
template <typename Key>
void runTrackChain(TrackFxChain& chain, float* block, int frames, int rate, Key&& key)
{
    AutoDuckEffect* duck = chain.autoDuck;
    const bool ducking = duck->isEnabled();
    if (ducking)
        key(duck);
    chain.process(block, frames, 2, rate);
    if (ducking)
        duck->applyDuck(block, frames, 2, rate);
}

// The master auto-duck, its key already analysed, on a target track that is
// in the mix: the target's contribution comes out of the mix, is lowered and
// goes back in.
inline void duckTargetInMix(AutoDuckEffect& duck, float* target, float* mix, int frames, int rate)
{
    const qint64 n = 2 * qint64(frames);
    for (qint64 k = 0; k < n; ++k)
        mix[k] -= target[k];
    duck.applyDuck(target, frames, 2, rate);
    for (qint64 k = 0; k < n; ++k)
        mix[k] += target[k];
}

// The master chain's enabled effects in order on one stereo block.
inline void runMasterChain(const QList<MasterEffect*>& chain, float* block, int frames, int rate)
{
    for (MasterEffect* fx : chain) {
        if (fx->isEnabled())
            fx->process(block, frames, 2, rate);
    }
}

} // namespace PlanMixer
