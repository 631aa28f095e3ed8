#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// Finds short clicks (a fast swing out and back) and rebuilds the samples
// under each from its neighbours with a cubic Hermite segment.
namespace declick {

// Regions shorter than this are not scanned.
constexpr qint64 kMinRegionFrames = 128;

struct Settings
{
    float threshold = 0.0f; // smallest sample step that can start a click
    float factor = 4.75f;   // a start must also exceed this times the mean step
    int maxLen = 96;        // a swing of this many steps is no click
};

// Settings for a threshold in dB, a sensitivity in [0, 1] (clamped; higher
// finds more) and a sample rate.
Settings settingsFor(float thresholdDb, double sensitivity, int rate);

// One repair: frames [first, end) of a channel were rebuilt.
struct Click
{
    int channel = 0;
    qint64 first = 0;
    qint64 end = 0;
    bool operator==(const Click&) const = default;
};

// Scans each channel of `frames` interleaved frames and repairs every click
// in place. Returns the number repaired; appends each to `clicks` when given.
// Regions of fewer than kMinRegionFrames or maxLen + 9 frames are left alone.
// `progress`, when set, hears the share of the scan done, rising to 1, every
// second or so of material.
int repairClicks(float* data, qint64 frames, int channels, const Settings& settings,
                 std::vector<Click>* clicks = nullptr, const std::function<void(double)>& progress = {});

} // namespace declick
