/*
 * Checks the Fft class, fft2048 and the functions of the spectral namespace, from single
 * transforms up to noise reduction on whole buffers. Random blocks go through the fast transforms
 * and a direct DFT, the windows are summed over their overlap, and the rule for one bin is tried
 * on plain numbers. On interleaved buffers a profile is captured or made up first and then handed
 * to reduceNoise, which rewrites its buffer in place, so tests that compare with the input keep a
 * copy.
 */
#include "DeNoiserEffect.h"
#include "Fft.h"
#include "SignalUtil.h"
#include "NoiseProfileReduction.h"

#include <QTest>
#include <complex>
#include <random>

namespace {

constexpr int kRate = 48000;

// Direct sum in double precision, about n squared steps, used as the yardstick for the fast
// transforms. Reducing k * i modulo n keeps the angle below one turn, so large products cost no
// precision; with n = 6 and k = i = 5 the product 25 becomes 1. Only the inverse is divided by n.
std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<double>>& x, bool inverse)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> acc = 0;
        for (size_t i = 0; i < n; ++i)
            acc += x[i] * std::polar(1.0, (inverse ? 2 : -2) * std::numbers::pi * double(k * i % n) / double(n));
        out[k] = inverse ? acc / double(n) : acc;
    }
    return out;
}

std::vector<float> noise(qint64 frames, int channels, float sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (float& s : v)
        s = n(rng);
    return v;
}

double energy(const std::vector<float>& v, int channels, int ch, qint64 from, qint64 to)
{
    double e = 0;
    for (qint64 f = from; f < to; ++f)
        e += double(v[static_cast<size_t>(f * channels + ch)]) * v[static_cast<size_t>(f * channels + ch)];
    return e;
}

} // namespace

class TestSpectralReduction : public QObject
{
    Q_OBJECT
private slots:
    void transformMatchesDft_data();
    void transformMatchesDft();
    void windowsAddUpToOne();
    void emptyProfileLeavesInput_data();
    void emptyProfileLeavesInput();
    void perBinLaw_data();
    void perBinLaw();
    void toneInNoise_data();
    void toneInNoise();
    void capture_data();
    void capture();
    void rangeInsideLongerBuffer();
    void badInput();
};

void TestSpectralReduction::transformMatchesDft_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("2048") << 2048;
    QTest::newRow("64") << 64;
    // 6 is no power of two, so this row also covers a length that halving alone cannot bring down
    // to 1.
    QTest::newRow("6") << 6;
}

void TestSpectralReduction::transformMatchesDft()
{
    // The real and the complex transforms against a direct DFT, forward and
    // back; the inverse divides by n.
    QFETCH(int, n);
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(n), re(n), im(n);
    std::vector<std::complex<double>> xc(n);
    for (int i = 0; i < n; ++i) {
        x[i] = u(rng);
        re[i] = x[i];
        im[i] = u(rng);
        xc[i] = {re[i], im[i]};
    }
    const auto want = naiveDft(xc, false);
    // Errors grow with the number of terms summed, so the bound follows n: 0.004096 for 2048
    // points, 0.000012 for 6.
    const double tol = 2e-6 * n;

    Fft fft(n);
    fft.transform(re.data(), im.data(), false);
    for (int k = 0; k < n; ++k)
        QVERIFY(std::abs(std::complex<double>(re[k], im[k]) - want[k]) < tol);
    if (n == 2048) {
        // Fresh copies are needed because transform works in place and re and im already hold the
        // spectrum.
        std::vector<float> r2(n), i2(n);
        for (int i = 0; i < n; ++i) {
            r2[i] = float(xc[i].real());
            i2[i] = float(xc[i].imag());
        }
        fft2048(r2.data(), i2.data(), false);
        for (int k = 0; k < n; ++k)
            QVERIFY(std::abs(std::complex<double>(r2[k], i2[k]) - want[k]) < tol);
        fft2048(r2.data(), i2.data(), true);
        for (int i = 0; i < n; ++i)
            QVERIFY(std::abs(std::complex<double>(r2[i], i2[i]) - xc[i]) < 1e-5);
    }
    // Starts from the spectrum the forward call left in re and im. The result is back at the size
    // of the input, so the bound is a fixed 1e-5 instead of tol.
    fft.transform(re.data(), im.data(), true);
    for (int i = 0; i < n; ++i)
        QVERIFY(std::abs(std::complex<double>(re[i], im[i]) - xc[i]) < 1e-5);

    // Real input: bins 0 .. n/2 of the same DFT.
    std::vector<std::complex<double>> xr(n);
    for (int i = 0; i < n; ++i)
        xr[i] = x[i];
    const auto wantReal = naiveDft(xr, false);
    std::vector<Fft::Complex> bins(fft.bins());
    fft.forward(x.data(), bins.data());
    for (int k = 0; k < fft.bins(); ++k)
        QVERIFY(std::abs(std::complex<double>(bins[k]) - wantReal[k]) < tol);
    std::vector<float> back(n);
    fft.inverse(bins.data(), back.data());
    for (int i = 0; i < n; ++i)
        QVERIFY(std::fabs(back[i] - x[i]) < 1e-5f);
}

