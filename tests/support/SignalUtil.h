#pragma once

#include "MasterEffect.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// Test signals and measurements shared by the effect tests.
namespace sig {

inline std::vector<float> sine(double freq, int sr, int frames, int channels, float amp = 0.5f)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f) * channels + c] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * freq * f / sr));
    return v;
}

// A square wave: its magnitude is constant, so peak followers settle exactly.
inline std::vector<float> square(float amp, int frames, int channels, int period = 480)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f) * channels + c] = (f / (period / 2)) % 2 ? -amp : amp;
    return v;
}

// Runs `fx` over `buf` in blocks of `block` frames.
inline void run(MasterEffect& fx, std::vector<float>& buf, int channels, int sr, int block = 1024)
{
    const int frames = static_cast<int>(buf.size() / channels);
    for (int start = 0; start < frames; start += block)
        fx.process(buf.data() + static_cast<size_t>(start) * channels, std::min(block, frames - start), channels, sr);
}

// Amplitude of the component at `freq` in channel `ch` over frames [from, to).
inline double toneAmplitude(const std::vector<float>& v, int channels, int ch, double freq, int sr, int from, int to)
{
    std::complex<double> acc = 0;
    for (int f = from; f < to; ++f)
        acc += static_cast<double>(v[static_cast<size_t>(f) * channels + ch])
            * std::polar(1.0, -2 * std::numbers::pi * freq * f / sr);
    return 2.0 * std::abs(acc) / (to - from);
}

inline double toDb(double lin) { return 20.0 * std::log10(std::max(lin, 1e-12)); }

inline double peak(const std::vector<float>& v, int channels, int ch, int from, int to)
{
    double p = 0;
    for (int f = from; f < to; ++f)
        p = std::max(p, std::fabs(static_cast<double>(v[static_cast<size_t>(f) * channels + ch])));
    return p;
}

} // namespace sig
