// The filters and dynamics effects run their per-sample loops in vector
// registers. What they write must have the bits of the plain per-sample
// arithmetic (a section's transposed direct form, the peak follower with its
// attack or release, the gain law through fastPow), because exports are
// compared bit for bit against earlier ones. Each case runs an effect and a
// scalar reference written here over the same signal in the same blocks.
#include "Biquad.h"
#include "CompressorEffect.h"
#include "EffectMath.h"
#include "EqualizerEffect.h"
#include "ExpanderEffect.h"
#include "HighPassFilter.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;

// Speech-like bursts over a noise floor with silent gaps, loud peaks and
// values near the bottom of the float range: the envelope rises and falls
// unpredictably and the gain law sees every region of its input.
std::vector<float> material(int frames, int channels, quint32 seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        const int phase = (f / 2400) % 5;
        const float level = phase == 0 ? 0.0f : phase == 1 ? 1e-37f : phase == 2 ? 0.003f : phase == 3 ? 0.4f : 1.7f;
        for (int c = 0; c < channels; ++c)
            v[size_t(f) * size_t(channels) + size_t(c)] =
                level * (0.6f * float(std::sin(0.031 * f + c)) + 0.4f * u(rng));
    }
    return v;
}

// The compressor's and the expander's loop as plain per-sample code.
struct ReferenceDynamics
{
    bool compressor = true;
    float thrDb = -20.0f, ratio = 4.0f, attackMs = 10.0f, releaseMs = 100.0f;
    float env = 0.0f;

    void process(float* buffer, int frames, int channels)
    {
        const float thr = fx::dbToLin(thrDb);
        const float invThr = 1.0f / thr;
        const float makeupDb = compressor ? -0.5f * (1.0f - 1.0f / ratio) * thrDb : 0.0f;
        const float makeup = fx::dbToLin(makeupDb);
        const float expo = compressor ? -(1.0f - 1.0f / ratio) : (ratio - 1.0f) / ratio;
        const float att = fx::timeCoef(attackMs, kRate);
        const float rel = fx::timeCoef(releaseMs, kRate);
        const float lo = compressor ? std::max(thr, 1e-8f) : 1e-8f;
        const float hi = compressor ? std::numeric_limits<float>::infinity() : thr;
        for (int start = 0; start < frames; start += fx::kGainChunk) {
            const int n = std::min(fx::kGainChunk, frames - start);
            float* base = buffer + long(start) * channels;
            float envs[fx::kGainChunk];
            bool any = false;
            for (int i = 0; i < n; ++i) {
                const float pk = fx::framePeak(base + long(i) * channels, channels);
                const float k = pk > env ? att : rel;
                env = env * k + (1.0f - k) * pk;
                envs[i] = env;
                any |= compressor ? env > thr : env < thr;
            }
            if (!any && (!compressor || makeup == 1.0f))
                continue;
            for (int i = 0; i < n; ++i) {
                const float e = envs[i];
                const float g = fx::fastPow(std::max(e * invThr, 1e-30f), expo);
                const float gain = e > lo && e < hi ? g : 1.0f;
                float* p = base + long(i) * channels;
                p[0] *= gain * (compressor ? makeup : 1.0f);
                if (channels >= 2)
                    p[1] *= gain * (compressor ? makeup : 1.0f);
            }
        }
        env = fx::finiteOrZero(env);
    }
};

void runSections(std::vector<Biquad>& sections, float* buffer, int frames, int channels)
{
    for (int f = 0; f < frames; ++f) {
        float* p = buffer + long(f) * channels;
        for (int c = 0; c < std::min(channels, 2); ++c)
            for (Biquad& q : sections)
                p[c] = q.tick(p[c], c);
    }
    for (Biquad& q : sections)
        q.clearIfOverflowed();
}

