/*
 * Tests an RNNoise-based suppressor and a spectral denoiser on synthetic audio, without a GUI. A
 * seeded generator makes voice-like interleaved buffers, and one helper runs a single channel
 * straight through a wrapper state; its result is the reference that the block-based effect has to
 * reproduce. The effects overwrite their input, so a test that compares against the dry signal
 * copies it before processing. Each test builds its own effect and buffers and does not rely on
 * another having run first.
 */
#include "DeNoiserEffect.h"
#include "RNNoiseEffect.h"
#include "RNNoiseState.h"
#include "SignalUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

namespace {

constexpr int kRate = 48000;

// Half a second of a voiced, syllable-modulated harmonic tone, then half a
// second of pause, repeated; steady background noise throughout.
std::vector<float> voiceInNoise(int frames, int channels, unsigned seed)
{
    // The fixed seed makes calls repeatable: equal arguments give equal samples, so a test can
    // call this again to restore its input.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    double phase = 0;
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const bool voiced = std::fmod(t, 1.0) < 0.5;
        const double f0 = 130 + 20 * std::sin(2 * std::numbers::pi * 3 * t);
        // The phase is accumulated because f0 swings between 110 and 150 Hz; computing it as f0 *
        // t would bend the pitch further and further as t grows.
        phase += 2 * std::numbers::pi * f0 / kRate;
        double s = 0;
        if (voiced) {
            // At 4 Hz the envelope is zero at both ends of the voiced half second, so the tone
            // starts and stops without a click.
            const double env = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 4 * t);
            for (int h = 1; h <= 12; ++h)
                s += std::sin(h * phase) / h;
            s *= 0.12 * env;
        }
        // The channels share the tone but draw separate noise, so they differ from each other and
        // the pauses hold noise rather than digital silence.
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f) * channels + c] = static_cast<float>(s) + noise(rng);
    }
    return v;
}

// Energy of channel ch in the pauses (second half of each second) from `fromSec` on.
double pauseEnergy(const std::vector<float>& v, int channels, int ch, int fromSec, int lag = 0)
{
    double e = 0;
    const int frames = static_cast<int>(v.size() / channels);
    for (int f = fromSec * kRate; f < frames; ++f) {
        const int t = f - lag;
        const double pos = std::fmod(static_cast<double>(t) / kRate, 1.0);
        // The margins keep speech out of the sum: 0.1 s after the voice stops for the suppressor
        // to settle, and 0.05 s before the next onset.
        if (pos > 0.6 && pos < 0.95) {
            const double s = v[static_cast<size_t>(f) * channels + ch];
            e += s * s;
        }
    }
    return e;
}

// Reference: one channel through a state of its own, frame by frame.
std::vector<float> suppressChannel(const std::vector<float>& v, int channels, int ch)
{
    auto st = RNNoiseState::create();
    const int frames = static_cast<int>(v.size() / channels);
    std::vector<float> out(frames);
    float buf[RNNoiseState::kFrameSize];
    // Only whole frames are processed; a remainder keeps the zeros that out was created with. Of
    // 1000 samples, 960 are suppressed and the last 40 stay 0.
    for (int start = 0; start + RNNoiseState::kFrameSize <= frames; start += RNNoiseState::kFrameSize) {
        // RNNoise works on floats in the 16-bit range, hence the factor 32768 on the way in and
        // its inverse on the way out.
        for (int k = 0; k < RNNoiseState::kFrameSize; ++k)
            buf[k] = v[static_cast<size_t>(start + k) * channels + ch] * 32768.0f;
        st->processFrame(buf, buf);
        for (int k = 0; k < RNNoiseState::kFrameSize; ++k)
            out[start + k] = buf[k] * (1.0f / 32768.0f);
    }
    return out;
}