void TestSpectralReduction::windowsAddUpToOne()
{
    const auto& a = spectral::analysisWindow();
    const auto& s = spectral::synthesisWindow();
    QCOMPARE(a[0], 0.0f);
    QCOMPARE(a[1024], 1.0f);
    QCOMPARE(s[0], 0.0f);
    for (int i = 0; i < spectral::kHop; ++i) {
        // Two frames 1024 apart cover a sample, one with the front half of the windows and one
        // with the back half. Their products must add to 1, or an unchanged spectrum would come
        // back with a ripple in its level.
        const double sum = double(a[i]) * s[i] + double(a[i + 1024]) * s[i + 1024];
        QVERIFY2(std::fabs(sum - 1.0) < 1e-6, qPrintable(QString("%1 at %2").arg(sum).arg(i)));
    }
}

void TestSpectralReduction::emptyProfileLeavesInput_data()
{
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("zeros"); // a profile of 1025 zeros instead of none
    QTest::newRow("1 frame") << qint64(1) << 1 << true;
    QTest::newRow("100 frames stereo") << qint64(100) << 2 << true;
    QTest::newRow("2047 frames") << qint64(2047) << 1 << true;
    QTest::newRow("2048 frames") << qint64(2048) << 2 << true;
    QTest::newRow("2049 frames") << qint64(2049) << 1 << true;
    QTest::newRow("tail of 896 frames") << qint64(2048 + 1024 * 3 + 896) << 2 << true;
    QTest::newRow("one second stereo") << qint64(kRate + 37) << 2 << true;
    QTest::newRow("no profile") << qint64(5000) << 2 << false;
}

void TestSpectralReduction::emptyProfileLeavesInput()
{
    // Nothing to take off: every sample, the first and the last 1024 and a
    // clip shorter than one frame included, comes back as it went in.
    QFETCH(qint64, frames);
    QFETCH(int, channels);
    QFETCH(bool, zeros);
    auto v = noise(frames, channels, 0.2f, 5);
    for (qint64 f = 0; f < frames; ++f)
        v[static_cast<size_t>(f * channels)] += 0.5f * std::sin(0.05f * float(f));
    const auto orig = v;
    const std::vector<float> profile = zeros ? std::vector<float>(spectral::kBins, 0.0f) : std::vector<float>();
    QVERIFY(spectral::reduceNoise(v.data(), frames, channels, profile, {12.0f, 6.0f}));
    double maxErr = 0;
    for (size_t i = 0; i < v.size(); ++i)
        maxErr = std::max(maxErr, std::fabs(double(v[i]) - orig[i]));
    QVERIFY2(maxErr < 1e-4, qPrintable(QString("max deviation %1").arg(maxErr)));
}

void TestSpectralReduction::perBinLaw_data()
{
    QTest::addColumn<float>("m");
    QTest::addColumn<float>("n");
    QTest::addColumn<float>("sensDb");
    QTest::addColumn<float>("expected");
    const float f12 = std::pow(10.0f, -12.0f / 20.0f);
    // With 6 dB the threshold is 0.6 × 1.995 = 1.197. A magnitude of 1 lies under it and is scaled
    // by f12, about 0.251.
    QTest::newRow("under sens x noise: lowered") << 1.0f << 0.6f << 6.0f << 1.0f * f12;
    QTest::newRow("above: loses the noise") << 2.0f << 0.6f << 6.0f << 1.4f;
    // A magnitude equal to the threshold counts as above it: 2 - 2 = 0, where the other branch
    // would give about 0.502.
    QTest::newRow("at sens x noise: loses the noise") << 2.0f << 2.0f << 0.0f << 0.0f;
    // The threshold is 3 × 0.251 = 0.754, so 1 lies above it and the subtraction gives -2, which
    // must be held at 0.
    QTest::newRow("never below zero") << 1.0f << 3.0f << -12.0f << 0.0f;
    QTest::newRow("no noise: unchanged") << 0.3f << 0.0f << 6.0f << 0.3f;
}

