#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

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

} // namespace fx
