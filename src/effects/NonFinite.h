#pragma once

#include <QtGlobal>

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

} // namespace fx