void TestSpectralReduction::perBinLaw()
{
    QFETCH(float, m);
    QFETCH(float, n);
    QFETCH(float, sensDb);
    QFETCH(float, expected);
    const float got = spectral::reducedMagnitude(m, n, std::pow(10.0f, -12.0f / 20.0f), std::pow(10.0f, sensDb / 20.0f));
    QVERIFY2(std::fabs(got - expected) < 1e-6f, qPrintable(QString("got %1").arg(got)));
}

void TestSpectralReduction::toneInNoise_data()
{
    QTest::addColumn<float>("reductionDb");
    QTest::addColumn<int>("channels");
    QTest::newRow("6 dB mono") << 6.0f << 1;
    QTest::newRow("12 dB stereo") << 12.0f << 2;
    QTest::newRow("24 dB mono") << 24.0f << 1;
}

void TestSpectralReduction::toneInNoise()
{
    // White noise throughout, a 1 kHz tone from 2 s on. The profile comes
    // from the first 1.5 s; a sensitivity of 12 dB puts every noise bin under
    // the threshold and every bin of the tone above it.
    QFETCH(float, reductionDb);
    QFETCH(int, channels);
    const qint64 frames = 6 * kRate;
    auto v = noise(frames, channels, 0.01f, 7);
    for (qint64 f = 2 * kRate; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f * channels + c)] += 0.3f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(f) / kRate));
    const auto orig = v;
    // Has to come before reduceNoise overwrites v. The 72000 frames end half a second before the
    // tone starts, so the profile holds noise alone.
    const auto profile = spectral::captureNoiseProfile(v.data(), kRate * 3 / 2, channels);
    QCOMPARE(int(profile.magnitudes.size()), spectral::kBins);
    QVERIFY(spectral::reduceNoise(v.data(), frames, channels, profile.magnitudes, {reductionDb, 12.0f}));
    for (int c = 0; c < channels; ++c) {
        const double dropDb = 10 * std::log10(energy(v, channels, c, kRate / 5, kRate * 9 / 5)
                                              / energy(orig, channels, c, kRate / 5, kRate * 9 / 5));
        QVERIFY2(std::fabs(dropDb + reductionDb) < 0.5,
                 qPrintable(QString("noise changed by %1 dB, channel %2").arg(dropDb).arg(c)));
        // Relative to the 0.3 put in, so 0 dB means the tone kept its level; the span from 3 s to
        // 5 s stays clear of its onset and of the end.
        const double toneDb = sig::toDb(sig::toneAmplitude(v, channels, c, 1000.0, kRate, 3 * kRate, 5 * kRate) / 0.3);
        QVERIFY2(std::fabs(toneDb) < 0.5, qPrintable(QString("tone changed by %1 dB").arg(toneDb)));
    }
}

void TestSpectralReduction::capture_data()
{
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("windows");
    // Whole frames of 2048 at steps of 1024: (24000 - 2048) / 1024 gives 21 full steps, and the
    // first frame makes 22. A remainder short of a step adds no window, which is why 3071 still
    // gives one.
    QTest::newRow("half a second: 22 windows") << qint64(24000) << 22;
    QTest::newRow("2048 frames: one") << qint64(2048) << 1;
    QTest::newRow("3071 frames: one") << qint64(3071) << 1;
    QTest::newRow("3072 frames: two") << qint64(3072) << 2;
    QTest::newRow("2047 frames: none") << qint64(2047) << 0;
}

