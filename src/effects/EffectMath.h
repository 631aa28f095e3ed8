#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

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

// Design frequency of a filter kept below the Nyquist frequency of the block
// rate: past it the cookbook sections turn unstable and the output explodes.
// Every frequency range of the effects lies below it at 44.1 and 48 kHz.
inline double designFreq(double hz, int sampleRate)
{
    return std::min(hz, 0.49 * sampleRate);
}

inline float dbToLin(float db) { return std::pow(10.0f, db / 20.0f); }

// One-pole time constant of `ms` milliseconds at `sr`.
inline float timeCoef(float ms, int sr)
{
    return std::exp(-1.0f / (ms * 0.001f * static_cast<float>(sr)));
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

} // namespace fx