bool blockEquals(const float* a, const float* b, int n)
{
    // Equality has no tolerance, so one changed sample makes the blocks differ. n counts floats,
    // not frames: stereo callers pass twice the block length.
    return std::equal(a, a + n, b);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class TestNoiseReduction : public QObject
{
    Q_OBJECT
private slots:
    void wrapperSuppressesNoise();
    void wrapperStatesAreIndependentAcrossThreads();
    void wrapperRenewStartsFresh();

    void invalidBlocksChangeNothing_data();
    void invalidBlocksChangeNothing();
    void reductionZeroIsExactlyDry();
    void fullReductionIsTheSuppressedSignal();
    void blockPatterns_data();
    void blockPatterns();
    void statesFollowChannelsAndRate();
    void resetEmptiesTheFifos();
    void reductionClamps();

    void deNoiserSteadyTonePassesAtConstantLevel_data();
    void deNoiserSteadyTonePassesAtConstantLevel();
    void deNoiserFrameTiming();
    void deNoiserSilenceAndChannels();
    void deNoiserClampsAndProfile();
};

void TestNoiseReduction::wrapperSuppressesNoise()
{
    const int frames = 6 * kRate;
    const auto in = voiceInNoise(frames, 1, 1);
    const auto out = suppressChannel(in, 1, 0);
    // Starting at second 2 gives the network time to adapt and still leaves four pauses to
    // measure.
    const double inE = pauseEnergy(in, 1, 0, 2);
    // RNNoise delays its output by 480 samples (one frame); compare like with like.
    std::vector<float> aligned(out.begin() + RNNoiseState::kFrameSize, out.end());
    // Shifting left the end 480 samples short. The zeros that fill it lie at 0.99 s and later in
    // the last second, beyond the 0.95 limit in pauseEnergy, so they cannot flatter the result.
    aligned.resize(out.size(), 0.0f);
    const double outE = pauseEnergy(aligned, 1, 0, 2);
    const double dropDb = 10 * std::log10(outE / inE);
    // The ratio is one of energies, so -10 dB means that less than a tenth of the pause energy may
    // remain.
    QVERIFY2(dropDb < -10.0, qPrintable(QString("noise-only stretches changed by %1 dB").arg(dropDb)));
}

void TestNoiseReduction::wrapperStatesAreIndependentAcrossThreads()
{
    const auto in = voiceInNoise(2 * kRate, 1, 2);
    const auto ref = suppressChannel(in, 1, 0);
    std::vector<float> a, b;
    // Both threads only read the input and each writes a vector of its own, so a mismatch would
    // point to state shared below suppressChannel. The results are read only after both joins.
    std::thread t1([&] { a = suppressChannel(in, 1, 0); });
    std::thread t2([&] { b = suppressChannel(in, 1, 0); });
    t1.join();
    t2.join();
    QVERIFY(a == ref);
    QVERIFY(b == ref);
}

void TestNoiseReduction::wrapperRenewStartsFresh()
{
    const auto in = voiceInNoise(kRate, 1, 3);
    auto st = RNNoiseState::create();
    QVERIFY(st);
    std::vector<float> first(RNNoiseState::kFrameSize * 20), second(first.size());
    // Both runs feed the same first 20 frames (9600 samples) through the same state, so history
    // surviving renew() would show as a difference.
    auto run = [&](std::vector<float>& out) {
        for (size_t k = 0; k < out.size(); k += RNNoiseState::kFrameSize) {
            float buf[RNNoiseState::kFrameSize];
            for (int i = 0; i < RNNoiseState::kFrameSize; ++i)
                buf[i] = in[k + i] * 32768.0f;
            st->processFrame(buf, buf);
            std::copy(buf, buf + RNNoiseState::kFrameSize, out.begin() + static_cast<long>(k));
        }
    };
    run(first);
    st->renew();
    run(second);
    QVERIFY(first == second);
}

void TestNoiseReduction::invalidBlocksChangeNothing_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    // Each row breaks one argument and keeps the other two valid, so a missing check cannot hide
    // behind another one.
    QTest::newRow("no frames") << 0 << 2 << kRate;
    QTest::newRow("no channels") << 512 << 0 << kRate;
    QTest::newRow("negative channels") << 512 << -2 << kRate;
    QTest::newRow("no rate") << 512 << 2 << 0;
    QTest::newRow("negative rate") << 512 << 2 << -48000;
}