void TestSpectralReduction::capture()
{
    QFETCH(qint64, frames);
    QFETCH(int, windows);
    // Stereo with the right channel the left one's opposite would average to
    // nothing; the left one alone carries a tone at bin 64 (1500 Hz).
    std::vector<float> v(static_cast<size_t>(frames * 2));
    for (qint64 f = 0; f < frames; ++f) {
        // 64 whole cycles fit a frame of 2048, and a step of 1024 moves by 32 whole cycles, so
        // each window sees the same block and the mean equals a single window's result.
        const float s = 0.5f * float(std::cos(2 * std::numbers::pi * 64.0 * double(f) / 2048.0));
        v[static_cast<size_t>(2 * f)] = s;
        v[static_cast<size_t>(2 * f + 1)] = 0.0f;
    }
    const auto p = spectral::captureNoiseProfile(v.data(), frames, 2);
    QCOMPARE(p.windows, windows);
    if (windows == 0) {
        QVERIFY(p.magnitudes.empty());
        QVERIFY(spectral::displayBins(p.magnitudes).empty());
        return;
    }
    QCOMPARE(int(p.magnitudes.size()), spectral::kBins);
    // Mean of the channels: amplitude 0.25; a Hann window's bin holds a
    // quarter of the frame times the amplitude.
    QVERIFY(std::fabs(p.magnitudes[64] - 0.25f * 2048 / 4) < 0.05f);
    // A Hann window spreads a bin-centred tone to its two neighbours at half the height: 64 here
    // against 128 in bin 64. Bin 80 is too far off to receive a share.
    QVERIFY(std::fabs(p.magnitudes[63] - 0.25f * 2048 / 8) < 0.05f);
    QVERIFY(p.magnitudes[80] < 1e-3f);
    const auto shown = spectral::displayBins(p.magnitudes);
    // 1025 bins shrink to 257, and the entries checked pair index i with bin 4 * i: 16 with 64 and
    // 256 with 1024.
    QCOMPARE(int(shown.size()), 257);
    QCOMPARE(shown.front(), p.magnitudes[0]);
    QCOMPARE(shown[16], p.magnitudes[64]);
    QCOMPARE(shown.back(), p.magnitudes[1024]);
}

void TestSpectralReduction::rangeInsideLongerBuffer()
{
    const qint64 frames = 20000;
    auto v = noise(frames, 2, 0.05f, 9);
    const auto orig = v;
    const std::vector<float> profile(spectral::kBins, 1000.0f); // lowers everything
    // The pointer moves by samples, two per frame, while the length counts frames, so the range
    // worked on is frames 5000 up to 12000.
    QVERIFY(spectral::reduceNoise(v.data() + 2 * 5000, 7000, 2, profile, {20.0f, 6.0f}));
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            const size_t i = static_cast<size_t>(2 * f + c);
            if (f < 5000 || f >= 12000)
                QCOMPARE(v[i], orig[i]);
        }
    // 20 dB less leaves a hundredth of the energy; the bound of 0.02 allows twice that, and the
    // measured span keeps 1000 frames from both ends of the range.
    QVERIFY(energy(v, 2, 0, 6000, 11000) < 0.02 * energy(orig, 2, 0, 6000, 11000));
}

void TestSpectralReduction::badInput()
{
    std::vector<float> v(4096, 0.25f);
    const std::vector<float> profile(spectral::kBins, 0.1f);
    // A null buffer, zero channels and a profile of the wrong size are refused, and the loop after
    // them checks that v was left alone. Zero frames, in contrast, is a success with nothing to
    // do.
    QVERIFY(!spectral::reduceNoise(nullptr, 10, 1, profile, {}));
    QVERIFY(!spectral::reduceNoise(v.data(), 10, 0, profile, {}));
    QVERIFY(!spectral::reduceNoise(v.data(), 2048, 2, std::vector<float>(100, 0.1f), {}));
    for (float s : v)
        QCOMPARE(s, 0.25f);
    QVERIFY(spectral::reduceNoise(v.data(), 0, 2, profile, {}));
    QVERIFY(spectral::captureNoiseProfile(nullptr, 5000, 1).magnitudes.empty());
    QVERIFY(spectral::captureNoiseProfile(v.data(), 4096, 0).magnitudes.empty());
    // Silence through a real profile stays silence.
    std::vector<float> z(6000, 0.0f);
    QVERIFY(spectral::reduceNoise(z.data(), 3000, 2, profile, {}));
    // Against 0 the fuzzy float comparison of QCOMPARE has no tolerance, so even a tiny residue
    // fails.
    for (float s : z)
        QCOMPARE(s, 0.0f);
}

QTEST_GUILESS_MAIN(TestSpectralReduction)
#include "tst_spectralreduction.moc"
