#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

// Offline spectral subtraction: a noise profile, the average magnitude
// spectrum of a stretch that holds only noise, is taken off every 2048-point
// frame of the material, 1024 frames apart.
namespace spectral {

constexpr int kFrameSize = 2048;
constexpr int kHop = 1024;
constexpr int kBins = kFrameSize / 2 + 1;
// Every fourth bin, as the interface shows the profile.
constexpr int kDisplayBins = kFrameSize / 8 + 1;

// Periodic Hann window of the analysis: (1 - cos(2 pi i / 2048)) / 2 in
// single precision.
const std::array<float, kFrameSize>& analysisWindow();
// Resynthesis window: with the analysis window it overlap-adds to exactly 1
// at the hop, and it falls to 0 at both ends like it.
const std::array<float, kFrameSize>& synthesisWindow();

struct NoiseProfile
{
    std::vector<float> magnitudes; // kBins values, empty when nothing was measured
    int windows = 0;
};

// Average magnitude spectrum of the mean of all channels over `frames`
// interleaved frames, in windows that start every kHop frames and lie wholly
// inside. Empty for fewer than kFrameSize frames or a bad channel count.
NoiseProfile captureNoiseProfile(const float* data, qint64 frames, int channels);

// The displayed profile: bins 0, 4, ... 1024 of a full one, empty otherwise.
std::vector<float> displayBins(const std::vector<float>& profile);

struct Settings
{
    float reductionDb = 12.0f;  // how far bins under the noise are lowered
    float sensitivityDb = 6.0f; // how far above the noise a bin counts as signal
};

// Per-bin law on a magnitude m with noise magnitude n: a bin under
// sensitivity x n is lowered by reductionDb, any other loses n (never below 0).
float reducedMagnitude(float m, float n, float floorGain, float sensitivityGain);

// Takes the profile off each channel of `frames` interleaved frames in place.
// Frames start 1024 before the first sample and continue past the last, with
// zeros outside, so that every sample lies under two frames: wherever the law
// leaves the bins alone the output equals the input, short material and the
// tail included. An empty profile leaves the samples as they are; a profile
// of another size is refused (false, nothing changed).
bool reduceNoise(float* data, qint64 frames, int channels, const std::vector<float>& profile,
                 const Settings& settings);

} // namespace spectral
