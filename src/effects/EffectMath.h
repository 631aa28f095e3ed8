#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Small helpers shared by the effect kernels; header-only so the per-sample
// loops inline them.
namespace fx {

using AFloat = std::atomic<float>;
using ABool = std::atomic<bool>;
using AInt = std::atomic<int>;

inline float ld(const AFloat& a) { return a.load(std::memory_order_relaxed); }
inline bool ld(const ABool& a) { return a.load(std::memory_order_relaxed); }
inline int ld(const AInt& a) { return a.load(std::memory_order_relaxed); }
inline void st(AFloat& a, float v) { a.store(v, std::memory_order_relaxed); }
inline void st(ABool& a, bool v) { a.store(v, std::memory_order_relaxed); }
inline void st(AInt& a, int v) { a.store(v, std::memory_order_relaxed); }

// Stale-coefficients flag of the filters: the setter raises it after storing
// the parameter, and the block that takes it (release/acquire) sees that value.
inline void markStale(ABool& f) { f.store(true, std::memory_order_release); }
inline bool takeStale(ABool& f) { return f.exchange(false, std::memory_order_acquire); }

// Design frequency of a filter kept below the Nyquist frequency of the block
// rate: past it the cookbook sections turn unstable and the output explodes.
// Every frequency range of the effects lies below it at 44.1 and 48 kHz.
inline double designFreq(double hz, int sampleRate)
{
    return std::min(hz, 0.49 * sampleRate);
}

// A side that a parameter's range leaves open.
constexpr float kOpen = std::numeric_limits<float>::infinity();

// Brings a value handed to a parameter setter (by the interface, a preset or
// a project) into [lo, hi]. NaN has no place in any range and is refused, as
// is an infinity on a side the range leaves open: false, and the setter keeps
// its old value without a change signal. Anything else out of range,
// infinities included, becomes the nearest end.
inline bool clampParam(float& v, float lo, float hi)
{
    if (std::isnan(v))
        return false;
    v = std::clamp(v, lo, hi);
    return std::isfinite(v);
}

inline float dbToLin(float db) { return std::pow(10.0f, db / 20.0f); }

// One-pole time constant of `ms` milliseconds at `sr`.
inline float timeCoef(float ms, int sr)
{
    return std::exp(-1.0f / (ms * 0.001f * static_cast<float>(sr)));
}

// An envelope that took in a non-finite sample (passed on by a filter that
// overflowed) would keep it for good; checked once a block, it starts again
// from rest.
inline float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Peak of a frame over its first two channels (the left one again for mono).
inline float framePeak(const float* f, int channels)
{
    const float l = std::fabs(f[0]);
    return channels >= 2 ? std::max(l, std::fabs(f[1])) : l;
}

// Per-frame power law x^e for the gain computers of the dynamics effects,
// where the library's exp/log pair dominated the cost. Relative error below
// 6e-6 (under 0.0001 dB) for positive normal x and results within the float
// range; both are what the gain computers feed it.
inline float fastPow(float x, float e)
{
    // log2 x: exponent plus log2 of the mantissa folded into [√½, √2)
    // (without a branch: the fold flips with the signal), through the atanh
    // series.
    const std::int32_t ix = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(x)) - 0x3f3504f3;
    const int ex = ix >> 23;
    const float m = std::bit_cast<float>(static_cast<std::uint32_t>((ix & 0x7fffff) + 0x3f3504f3));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float t4 = t2 * t2;
    // Polynomials evaluated pairwise (Estrin) rather than by Horner's rule:
    // the gain is needed per frame and a long dependent chain stalls the loop.
    const float lg = static_cast<float>(ex)
        + t * ((2.88539008f + 0.96179669f * t2) + t4 * (0.57707801f + 0.41219858f * t2));
    // 2^y: integer part through the exponent bits, the rest by its series.
    const float y = std::clamp(e * lg, -126.0f, 126.0f);
    // Round to nearest through a conversion that baseline x86-64 inlines.
    const int yi = static_cast<int>(y + 126.5f) - 126;
    const float f = (y - static_cast<float>(yi)) * 0.69314718f;
    const float f2 = f * f;
    const float p = (1.0f + f) + f2 * ((0.5f + 0.16666667f * f) + f2 * (0.041666668f + 0.0083333338f * f));
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(yi + 127) << 23);
}

// The compressor, the expander and the de-esser follow their detector one
// frame after another, then apply their gain law to a chunk of this many
// envelopes at once, which the compiler turns into vector code.
constexpr int kGainChunk = 256;

// Gain law over one chunk of `n` envelopes: where lo < env < hi the gain is
// (env·invThr)^expo, elsewhere 1. The gains times `makeup` scale the first
// two channels of the chunk's frames. Returns the lowest gain applied, not
// counting the makeup (1 when none was lower).
inline float applyGainLaw(float* base, int n, int channels, const float* envs, float lo, float hi,
                          float invThr, float expo, float makeup)
{
    float gains[kGainChunk];
    for (int i = 0; i < n; ++i) {
        const float e = envs[i];
        const float g = fastPow(std::max(e * invThr, 1e-30f), expo);
        gains[i] = e > lo && e < hi ? g : 1.0f;
    }
    float minGain = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float g = gains[i];
        minGain = std::min(minGain, g);
        float* p = base + static_cast<long>(i) * channels;
        p[0] *= g * makeup;
        if (channels >= 2)
            p[1] *= g * makeup;
    }
    return minGain;
}

} // namespace fx
