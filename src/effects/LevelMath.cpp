/*
 * Measures peak and RMS of raw samples, converts them to dB and applies gains in place. The
 * functions keep no state, so the sums of squares of several stretches can be added and passed to
 * rmsDb() once with the total count.
 */
#include "LevelMath.h"

#include <algorithm>
#include <cmath>

namespace level {

namespace {
// Independent partial results: the compiler keeps them in vector lanes, which
// a single running maximum or sum (whose order it must keep) would prevent.
constexpr int kPartials = 16;
} // namespace

float samplePeak(const float* data, qint64 count)
{
    if (!data || count <= 0)
        return 0.0f;
    float part[kPartials] = {};
    qint64 i = 0;
    // Full groups of 16 go to the partials, the remainder to the next loop: 35 samples make two
    // groups and a tail of 3. std::max keeps its first argument when the second is NaN, so a NaN
    // sample does not become the peak.
    for (; i + kPartials <= count; i += kPartials)
        for (int k = 0; k < kPartials; ++k)
            part[k] = std::max(part[k], std::fabs(data[i + k]));
    float peak = 0.0f;
    for (; i < count; ++i)
        peak = std::max(peak, std::fabs(data[i]));
    for (float p : part)
        peak = std::max(peak, p);
    return peak;
}

double sumOfSquares(const float* data, qint64 count)
{
    if (!data || count <= 0)
        return 0.0;
    double part[kPartials] = {};
    qint64 i = 0;
    for (; i + kPartials <= count; i += kPartials)
        for (int k = 0; k < kPartials; ++k) {
            const double s = data[i + k];
            part[k] += s * s;
        }
    double sum = 0.0;
    for (; i < count; ++i)
        sum += static_cast<double>(data[i]) * data[i];
    for (double p : part)
        sum += p;
    return sum;
}

double rmsDb(double sum, qint64 count)
{
    // Written as a negated comparison so that a NaN sum also reports silence.
    if (count <= 0 || !(sum >= 0.0))
        return kSilentDb;
    const double rms = std::sqrt(sum / static_cast<double>(count));
    return rms >= 1e-7 ? 20.0 * std::log10(rms) : kSilentDb;
}

double peakDb(float peak)
{
    return peak >= 1e-8f ? static_cast<double>(20.0f * std::log10(peak)) : kSilentDb;
}

bool isUnityGain(float factor)
{
    return std::fabs(factor - 1.0f) < 1e-6f;
}

void scale(float* data, qint64 count, float factor)
{
    for (qint64 i = 0; i < count; ++i)
        data[i] *= factor;
}

GainResult applyGain(float* data, qint64 count, float factor)
{
    GainResult r;
    if (!data || count <= 0)
        return r;
    scale(data, count, factor);
    r.peak = samplePeak(data, count);
    // The test needs the peak after scaling: 0.6 times 2 gives 1.2, which is clipped, while r.peak
    // still reports 1.2.
    if (factor > 1.0f && r.peak > kPeakCeiling) {
        for (qint64 i = 0; i < count; ++i)
            data[i] = std::clamp(data[i], -kPeakCeiling, kPeakCeiling);
        r.clipped = true;
    }
    return r;
}

float levellingFactor(double levelDb, double targetDb)
{
    // From -20 dB to -14 dB the factor is 10^(6/20), about 2. From -120 dB to -20 dB it would be
    // 100000 and is held at 8.
    const double f = std::pow(10.0, (targetDb - levelDb) / 20.0);
    // A target that is not a number would turn the track gain into one.
    if (std::isnan(f))
        return 1.0f;
    return static_cast<float>(std::clamp(f, double(kMinTrackGain), double(kMaxTrackGain)));
}

float levelledGain(float gain, float factor)
{
    // A gain of 4 with a factor of 3 stops at 8, not 12.
    return std::clamp(gain * factor, kMinTrackGain, kMaxTrackGain);
}

} // namespace level