void TestNoiseReduction::invalidBlocksChangeNothing()
{
    QFETCH(int, frames);
    QFETCH(int, channels);
    QFETCH(int, rate);
    RNNoiseEffect fx;
    std::vector<float> b(2 * 512, 0.25f);
    fx.process(b.data(), frames, channels, rate);
    // Zeros here show that a rejected block does not even create states; the loop below covers the
    // audio.
    QCOMPARE(fx.stateChannels(), 0);
    QCOMPARE(fx.stateSampleRate(), 0);
    for (float s : b)
        QCOMPARE(s, 0.25f);
}

void TestNoiseReduction::reductionZeroIsExactlyDry()
{
    RNNoiseEffect fx;
    fx.setReduction(0);
    auto b = voiceInNoise(kRate, 2, 4);
    const auto ref = b;
    // s counts frames, so the offset into the interleaved buffer is 2 * s. The second divides into
    // 50 blocks with no remainder.
    for (int s = 0; s + 960 <= kRate; s += 960)
        fx.process(b.data() + 2 * s, 960, 2, kRate);
    QCOMPARE(fx.stateChannels(), 2); // it still ran
    QVERIFY(b == ref);
}

void TestNoiseReduction::fullReductionIsTheSuppressedSignal()
{
    const int frames = 960 * 50;
    auto b = voiceInNoise(frames, 2, 5);
    // Channels differ so that a swapped state would show.
    for (int f = 0; f < frames; ++f)
        b[2 * f + 1] *= 0.5f;
    // The references have to be taken before the effect overwrites b.
    const auto wetL = suppressChannel(b, 2, 0);
    const auto wetR = suppressChannel(b, 2, 1);
    RNNoiseEffect fx;
    // The reduction is not set here, so the test also relies on a new effect starting at full
    // reduction. A block of 960 holds two whole RNNoise frames, so output and reference line up
    // without extra delay.
    for (int s = 0; s < frames; s += 960)
        fx.process(b.data() + 2 * s, 960, 2, kRate);
    for (int f = 0; f < frames; ++f) {
        // QCOMPARE on floats is relative, to about one part in 100000, so tiny rounding
        // differences pass.
        QCOMPARE(b[2 * f], wetL[f]);
        QCOMPARE(b[2 * f + 1], wetR[f]);
    }
}

void TestNoiseReduction::blockPatterns_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("pattern"); // D: block passed dry, M: mixed
    QTest::newRow("960") << 960 << "MMMMMMMMMM";
    QTest::newRow("480") << 480 << "MMMMMMMMMM";
    // 1024 samples complete two 480-sample frames, 960 samples, which is 64 short of the block: it
    // passes dry. The 960 stay queued and carry the blocks that follow.
    QTest::newRow("1024") << 1024 << "DMMMMMMMMM";
    QTest::newRow("1000") << 1000 << "DMMMMMMMMM";
    // Block 1 completes no frame (D). Block 2 brings the input to 512, so 480 come out, 256 are
    // used and 224 stay (M). Block 3 completes no frame and 224 are too few (D). Block 4 raises
    // the queue to 704, and from there on it does not run short.
    QTest::newRow("256") << 256 << "DMDMMMMMMM";
}

void TestNoiseReduction::blockPatterns()
{
    QFETCH(int, block);
    QFETCH(QString, pattern);
    RNNoiseEffect fx;
    const int n = static_cast<int>(pattern.size());
    auto b = voiceInNoise(block * n, 2, 6);
    const auto ref = b;
    QString got;
    for (int i = 0; i < n; ++i) {
        float* p = b.data() + static_cast<size_t>(i) * block * 2;
        fx.process(p, block, 2, kRate);
        got += blockEquals(p, ref.data() + static_cast<size_t>(i) * block * 2, 2 * block) ? 'D' : 'M';
    }
    QCOMPARE(got, pattern);
}

