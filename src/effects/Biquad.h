#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One second-order section in transposed direct form II with the memories of
// up to two channels. Coefficients are normalised by a0.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1[2] = {0.0f, 0.0f};
    float z2[2] = {0.0f, 0.0f};

    // Stores double-precision coefficients divided by a0 as floats.
    void set(double nb0, double nb1, double nb2, double na0, double na1, double na2)
    {
        b0 = static_cast<float>(nb0 / na0);
        b1 = static_cast<float>(nb1 / na0);
        b2 = static_cast<float>(nb2 / na0);
        a1 = static_cast<float>(na1 / na0);
        a2 = static_cast<float>(na2 / na0);
    }

    void clear()
    {
        z1[0] = z1[1] = z2[0] = z2[1] = 0.0f;
    }

    // A sample near the top of the float range overflows the memories, and
    // from then on every output is NaN. Checked once a block (never per
    // sample), such a section starts again from rest.
    void clearIfOverflowed()
    {
        if (!(std::isfinite(z1[0]) && std::isfinite(z1[1]) && std::isfinite(z2[0]) && std::isfinite(z2[1])))
            clear();
    }

    float tick(float x, int ch)
    {
        const float y = b0 * x + z1[ch];
        z1[ch] = b1 * x - a1 * y + z2[ch];
        z2[ch] = b2 * x - a2 * y;
        return y;
    }
};

#if defined(__SSE2__)
// A section running left and right side by side in lanes 0 and 1 of one
// register: the same operations in the same order as Biquad::tick, lane by
// lane, so the output has the scalar section's bits at half the instructions.
// Lanes 2 and 3 carry zeros and stay zero.
struct StereoBiquad
{
    __m128 b0, b1, b2, a1, a2, z1, z2;

    explicit StereoBiquad(const Biquad& q)
        : b0(_mm_set1_ps(q.b0)), b1(_mm_set1_ps(q.b1)), b2(_mm_set1_ps(q.b2)), a1(_mm_set1_ps(q.a1)),
          a2(_mm_set1_ps(q.a2)), z1(_mm_setr_ps(q.z1[0], q.z1[1], 0.0f, 0.0f)),
          z2(_mm_setr_ps(q.z2[0], q.z2[1], 0.0f, 0.0f))
    {
    }

    __m128 tick(__m128 x)
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), z1);
        z1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), z2);
        z2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
    }

    // The memories back into the scalar section.
    void storeTo(Biquad& q) const
    {
        float m[4];
        _mm_storeu_ps(m, z1);
        q.z1[0] = m[0];
        q.z1[1] = m[1];
        _mm_storeu_ps(m, z2);
        q.z2[0] = m[0];
        q.z2[1] = m[1];
    }

    // The two samples of an interleaved frame, and back.
    static __m128 load(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
    static void store(float* p, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }
};
#endif
