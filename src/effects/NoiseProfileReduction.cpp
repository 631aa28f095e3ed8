/*
 * Reduces steady noise in the frequency domain. captureNoiseProfile() averages the magnitude
 * spectra of a stretch of noise; reduceNoise() takes such an average, cuts each channel into
 * frames that overlap by half, and scales every bin by what reducedMagnitude() makes of it. Both
 * use the same analysis window, so that magnitudes can be compared bin by bin. The synthesis
 * window is derived from the analysis window and the hop, so these have to change together.
 */
#include "NoiseProfileReduction.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace spectral {

// A Hann window divided by kFrameSize rather than kFrameSize - 1, so that two copies half a frame
// apart sum to 1. It is built on the first call and shared afterwards.
const std::array<float, kFrameSize>& analysisWindow()
{
    static const std::array<float, kFrameSize> w = [] {
        std::array<float, kFrameSize> a{};
        for (int i = 0; i < kFrameSize; ++i)
            a[i] = (1.0f - std::cos(6.2831855f * static_cast<float>(i) / kFrameSize)) * 0.5f;
        return a;
    }();
    return w;
}

const std::array<float, kFrameSize>& synthesisWindow()
{
    // Each sample lies under two frames, at positions i and i + 1024 of them;
    // dividing the Hann window by the sum of the squares at both positions
    // (between 1/2 and 1) makes analysis times synthesis add up to 1.
    static const std::array<float, kFrameSize> w = [] {
        const auto& h = analysisWindow();
        std::array<float, kFrameSize> a{};
        for (int i = 0; i < kFrameSize; ++i) {
            // At i = 512 both x and y are 0.5, so the synthesis value is 0.5 / 0.5 = 1; each of
            // the two frames then contributes 0.5 * 1, together 1.
            const double x = h[i], y = h[(i + kHop) % kFrameSize];
            a[i] = static_cast<float>(x / (x * x + y * y));
        }
        return a;
    }();
    return w;
}

// Needs at least one full frame of material; otherwise the returned profile has no magnitudes. The
// channels are averaged first, so one profile serves all of them.
NoiseProfile captureNoiseProfile(const float* data, qint64 frames, int channels)
{
    NoiseProfile p;
    if (!data || channels < 1 || frames < kFrameSize)
        return p;
    const auto& w = analysisWindow();
    p.magnitudes.assign(kBins, 0.0f);
    std::vector<float> re(kFrameSize), im(kFrameSize);
    const float inv = 1.0f / static_cast<float>(channels);
    // Only whole windows count: 4096 frames give windows at 0, 1024 and 2048, and a shorter tail
    // is left out.
    for (qint64 s = 0; s + kFrameSize <= frames; s += kHop) {
        const float* f = data + s * channels;
        for (int k = 0; k < kFrameSize; ++k, f += channels) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += f[c];
            re[k] = sum * inv * w[k];
            im[k] = 0.0f;
        }
        fft2048(re.data(), im.data(), false);
        for (int k = 0; k < kBins; ++k)
            p.magnitudes[k] += std::sqrt(re[k] * re[k] + im[k] * im[k]);
        ++p.windows;
    }
    // The length check at the top ensures at least one window, so the divisor is not 0.
    for (float& m : p.magnitudes)
        m /= static_cast<float>(p.windows);
    return p;
}

// Thins a profile to every fourth bin, without averaging; a profile of the wrong size gives an
// empty result.
std::vector<float> displayBins(const std::vector<float>& profile)
{
    std::vector<float> out;
    if (profile.size() != static_cast<size_t>(kBins))
        return out;
    out.reserve(kDisplayBins);
    for (int i = 0; i < kBins; i += 4)
        out.push_back(profile[i]);
    return out;
}

