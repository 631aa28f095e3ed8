// Speed of the offline clean-up kernels on one hour of stereo 48 kHz
// speech-like material, and of the real-time spectral de-noiser on the same
// transform. The loudness figure is a ratio measured in this run: the time
// libebur128 takes for the integrated loudness over ours.
#include "DeClicker.h"
#include "DeNoiserEffect.h"
#include "Loudness.h"
#include "NoiseProfileReduction.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Builds one hour of stereo in memory and times each kernel over all of it, printing seconds of
// audio handled per second of wall time. Loudness only reads the shared buffer and is timed three
// times for a median. Noise reduction, click repair and the block-wise de-noiser run once each, in
// place on `work`, which is filled from the untouched material outside the timed lambdas, so none
// gets another's output.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 3600;

// Band-limited noise in syllable-like bursts of changing level, quiet noise
// between them, a click now and then. A cheap generator: an hour of samples
// would otherwise take longer to make than to measure.
std::vector<float> material()
{
    const qint64 frames = qint64(kSeconds) * kRate;
    std::vector<float> v(static_cast<size_t>(frames * kChannels));
    // A fixed seed gives every run the same samples. It must not be zero: the shifts and xors
    // below would then yield zero for ever.
    std::uint64_t s = 0x9e3779b97f4a7c15ull;
    auto white = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The shift leaves 53 bits; taking off 2^52 centres them on zero and the scale brings them
        // to about -1..1.
        return static_cast<float>(static_cast<std::int64_t>(s >> 11) - (std::int64_t(1) << 52)) * (1.0f / float(std::int64_t(1) << 52));
    };
    float lp[kChannels] = {}, hp[kChannels] = {};
    const float a = std::exp(-2 * float(std::numbers::pi) * 3000.0f / kRate);
    const float b = std::exp(-2 * float(std::numbers::pi) * 150.0f / kRate);
    for (qint64 f = 0; f < frames; ++f) {
        const double t = double(f) / kRate;
        const double syll = std::fmod(t * 3.1, 1.0);
        const double phrase = std::fmod(t / 4.7, 1.0);
        // Each 4.7 s phrase has about 3.76 s of bursts, with a level between 0.05 and 0.30, then
        // 0.94 s at 0.003.
        const float env = phrase < 0.8 ? float(0.05 + 0.25 * std::sin(std::numbers::pi * syll)) : 0.003f;
        for (int c = 0; c < kChannels; ++c) {
            lp[c] = a * lp[c] + (1 - a) * white();
            hp[c] = b * hp[c] + (1 - b) * lp[c];
            // `hp` holds what lies below about 150 Hz of the already low-passed signal, so the
            // difference keeps roughly 150 to 3000 Hz.
            v[static_cast<size_t>(f * kChannels + c)] = 2.0f * env * (lp[c] - hp[c]) + 0.002f * white();
        }
        // One click every 336000 frames, on the first channel only: frames 3000, 339000 and so on,
        // 515 in the hour.
        if (f % (7 * kRate) == 3000)
            v[static_cast<size_t>(f * kChannels)] += 0.4f;
    }
    return v;
}

double seconds(const std::function<void()>& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Needs at least one value; an even count gives the upper of the middle two.
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const auto audio = material();
    const qint64 frames = static_cast<qint64>(audio.size()) / kChannels;

    double ours = 0, theirs = 0;
    std::vector<double> tOurs, tTheirs;
    for (int run = 0; run < 3; ++run) {
        // Both meters run in each round, so a slow spell of the machine tends to touch both.
        tOurs.push_back(seconds([&] { ours = loudness::integratedLufs(audio.data(), frames, kChannels, kRate); }));
        tTheirs.push_back(seconds([&] {
            ebur128_state* st = ebur128_init(kChannels, kRate, EBUR128_MODE_I);
            ebur128_add_frames_float(st, audio.data(), static_cast<size_t>(frames));
            ebur128_loudness_global(st, &theirs);
            ebur128_destroy(&st);
        }));
    }
    std::printf("lufs_vs_libebur128_speed_ratio: %.2f x\n", median(tTheirs) / median(tOurs));
    std::printf("lufs_x_realtime: %.0f x realtime\n", kSeconds / median(tOurs));
    std::printf("lufs_difference_vs_libebur128: %.5f LU\n", ours - theirs);

    std::vector<float> work(audio);
    // The half second from 4.0 s falls in the first quiet stretch (3.76 to 4.7 s), so the profile
    // holds noise without bursts or clicks.
    const auto profile = spectral::captureNoiseProfile(audio.data() + qint64(4 * kRate) * kChannels, kRate / 2, kChannels);
    const double tNr = seconds([&] { spectral::reduceNoise(work.data(), frames, kChannels, profile.magnitudes, {12.0f, 6.0f}); });
    std::printf("spectral_nr_x_realtime: %.0f x realtime\n", kSeconds / tNr);

    std::copy(audio.begin(), audio.end(), work.begin());
    int clicks = 0;
    const double tDc = seconds([&] {
        clicks = declick::repairClicks(work.data(), frames, kChannels, declick::settingsFor(-30.0f, 0.5, kRate));
    });
    std::printf("declick_x_realtime: %.0f x realtime\n", kSeconds / tDc);
    std::printf("declick_clicks_found: %d clicks\n", clicks);

    std::copy(audio.begin(), audio.end(), work.begin());
    DeNoiserEffect dn;
    dn.setEnabled(true);
    const double tDn = seconds([&] {
        // The hour is exactly 168750 blocks of 1024 frames; with another length a shorter tail
        // would be left out.
        for (qint64 s = 0; s + 1024 <= frames; s += 1024)
            dn.process(work.data() + s * kChannels, 1024, kChannels, kRate);
    });
    std::printf("denoiser_effect_x_realtime: %.0f x realtime\n", kSeconds / tDn);
    return 0;
}
