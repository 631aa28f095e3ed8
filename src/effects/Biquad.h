#pragma once

#include <cmath>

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
