#pragma once

#include <algorithm>
#include <cmath>

// Gain-reduction meter of the dynamics effects: the lowest gain applied in a
// block, smoothed from block to block. The minimum is kept linear and turned
// into dB once per block, which gives the same reading as converting every
// frame because the logarithm is monotonic.
struct DynamicsMeter
{
    float value = 0.0f;

    // `minGain` is the lowest linear gain that counted in the block, or 1 when
    // none did.
    void update(float minGain)
    {
        const float m = minGain < 1.0f ? 20.0f * std::log10(std::max(minGain, 1e-8f)) : 0.0f;
        value = 0.7f * value + 0.3f * m;
    }
};
