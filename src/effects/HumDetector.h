#pragma once

#include <QtGlobal>

// Estimates the mains hum of a mix: near 50 or 60 Hz, in steps of 0.1 Hz.
namespace hum {

// Returned whenever nothing can be measured.
constexpr double kDefaultHz = 50.0;
// Fewest samples worth measuring, and the longest stretch measured (seconds).
constexpr qint64 kMinSamples = 256;
constexpr int kMaxSeconds = 2;

// Goertzel power of the DFT bin nearest `freq` over n samples taken every
// `stride` floats, in double precision.
double goertzelPower(const float* x, qint64 n, int stride, double freq, double rate);

// The stretch of `frames` frames that detectHumFrequency measures for
// [startSec, endSec): from `first`, `frames` long (fewer than kMinSamples
// when there is nothing to measure).
struct Span
{
    qint64 first = 0;
    qint64 frames = 0;
};
Span measuredSpan(qint64 frames, int rate, double startSec, double endSec);

// The hum frequency of channel 0 of n interleaved frames, the whole of
// them measured: the stretch measuredSpan chose, rendered on its own.
double humOfStretch(const float* x, qint64 n, int channels, int rate);

// The hum frequency of channel 0 of `frames` interleaved frames, measured
// from startSec over at most two seconds of the range [startSec, endSec).
// kDefaultHz for fewer than kMinSamples frames, bad arguments or silence.
double detectHumFrequency(const float* mix, qint64 frames, int channels, int rate, double startSec,
                          double endSec);

} // namespace hum
