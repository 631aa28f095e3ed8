#include "HumDetector.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace hum {

namespace {

qint64 goertzelBin(double freq, qint64 n, double rate)
{
    return static_cast<qint64>(freq * static_cast<double>(n) / rate + 0.5);
}

double powerOfBin(const float* x, qint64 n, int stride, qint64 k)
{
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    double s1 = 0.0, s2 = 0.0;
    for (qint64 i = 0; i < n; ++i) {
        const double s = x[i * stride] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Frame index of a time, within [0, frames]; 0 for a time that is not a number.
qint64 frameAt(double sec, int rate, qint64 frames)
{
    const double f = sec * rate;
    if (!(f > 0.0))
        return 0;
    return f >= static_cast<double>(frames) ? frames : static_cast<qint64>(f);
}

} // namespace

double goertzelPower(const float* x, qint64 n, int stride, double freq, double rate)
{
    if (!x || n < 1 || stride < 1 || !(rate > 0.0))
        return 0.0;
    return powerOfBin(x, n, stride, goertzelBin(freq, n, rate));
}

double detectHumFrequency(const float* mix, qint64 frames, int channels, int rate, double startSec,
                          double endSec)
{
    if (!mix || channels < 1 || frames < 1 || rate < 1)
        return kDefaultHz;
    const Span span = measuredSpan(frames, rate, startSec, endSec);
    return humOfStretch(mix + span.first * channels, span.frames, channels, rate);
}

Span measuredSpan(qint64 frames, int rate, double startSec, double endSec)
{
    if (frames < 1 || rate < 1)
        return {};
    const qint64 a = frameAt(startSec, rate, frames);
    const qint64 b = frameAt(endSec, rate, frames);
    return {a, std::max<qint64>(0, std::min<qint64>(b - a, static_cast<qint64>(kMaxSeconds) * rate))};
}

double humOfStretch(const float* x, qint64 n, int channels, int rate)
{
    if (!x || channels < 1 || rate < 1 || n < kMinSamples)
        return kDefaultHz;

    // Candidates in the same bin have the same power: each bin is measured once.
    std::map<qint64, double> powers;
    auto power = [&](double f) {
        const qint64 k = goertzelBin(f, n, rate);
        auto it = powers.find(k);
        if (it == powers.end())
            it = powers.emplace(k, powerOfBin(x, n, channels, k)).first;
        return it->second;
    };

    const double base = power(60.0) > power(50.0) ? 60.0 : 50.0;
    double best = 0.0, bestHz = base;
    // The step is accumulated, so the sum passes base + 2.0 just before
    // reaching it: 40 candidates, the lowest winning among equals.
    for (double f = base - 2.0; f <= base + 2.0; f += 0.1) {
        const double p = power(f);
        if (p > best) {
            best = p;
            bestHz = f;
        }
    }
    return bestHz;
}

} // namespace hum
