#pragma once

#include <QtGlobal>

// Gated integrated loudness after ITU-R BS.1770: K-weighting, 400 ms blocks
// every 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU below
// the mean of the blocks that passed the first.
namespace loudness {

// Result for material too short to measure, silence, or nothing left after
// the gates.
constexpr double kNoLoudness = -100.0;

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The two K-weighting stages for a sample rate: a high shelf near 1.7 kHz,
// then a high-pass near 38 Hz.
struct KWeighting
{
    Biquad shelf;
    Biquad highPass;
};
KWeighting kWeighting(double sampleRate);

// Block length and hop in frames for a rate: trunc(0.4 fs) and trunc(0.1 fs).
qint64 blockFrames(int sampleRate);
qint64 hopFrames(int sampleRate);

// Loudness of a mean block energy: -0.691 + 10 log10(e), kNoLoudness when e
// is not positive.
double energyToLufs(double meanEnergy);

// Integrated loudness of `frames` interleaved frames of `channels` samples.
// The first two channels count, each with weight 1; the others are ignored.
// Material shorter than half a second (rate / 2 frames), silence, a bad
// channel count or rate give kNoLoudness.
double integratedLufs(const float* data, qint64 frames, int channels, int sampleRate);

} // namespace loudness
