/*
 * Finds short spikes in interleaved audio and draws a smooth curve over them in place.
 * settingsFor() turns user values into limits; repairClicks() scans each channel on its own,
 * comparing sample-to-sample jumps with a fixed threshold and with a running mean of recent jumps.
 */
#include "DeClicker.h"

#include <algorithm>
#include <cmath>

namespace declick {

Settings settingsFor(float thresholdDb, double sensitivity, int rate)
{
    Settings s;
    s.threshold = std::pow(10.0f, thresholdDb / 20.0f);
    const double sens = std::isnan(sensitivity) ? 0.0 : std::clamp(sensitivity, 0.0, 1.0);
    // Sensitivity 0 asks for jumps above 6.5 times the mean, 0.5 for 4.75 and 1 for 3; NaN counts
    // as 0.
    s.factor = static_cast<float>(6.5 - 3.5 * sens);
    s.maxLen = std::max(8, static_cast<int>(0.002 * std::max(rate, 0)));
    return s;
}

namespace {

constexpr double kMeanFloor = 1e-4;
constexpr qint64 kMeanSpan = 2048;
// Frames scanned between two reports of the progress: the scan runs in
// pieces of this length, so the loop over the samples tests nothing more.
constexpr qint64 kReportFrames = qint64(1) << 16;

// Scans one channel (samples `stride` floats apart); told(j) hears how far
// the scan got after each piece.
template <typename Told>
int scanChannel(float* x0, qint64 F, int stride, int channel, const Settings& s, std::vector<Click>* clicks,
                Told told)
{
    auto x = [=](qint64 i) -> float& { return x0[i * stride]; };
    auto d = [&](qint64 i) { return x(i) - x(i - 1); };

    const qint64 m = std::min<qint64>(F, kMeanSpan);
    double mean = 0.0;
    for (qint64 i = 1; i < m; ++i)
        mean += std::fabs(d(i));
    mean = std::max(kMeanFloor, m > 1 ? mean / static_cast<double>(m - 1) : 0.0);

    int count = 0;
    // Starting at 4 and stopping before G keeps the reads from j - 4 to e + 1 inside the channel.
    const qint64 G = F - s.maxLen - 4;
    qint64 j = 4;
    while (j < G) {
        const qint64 pieceEnd = std::min(G, j + kReportFrames);
        while (j < pieceEnd) {
            const float K = std::fabs(d(j));
            if (K > s.threshold && K > s.factor * mean) {
                const float edge = 0.4f * K;
                float hi = d(j), lo = d(j);
                qint64 len = 1;
                while (len < s.maxLen && std::fabs(d(j + len)) > edge) {
                    hi = std::max(hi, d(j + len));
                    lo = std::min(lo, d(j + len));
                    ++len;
                }
                // A click must go up and down again (or the reverse) within maxLen; a plain step
                // moves one way and is left alone.
                if (len < s.maxLen && len >= 2 && hi > edge && lo < -edge) {
                    const qint64 N = j + len - 1;
                    const qint64 e = std::min(N + 3, F - 2);
                    // Anchors and slopes are read before the loop overwrites samples they depend
                    // on. For a one-sample spike at j, e is j + 4, so R is 7 and samples j - 2 to
                    // j + 3 are redrawn.
                    const float p0 = x(j - 3), p1 = x(e);
                    const float R = static_cast<float>(e - j + 3);
                    const float m0 = (x(j - 2) - x(j - 4)) / 2.0f;
                    const float m1 = (x(e + 1) - x(e - 1)) / 2.0f;
                    for (qint64 p = j - 2; p < e; ++p) {
                        const float t = static_cast<float>(p - (j - 3)) / R;
                        const float t2 = t * t, t3 = t2 * t;
                        x(p) = (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * R * m0 + (3 * t2 - 2 * t3) * p1
                            + (t3 - t2) * R * m1;
                    }
                    ++count;
                    if (clicks)
                        clicks->push_back({channel, j - 2, e});
                    // Resumes past the repair without feeding the click's jumps to the mean below.
                    j = e + 4;
                    continue;
                }
            }
            mean = std::max(kMeanFloor, mean * (2047.0 / 2048.0) + K / 2048.0);
            ++j;
        }
        told(j);
    }
    return count;
}

} // namespace

int repairClicks(float* data, qint64 frames, int channels, const Settings& settings, std::vector<Click>* clicks,
                 const std::function<void(double)>& progress)
{
    // The length test turns away buffers in which the scan would have no position to start from.
    if (!data || channels < 1 || frames < kMinRegionFrames || frames - settings.maxLen <= 8)
        return 0;
    int count = 0;
    const double total = double(frames) * channels;
    for (int c = 0; c < channels; ++c) {
        const auto told = [&](qint64 j) {
            if (progress)
                progress(std::min(1.0, (double(c) * frames + double(j)) / total));
        };
        count += scanChannel(data + c, frames, channels, c, settings, clicks, told);
    }
    // The scan stops short of the channel's end, so completion is reported here.
    if (progress)
        progress(1.0);
    return count;
}

} // namespace declick