// Runs the effect and the reference block by block over the same material
// and compares every sample's bits.
template <typename Effect, typename Reference>
void compareBits(Effect& fx, Reference&& reference, int channels, int block)
{
    const int frames = 5 * 2400 * 3 + 17;
    const std::vector<float> in = material(frames, channels, quint32(channels * 7919 + block));
    std::vector<float> got = in, want = in;
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        fx.process(got.data() + long(at) * channels, n, channels, kRate);
        reference(want.data() + long(at) * channels, n);
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0)
            QFAIL(qPrintable(QStringLiteral("sample %1 (frame %2): %3, the plain arithmetic gives %4")
                                 .arg(i)
                                 .arg(i / size_t(channels))
                                 .arg(double(got[i]), 0, 'g', 9)
                                 .arg(double(want[i]), 0, 'g', 9)));
    }
}

// Mono, stereo and a wider buffer (only its first two channels are
// filtered), in the engine's blocks, odd ones and tiny ones.
void layoutRows()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("block");
    for (int channels : {1, 2, 3})
        for (int block : {1024, 1000, 256, 7})
            QTest::addRow("%dch/%d", channels, block) << channels << block;
}

} // namespace

class TestKernelBits : public QObject
{
    Q_OBJECT

private slots:
    void highPass_data() { layoutRows(); }
    void highPass()
    {
        QFETCH(int, channels);
        QFETCH(int, block);
        HighPassFilter hp;
        hp.setCutoffHz(120.0f);
        // The equaliser's high-pass section has the filter's design.
        EqualizerEffect design;
        design.setHpfFreq(120.0f);
        std::vector<Biquad> ref{design.designSections(kRate).hp};
        compareBits(hp, [&](float* b, int n) { runSections(ref, b, n, channels); }, channels, block);
    }

    void equalizer_data() { layoutRows(); }
    void equalizer()
    {
        QFETCH(int, channels);
        QFETCH(int, block);
        for (float hpf : {0.0f, 90.0f}) {
            EqualizerEffect eq;
            eq.setHpfFreq(hpf);
            eq.setLowGainDb(4.0f);
            eq.setMidGainDb(-3.0f);
            eq.setMidQ(2.0f);
            eq.setHighGainDb(6.0f);
            const EqualizerEffect::Sections s = eq.designSections(kRate);
            std::vector<Biquad> ref;
            if (s.hpfOn)
                ref.push_back(s.hp);
            ref.insert(ref.end(), {s.low, s.peak, s.high});
            compareBits(eq, [&](float* b, int n) { runSections(ref, b, n, channels); }, channels, block);
        }
    }

    void dynamics_data()
    {
        QTest::addColumn<bool>("compressor");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("block");
        for (bool comp : {true, false})
            for (int channels : {1, 2})
                for (int block : {1024, 300, 5})
                    QTest::addRow("%s/%dch/%d", comp ? "compressor" : "expander", channels, block)
                        << comp << channels << block;
    }
    void dynamics()
    {
        QFETCH(bool, compressor);
        QFETCH(int, channels);
        QFETCH(int, block);
        ReferenceDynamics ref;
        ref.compressor = compressor;
        if (compressor) {
            CompressorEffect c;
            c.setThresholdDb(-24.0f);
            c.setRatio(3.0f);
            c.setAttackMs(2.0f);
            c.setReleaseMs(60.0f);
            ref.thrDb = -24.0f;
            ref.ratio = 3.0f;
            ref.attackMs = 2.0f;
            ref.releaseMs = 60.0f;
            compareBits(c, [&](float* b, int n) { ref.process(b, n, channels); }, channels, block);
        } else {
            ExpanderEffect e;
            e.setThresholdDb(-30.0f);
            e.setRatio(2.5f);
            ref.thrDb = -30.0f;
            ref.ratio = 2.5f;
            ref.attackMs = 5.0f;
            ref.releaseMs = 50.0f;
            compareBits(e, [&](float* b, int n) { ref.process(b, n, channels); }, channels, block);
        }
    }
};

QTEST_GUILESS_MAIN(TestKernelBits)
#include "tst_kernelbits.moc"