void TestNoiseReduction::statesFollowChannelsAndRate()
{
    RNNoiseEffect fx;
    std::vector<float> b(6 * 1024, 0.0f);
    // Writes the same signal to the front of b for ch channels and returns an untouched copy to
    // compare with; b is sized for the widest case, six channels.
    auto fill = [&](int ch) {
        auto v = voiceInNoise(1024, ch, 7);
        std::copy(v.begin(), v.end(), b.begin());
        return v;
    };

    fill(1);
    fx.process(b.data(), 1024, 1, kRate);
    QCOMPARE(fx.stateChannels(), 1);

    // Six channels: two states, channels 2..5 never touched.
    for (int i = 0; i < 4; ++i) {
        const auto ref = fill(6);
        fx.process(b.data(), 1024, 6, kRate);
        QCOMPARE(fx.stateChannels(), 2);
        for (int f = 0; f < 1024; ++f)
            for (int c = 2; c < 6; ++c)
                QCOMPARE(b[6 * f + c], ref[6 * f + c]);
    }

    // A new rate re-creates the states and empties the FIFOs: the next block
    // passes dry again, and so does the first one back at 48 kHz.
    for (int rate : {44100, kRate}) {
        const auto ref = fill(2);
        fx.process(b.data(), 1024, 2, rate);
        QCOMPARE(fx.stateSampleRate(), rate);
        QVERIFY(blockEquals(b.data(), ref.data(), 2048));
        // 1024 samples at 44.1 kHz correspond to 1114.56 at 48 kHz, rounded to 1115. Whole frames
        // of that make 960, the same as for 1024 samples at 48 kHz, and all of it is still pending
        // because the block passed dry.
        const int expectIn = rate == kRate ? 1024 : static_cast<int>(std::lround(1024 * 48000.0 / 44100));
        QCOMPARE(fx.pendingOutput(0), expectIn / 480 * 480);
    }
    // A block too short to give one sample at 48 kHz passes dry.
    float one[2] = {0.3f, -0.3f};
    // One frame at 192 kHz is only a quarter of a sample at 48 kHz.
    fx.process(one, 1, 2, 192000);
    QCOMPARE(one[0], 0.3f);
    QCOMPARE(one[1], -0.3f);

    // A second block at 44.1 kHz is mixed through the interpolating path.
    RNNoiseEffect r;
    auto v = voiceInNoise(4 * 1024, 2, 8);
    const auto ref = v;
    for (int i = 0; i < 4; ++i)
        r.process(v.data() + 2048 * i, 1024, 2, 44100);
    QVERIFY(blockEquals(v.data(), ref.data(), 2048));
    QVERIFY(!blockEquals(v.data() + 2048, ref.data() + 2048, 2048));
    for (float s : v)
        QVERIFY(std::isfinite(s) && std::fabs(s) < 1.0f);
}

void TestNoiseReduction::resetEmptiesTheFifos()
{
    RNNoiseEffect fx;
    fx.reset(); // before any block: nothing to do
    QCOMPARE(fx.stateChannels(), 0);
    auto b = voiceInNoise(3 * 1024, 2, 9);
    fx.process(b.data(), 1024, 2, kRate);
    fx.process(b.data() + 2048, 1024, 2, kRate);
    // By the same count as in blockPatterns, two frames from each block make 1920 samples, and the
    // second block used 1024 of them, leaving 896.
    QVERIFY(fx.pendingOutput(0) > 0);
    fx.reset();
    // reset() drops the queued audio but keeps the states, so the next block passes dry like a
    // first one. cleanupStates() below removes the states themselves.
    QCOMPARE(fx.pendingOutput(0), 0);
    QCOMPARE(fx.stateChannels(), 2);
    const auto ref = b;
    fx.process(b.data() + 4096, 1024, 2, kRate);
    QVERIFY(blockEquals(b.data() + 4096, ref.data() + 4096, 2048));

    fx.cleanupStates();
    QCOMPARE(fx.stateChannels(), 0);
    // Asking for five channels still gives two states, the same cap as for six-channel blocks.
    fx.initStates(5);
    QCOMPARE(fx.stateChannels(), 2);
}

