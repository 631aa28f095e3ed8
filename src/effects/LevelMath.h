#pragma once

#include <QtGlobal>

// Peak and RMS measurement of raw samples and the gain arithmetic of the
// level operations (clip and track normalisation, levelling of tracks).
namespace level {

// Levels reported for silence or for nothing to measure.
constexpr double kSilentDb = -120.0;
// Ceiling of a clip gain that raises the level: -1 dBFS.
constexpr float kPeakCeiling = 0.8912509f;
// Track gains the levelling may set, and the factor it may apply at once.
constexpr float kMinTrackGain = 0.05f;
constexpr float kMaxTrackGain = 8.0f;

// Largest absolute value of `count` samples; 0 for none.
float samplePeak(const float* data, qint64 count);
// Sum of the squares of `count` samples, in double.
double sumOfSquares(const float* data, qint64 count);

// 20 log10(sqrt(sum / count)) for an RMS of at least 1e-7, else kSilentDb.
double rmsDb(double sumOfSquares, qint64 count);
// 20 log10(peak) in single precision for a peak of at least 1e-8, else
// kSilentDb.
double peakDb(float peak);

// A factor whose distance from 1 is below this changes nothing.
bool isUnityGain(float factor);

struct GainResult
{
    // Largest absolute sample right after the multiplication.
    float peak = 0.0f;
    // True when a factor above 1 took the peak past kPeakCeiling and every
    // sample beyond it was set to the ceiling.
    bool clipped = false;
};

// Multiplies `count` samples by factor in place. A raising factor never
// leaves a sample beyond the ceiling: it clips them hard there (no limiter,
// no look-ahead). A lowering factor never clips, even above the ceiling.
GainResult applyGain(float* data, qint64 count, float factor);

// Multiplies `count` samples by factor in place, nothing else.
void scale(float* data, qint64 count, float factor);

// Factor taking a track measured at levelDb to targetDb, within
// [kMinTrackGain, kMaxTrackGain].
float levellingFactor(double levelDb, double targetDb);
// The track gain after the levelling factor, within the same range.
float levelledGain(float gain, float factor);

} // namespace level
