// Speed of each effect alone and of the whole chain, as multiples of real
// time on one core: stereo, 48 kHz, blocks of 1024 frames.
#include "TrackFxChain.h"
#include "DeNoiserEffect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kChannels = 2;

// Speech-like material: a harmonic tone in syllables over low noise, loud
// enough that the dynamics effects work on it.
std::vector<float> material(int seconds)
{
    // The fixed seed repeats the same noise in each run of the program, so figures can be
    // compared.
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    const int frames = seconds * kRate;
    std::vector<float> v(static_cast<size_t>(frames) * kChannels);
    double phase = 0;
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        // The pitch swings between 115 and 165 Hz, so the phase is summed step by step;
        // multiplying the current pitch by t would bend the wave wrongly.
        phase += 2 * std::numbers::pi * (140 + 25 * std::sin(2 * std::numbers::pi * 2.5 * t)) / kRate;
        // Each second has 0.7 s of sound and 0.3 s of noise alone. Within the sound the level
        // rises from 0 to 1 at 0.125 s and is back at 0 at 0.25 s.
        const double env = std::fmod(t, 1.0) < 0.7 ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 4 * t) : 0.0;
        double s = 0;
        for (int h = 1; h <= 10; ++h)
            s += std::sin(h * phase) / h;
        // Both channels get the same tone but a noise value of their own, so they are not
        // identical.
        for (int c = 0; c < kChannels; ++c)
            v[static_cast<size_t>(f) * kChannels + c] = static_cast<float>(0.4 * env * s) + noise(rng);
    }
    return v;
}

// Median over several runs of (audio seconds / processing seconds).
double xRealtime(const std::vector<float>& src, int runs, const std::function<void(float*, int)>& block)
{
    std::vector<float> buf(src.size());
    const int frames = static_cast<int>(src.size() / kChannels);
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) {
        // Blocks are processed in place, so each run needs the source again; the copy is made
        // before the clock starts.
        std::copy(src.begin(), src.end(), buf.begin());
        const auto t0 = std::chrono::steady_clock::now();
        // Whole blocks only: 20 s are 960,000 frames, or 937 blocks with 512 frames left over.
        for (int s = 0; s + kBlock <= frames; s += kBlock)
            block(buf.data() + static_cast<size_t>(s) * kChannels, kBlock);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // 20 s of audio handled in 0.1 s gives 200.
        ratios.push_back((static_cast<double>(frames) / kRate) / dt);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

} // namespace

int main()
{
    const auto audio = material(20);
    const auto shortAudio = material(6);

    // Settings under which each effect does real work on the material.
    TrackFxChain chain;
    chain.trimGain->setGainDb(3);
    chain.highPassFilter->setCutoffHz(100);
    chain.lowPassFilter->setCutoffHz(12000);
    chain.notchFilter->setFrequency(50);
    chain.noiseGate->setThresholdDb(-35);
    chain.expander->setThresholdDb(-30);
    chain.compressor->setThresholdDb(-24);
    chain.deEsser->setThresholdDb(-35);
    chain.equalizer->setHpfFreq(60);
    chain.equalizer->setLowGainDb(-3);
    chain.equalizer->setMidGainDb(2);
    chain.equalizer->setHighGainDb(3);
    chain.autoDuck->setControlTrack(1);
    chain.stereoWidener->setWidth(1.3f);
    chain.limiter->setThresholdDb(-3);
    // One block of a steady 0.05, about -26 dB below full scale, serves as the key for each call.
    const std::vector<float> key(static_cast<size_t>(kBlock) * kChannels, 0.05f);

    for (int i = 0; i < chain.effectCount(); ++i) {
        MasterEffect* e = chain.effectAt(i);
        const bool rnnoise = e == chain.deNoiser;
        double x;
        // Ducking is done by two calls, the key first and then the gain on the block, so the pair
        // is timed together instead of process().
        if (e == chain.autoDuck) {
            x = xRealtime(audio, 5, [&](float* b, int n) {
                chain.autoDuck->analyzeKey(key.data(), n, kChannels, kRate);
                chain.autoDuck->applyDuck(b, n, kChannels, kRate);
            });
        } else {
            // Done once, before the first run; later runs carry on from the state the one before
            // left.
            e->reset();
            x = xRealtime(rnnoise ? shortAudio : audio, rnnoise ? 3 : 5,
                          [&](float* b, int n) { e->process(b, n, kChannels, kRate); });
        }
        std::printf("%s_x_realtime: %.0f\n", e->metaObject()->className(), x);
    }
    {
        DeNoiserEffect dn;
        const double x = xRealtime(audio, 5, [&](float* b, int n) { dn.process(b, n, kChannels, kRate); });
        std::printf("DeNoiserEffect_x_realtime: %.0f\n", x);
    }

    for (int i = 0; i < chain.effectCount(); ++i)
        chain.setEffectEnabled(i, chain.effectAt(i) != chain.deNoiser);
    // The single measurements above used these same effect objects, so the chain is reset before
    // it is timed as a whole.
    chain.reset();
    const double chainX = xRealtime(audio, 7, [&](float* b, int n) {
        // The key is analysed before the block and the ducking applied after the chain, so
        // chain.process() sits between the two calls.
        chain.autoDuck->analyzeKey(key.data(), n, kChannels, kRate);
        chain.process(b, n, kChannels, kRate);
        chain.autoDuck->applyDuck(b, n, kChannels, kRate);
    });
    std::printf("chain_stereo_x_realtime: %.0f\n", chainX);

    // The chain above ran with its own noise reduction off; this measures the RNNoise effect on a
    // separate object, over the shorter material.
    RNNoiseEffect rn;
    rn.setEnabled(true);
    const double rnX = xRealtime(shortAudio, 5, [&](float* b, int n) { rn.process(b, n, kChannels, kRate); });
    std::printf("rnnoise_stereo_x_realtime: %.1f\n", rnX);
    return 0;
}