void TestNoiseReduction::reductionClamps()
{
    RNNoiseEffect fx;
    QSignalSpy spy(&fx, &MasterEffect::changed);
    // Setting it by name goes through the Qt property system, which checks that the property is
    // clamped too.
    fx.setProperty("reduction", 1.5f);
    QCOMPARE(fx.reduction(), 1.0f);
    fx.setReduction(-0.2f);
    QCOMPARE(fx.reduction(), 0.0f);
    fx.setReduction(0.0f);
    // Setting 0 a second time still emits changed, whereas setIsProcessing below emits only when
    // the value flips.
    QCOMPARE(spy.count(), 3);
    QSignalSpy proc(&fx, &RNNoiseEffect::processingChanged);
    fx.setIsProcessing(true);
    fx.setIsProcessing(true);
    QCOMPARE(proc.count(), 1);
    QVERIFY(fx.noiseMagnitudes().isEmpty());
}

void TestNoiseReduction::deNoiserSteadyTonePassesAtConstantLevel_data()
{
    QTest::addColumn<double>("freq");
    QTest::addColumn<double>("maxSampleError"); // against the input delayed by 2048
    QTest::addColumn<double>("maxLevelSwingDb"); // of 256-sample RMS windows
    // A tone that repeats every hop has the same spectrum in every frame and
    // passes sample for sample; others leak a little between frames and bins.
    QTest::newRow("repeats every hop") << 468.75 << 1e-4 << 0.01;
    QTest::newRow("441 Hz") << 441.0 << 0.05 << 0.5;
    QTest::newRow("1 kHz") << 1000.0 << 0.05 << 0.5;
}

void TestNoiseReduction::deNoiserSteadyTonePassesAtConstantLevel()
{
    // With no reduction every bin of a steady tone passes; the analysis and
    // synthesis windows must then add up to unity at the 1024-sample hop, or
    // the level would swing from hop to hop.
    QFETCH(double, freq);
    QFETCH(double, maxSampleError);
    QFETCH(double, maxLevelSwingDb);
    DeNoiserEffect dn;
    dn.setReductionDb(0);
    // The noise estimate starts from the half-empty first frame and needs a
    // couple of seconds (smoothing 0.9 per frame) to settle on the tone.
    const int frames = 4 * kRate;
    std::vector<float> b(2 * frames);
    for (int f = 0; f < frames; ++f)
        b[2 * f] = b[2 * f + 1] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * freq * f / kRate));
    const auto in = b;
    // 192000 frames are 187.5 blocks, so std::min cuts the last call to 512 frames.
    for (int s = 0; s < frames; s += 1024)
        dn.process(b.data() + 2 * s, std::min(1024, frames - s), 2, kRate);
    const int from = 3 * kRate;
    double maxErr = 0;
    // Starting at 3 s skips the settling time and also keeps the delayed index f - 2048 from going
    // negative.
    for (int f = from; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            maxErr = std::max(maxErr, std::fabs(double(b[2 * f + c]) - in[2 * (f - 2048) + c]));
    QVERIFY2(maxErr < maxSampleError, qPrintable(QString("max deviation %1").arg(maxErr)));
    const double inRms = 0.5 / std::sqrt(2.0);
    double swing = 0;
    // A window holds 2.5 cycles of 468.75 Hz, a whole number of half cycles, so its RMS is that of
    // the full tone. At 441 Hz it holds about 2.35, and the measured RMS wobbles by roughly 0.2 dB
    // even for a perfect tone, which the 0.5 dB limit allows for.
    for (int w = from; w + 256 <= frames; w += 256) {
        double e = 0;
        for (int f = w; f < w + 256; ++f)
            e += double(b[2 * f]) * b[2 * f];
        swing = std::max(swing, std::fabs(sig::toDb(std::sqrt(e / 256) / inRms)));
    }
    QVERIFY2(swing < maxLevelSwingDb, qPrintable(QString("level swing %1 dB").arg(swing)));
}

