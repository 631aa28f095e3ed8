#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One step of the peak envelope of the dynamics effects: attack coefficient
// while the input rises above the envelope, release otherwise, and
// env·k + (1 − k)·in either way (attIn and relIn are 1 − att and 1 − rel).
// Both steps are computed and one is picked without a branch: on speech the
// direction flips unpredictably, and a mispredicted branch costs more than
// the second step. The value is the plain formula's, bit for bit.
inline float followPeak(float env, float in, float att, float rel, float attIn, float relIn)
{
#if defined(__SSE2__)
    const __m128 e = _mm_set_ss(env), x = _mm_set_ss(in);
    const __m128 up = _mm_add_ss(_mm_mul_ss(e, _mm_set_ss(att)), _mm_mul_ss(_mm_set_ss(attIn), x));
    const __m128 down = _mm_add_ss(_mm_mul_ss(e, _mm_set_ss(rel)), _mm_mul_ss(_mm_set_ss(relIn), x));
    const __m128 rising = _mm_cmpgt_ss(x, e);
    return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down)));
#else
    const float k = in > env ? att : rel;
    return env * k + (in > env ? attIn : relIn) * in;
#endif
}

// followPeak over n frames from env, each step's envelope into envs; the
// last one is returned. With SSE2 the envelope stays in a vector register
// from one frame to the next rather than going through a general register.
// Same operations, same bits.
inline float followPeaks(const float* frames, int n, int channels, float env, float att, float rel, float* envs)
{
    const float attIn = 1.0f - att, relIn = 1.0f - rel;
#if defined(__SSE2__)
    const __m128 vAtt = _mm_set_ss(att), vRel = _mm_set_ss(rel), vAttIn = _mm_set_ss(attIn),
                 vRelIn = _mm_set_ss(relIn);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 e = _mm_set_ss(env);
    for (int i = 0; i < n; ++i) {
        const float* f = frames + static_cast<long>(i) * channels;
        __m128 x = _mm_and_ps(_mm_load_ss(f), magnitude);
        // std::max(l, r), NaN included: r only where it is the larger.
        if (channels >= 2)
            x = _mm_max_ss(_mm_and_ps(_mm_load_ss(f + 1), magnitude), x);
        const __m128 up = _mm_add_ss(_mm_mul_ss(e, vAtt), _mm_mul_ss(vAttIn, x));
        const __m128 down = _mm_add_ss(_mm_mul_ss(e, vRel), _mm_mul_ss(vRelIn, x));
        const __m128 rising = _mm_cmpgt_ss(x, e);
        e = _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
        _mm_store_ss(envs + i, e);
    }
    return _mm_cvtss_f32(e);
#else
    for (int i = 0; i < n; ++i) {
        env = followPeak(env, framePeak(frames + static_cast<long>(i) * channels, channels), att, rel, attIn, relIn);
        envs[i] = env;
    }
    return env;
#endif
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
// envelopes at once in vector code. The chunk is short so that the
// processor works out one chunk's gains while the next chunk's envelope, a
// chain of dependent steps that leaves most of its units idle, goes on: with
// chunks of 256 frames the two ran one after the other and the compressor
// took 60 % longer.
constexpr int kGainChunk = 16;

// Gain law over one chunk of `n` envelopes: where lo < env < hi the gain is
// (env·invThr)^expo, elsewhere 1. The gains times `makeup` scale the first
// two channels of the chunk's frames. Returns the lowest gain applied, not
// counting the makeup (1 when none was lower).
#if defined(__SSE2__)
// fastPow on four values at once: the same operations in the same order,
// lane by lane, so every result has the bits of the scalar one. The
// compiler leaves the scalar loop scalar (it will not if-convert it).
inline __m128 fastPow4(__m128 x, __m128 e)
{
    const __m128i bias = _mm_set1_epi32(0x3f3504f3);
    const __m128i ix = _mm_sub_epi32(_mm_castps_si128(x), bias);
    const __m128i ex = _mm_srai_epi32(ix, 23);
    const __m128 m = _mm_castsi128_ps(_mm_add_epi32(_mm_and_si128(ix, _mm_set1_epi32(0x7fffff)), bias));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t4 = _mm_mul_ps(t2, t2);
    const __m128 inner = _mm_add_ps(_mm_add_ps(_mm_set1_ps(2.88539008f), _mm_mul_ps(_mm_set1_ps(0.96179669f), t2)),
                                    _mm_mul_ps(t4, _mm_add_ps(_mm_set1_ps(0.57707801f),
                                                              _mm_mul_ps(_mm_set1_ps(0.41219858f), t2))));
    const __m128 lg = _mm_add_ps(_mm_cvtepi32_ps(ex), _mm_mul_ps(t, inner));
    // std::clamp's answer for every input: max(v, lo) is "v < lo ? lo : v",
    // which maxps gives with its operands in this order.
    const __m128 y = _mm_min_ps(_mm_set1_ps(126.0f), _mm_max_ps(_mm_set1_ps(-126.0f), _mm_mul_ps(e, lg)));
    const __m128i yi = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(y, _mm_set1_ps(126.5f))), _mm_set1_epi32(126));
    const __m128 f = _mm_mul_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(yi)), _mm_set1_ps(0.69314718f));
    const __m128 f2 = _mm_mul_ps(f, f);
    const __m128 p = _mm_add_ps(
        _mm_add_ps(one, f),
        _mm_mul_ps(f2, _mm_add_ps(_mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(_mm_set1_ps(0.16666667f), f)),
                                  _mm_mul_ps(f2, _mm_add_ps(_mm_set1_ps(0.041666668f),
                                                            _mm_mul_ps(_mm_set1_ps(0.0083333338f), f))))));
    return _mm_mul_ps(p, _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(yi, _mm_set1_epi32(127)), 23)));
}
#endif

inline float applyGainLaw(float* base, int n, int channels, const float* envs, float lo, float hi,
                          float invThr, float expo, float makeup)
{
    float gains[kGainChunk];
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128 vInv = _mm_set1_ps(invThr), vExpo = _mm_set1_ps(expo), vFloor = _mm_set1_ps(1e-30f);
        const __m128 vLo = _mm_set1_ps(lo), vHi = _mm_set1_ps(hi), one = _mm_set1_ps(1.0f);
        for (; i + 4 <= n; i += 4) {
            const __m128 e = _mm_loadu_ps(envs + i);
            // std::max(v, 1e-30f) is "v < 1e-30f ? 1e-30f : v".
            const __m128 g = fastPow4(_mm_max_ps(vFloor, _mm_mul_ps(e, vInv)), vExpo);
            const __m128 in = _mm_and_ps(_mm_cmpgt_ps(e, vLo), _mm_cmplt_ps(e, vHi));
            _mm_storeu_ps(gains + i, _mm_or_ps(_mm_and_ps(in, g), _mm_andnot_ps(in, one)));
        }
    }
#endif
    for (; i < n; ++i) {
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
