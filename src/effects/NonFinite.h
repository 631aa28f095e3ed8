#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Audio that enters from outside (files, decoders, devices) can carry NaN or
// infinite samples. One of them poisons the recursive state of every filter,
// the equaliser, noise reduction and the dynamics for good, so they are
// replaced by silence where the samples enter, never inside the kernels.
namespace fx {

// True for NaN and +/-inf; works under -ffast-math too, since it looks at the
// exponent bits instead of asking the floating-point unit.
inline bool isNonFinite(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// Replaces every non-finite sample by 0 and returns how many were replaced.
// Allocation-free and lock-free: callable on the audio threads.
inline qint64 zeroNonFinite(float* data, qint64 count)
{
    qint64 replaced = 0;
    for (qint64 i = 0; i < count; ++i) {
        if (isNonFinite(data[i])) {
            data[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

// Bits of the absolute value of a float at which non-finite values begin:
// for non-negative floats the bit patterns order as the values do.
constexpr std::int32_t kNonFiniteBits = 0x7f800000;

// The largest magnitude among n floats as the bits of its absolute value
// (kNonFiniteBits or above when any of them is non-finite), in eight
// independent lanes so that the compiler turns the loop into vector compares.
inline std::int32_t maxMagnitudeBits(const float* x, qint64 n)
{
    std::int32_t lane[8] = {};
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) {
            std::int32_t b;
            std::memcpy(&b, x + i + k, sizeof b);
            b &= 0x7fffffff;
            lane[k] = b > lane[k] ? b : lane[k];
        }
    }
    std::int32_t m = 0;
    for (; i < n; ++i) {
        std::int32_t b;
        std::memcpy(&b, x + i, sizeof b);
        m = std::max(m, b & 0x7fffffff);
    }
    for (std::int32_t l : lane)
        m = std::max(m, l);
    return m;
}

} // namespace fx