void TestNoiseReduction::deNoiserFrameTiming()
{
    DeNoiserEffect dn;
    QSignalSpy spy(&dn, &DeNoiserEffect::spectralDataChanged);
    std::vector<float> b(2 * 1024, 0.1f);
    dn.process(b.data(), 1023, 2, kRate);
    QCOMPARE(dn.framesProcessed(), 0);
    QVERIFY(dn.inputMagnitudes().isEmpty());
    // The 1024th frame completes the first hop, however the samples were split over calls. The
    // magnitudes stay empty until then.
    dn.process(b.data(), 1, 2, kRate);
    QCOMPARE(dn.framesProcessed(), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(dn.inputMagnitudes().size(), 257);
    QCOMPARE(dn.noiseMagnitudes().size(), 257);
    dn.reset();
    dn.process(b.data(), 1024, 2, kRate);
    // The count starts over after reset(): 1 here, not 2.
    QCOMPARE(dn.framesProcessed(), 1);
}

void TestNoiseReduction::deNoiserSilenceAndChannels()
{
    DeNoiserEffect dn;
    std::vector<float> z(2 * 8192, 0.0f);
    dn.process(z.data(), 8192, 2, kRate);
    // The relative tolerance of QCOMPARE shrinks to nothing at 0, so only exact zeros pass.
    for (float s : z)
        QCOMPARE(s, 0.0f);

    DeNoiserEffect six;
    auto v = std::vector<float>(6 * 4096);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    const auto ref = v;
    six.process(v.data(), 4096, 6, kRate);
    // Guards against passing with an effect that left the whole buffer alone.
    bool firstTwo = false;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i % 6 >= 2)
            QCOMPARE(v[i], ref[i]);
        else
            firstTwo |= v[i] != ref[i];
    }
    QVERIFY(firstTwo);
}

void TestNoiseReduction::deNoiserClampsAndProfile()
{
    DeNoiserEffect dn;
    QSignalSpy spy(&dn, &MasterEffect::changed);
    dn.setReductionDb(50);
    QCOMPARE(dn.reductionDb(), 40.0f);
    dn.setSmoothing(-1);
    QCOMPARE(dn.smoothing(), 0.0f);
    dn.resetNoiseProfile();
    // The third signal comes from resetNoiseProfile(), after one from each clamped setter.
    QCOMPARE(spy.count(), 3);

    // FFT round trip on a non-trivial signal.
    std::vector<float> re(256), im(256, 0.0f);
    for (int i = 0; i < 256; ++i)
        re[i] = std::sin(0.3f * i) + 0.2f * std::cos(1.7f * i);
    // fft() works in place, so the round trip needs a copy to compare with.
    const auto orig = re;
    DeNoiserEffect::fft(re.data(), im.data(), 256, false);
    // A pure tone at bin 5 lands there.
    std::vector<float> tr(64), ti(64, 0.0f);
    for (int i = 0; i < 64; ++i)
        tr[i] = std::cos(2 * std::numbers::pi * 5 * i / 64);
    DeNoiserEffect::fft(tr.data(), ti.data(), 64, false);
    // The forward transform is unscaled: a cosine of amplitude 1 puts n / 2 = 32 into bin 5, and
    // its other half into the mirror bin 59.
    QVERIFY(std::fabs(tr[5] - 32.0f) < 1e-3f);
    QVERIFY(std::fabs(tr[6]) < 1e-3f);
    // The last argument selects the inverse. Nothing is scaled here, so the division by 256 has to
    // happen inside fft().
    DeNoiserEffect::fft(re.data(), im.data(), 256, true);
    for (int i = 0; i < 256; ++i)
        QVERIFY(std::fabs(re[i] - orig[i]) < 1e-4f);
}

// The class is declared in a .cpp with Q_OBJECT, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestNoiseReduction)
#include "tst_noisereduction.moc"