// With n = 0.1, a sensitivity gain of 2 and a floor gain of 0.1, m = 0.15 lies under 0.2 and
// becomes 0.015, while m = 0.5 becomes 0.4. Where n is 0, m passes unchanged.
float reducedMagnitude(float m, float n, float floorGain, float sensitivityGain)
{
    return sensitivityGain * n > m ? m * floorGain : std::max(m - n, 0.0f);
}

// Works in place. False means bad arguments and an untouched buffer; an empty profile is valid and
// leaves the audio as it is.
bool reduceNoise(float* data, qint64 frames, int channels, const std::vector<float>& profile,
                 const Settings& settings)
{
    if (!data || channels < 1 || frames < 0 || (!profile.empty() && profile.size() != static_cast<size_t>(kBins)))
        return false;
    if (frames == 0 || profile.empty())
        return true;

    // A reduction of 20 dB gives a floor gain of 0.1; a sensitivity of 6 dB gives a factor of
    // about 2.
    const float floorGain = std::pow(10.0f, -settings.reductionDb / 20.0f);
    const float sens = std::pow(10.0f, settings.sensitivityDb / 20.0f);
    const float* wa = analysisWindow().data();
    const float* ws = synthesisWindow().data();
    const float* noise = profile.data();

    Fft fft(kFrameSize);
    std::vector<float> frame(kFrameSize), acc(kFrameSize), mag(kBins), gain(kBins);
    std::vector<Fft::Complex> spec(kBins);

    for (int c = 0; c < channels; ++c) {
        // Clears the overlap left by the previous channel, which would otherwise leak into the
        // start of this one.
        std::fill(acc.begin(), acc.end(), 0.0f);
        // A frame reads the samples [p, p + 2048) and adds into the same
        // span; once it has run, [p, p + 1024) is complete (the next frame
        // starts after it) and goes back into the buffer, which later frames
        // no longer read.
        for (qint64 p = -kHop; p < frames; p += kHop) {
            // The frame at -1024 has lo = 1024 and a silent first half; it gives the first 1024
            // samples their second overlapping frame. At the end hi cuts the frame short: with
            // 3000 frames and p = 2048 it is 952, and the rest is filled with zeros.
            const qint64 lo = std::max<qint64>(0, -p);
            const qint64 hi = std::min<qint64>(kFrameSize, frames - p);
            std::fill(frame.begin(), frame.begin() + lo, 0.0f);
            const float* src = data + (p + lo) * channels + c;
            for (qint64 k = lo; k < hi; ++k, src += channels)
                frame[k] = *src * wa[k];
            std::fill(frame.begin() + hi, frame.end(), 0.0f);

            fft.forward(frame.data(), spec.data());
            for (int m = 0; m < kBins; ++m) {
                const float re = spec[m].real(), im = spec[m].imag();
                mag[m] = std::sqrt(re * re + im * im);
            }
            for (int m = 0; m < kBins; ++m) {
                const float M = mag[m];
                const float R = reducedMagnitude(M, noise[m], floorGain, sens);
                // Scaling by R / M keeps the phase; a bin without magnitude
                // has none to keep and stays 0.
                gain[m] = M > 1e-10f ? R / std::max(M, 1e-10f) : 0.0f;
            }
            for (int m = 0; m < kBins; ++m)
                spec[m] *= gain[m];
            fft.inverse(spec.data(), frame.data());

            for (int k = 0; k < kFrameSize; ++k)
                acc[k] += frame[k] * ws[k];
            // The frame at -1024 completes only the span before the material, so it has nothing to
            // write back.
            if (p >= 0) {
                const qint64 done = std::min<qint64>(kHop, frames - p);
                float* dst = data + p * channels + c;
                for (qint64 k = 0; k < done; ++k, dst += channels)
                    *dst = acc[k];
            }
            // Moves the half still waiting for its second frame to the front, where index 0
            // matches the next p, and clears the space behind it.
            std::copy(acc.begin() + kHop, acc.end(), acc.begin());
            std::fill(acc.begin() + kHop, acc.end(), 0.0f);
        }
    }
    return true;
}

} // namespace spectral
