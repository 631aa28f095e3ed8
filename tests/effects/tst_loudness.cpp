/*
 * Measures tones and noise-like material with the integrated loudness code and holds the readings
 * against independent sources: the EBU Tech 3341 levels, libebur128, a slow sample-by-sample
 * computation and values worked out by hand. Helpers build interleaved float buffers, and a
 * reading of -100 stands for nothing measurable. The streaming meter is built with the total frame
 * count, fed in order piece by piece and asked for its result at the end, which must equal the
 * whole-buffer reading to the last bit. The remaining tests check RMS, peak, gain and levelling
 * arithmetic.
 */
#include "LevelMath.h"
#include "Loudness.h"

#include <ebur128.h>

#include <QTest>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Independent reference: the measurement exactly as written down, one sample
// at a time in transposed direct form II, block energies summed frame by frame.
double referenceLufs(const std::vector<float>& v, int channels, int fs)
{
    const qint64 L = static_cast<qint64>(v.size()) / channels;
    // Half a second is the shortest length measured: at 48000 Hz 24000 frames pass and 23999 give
    // -100.
    if (L < fs / 2)
        return -100;
    // The coefficients come from the code under test, so this reference checks how the filters are
    // run and the blocks gated, not the filter design. The libebur128 comparison covers that.
    const auto k = loudness::kWeighting(fs);
    // Channels past the second do not count, which the six-channel row further down relies on.
    const int used = std::min(channels, 2);
    // The squares of both channels are summed per frame with equal weight, so the same tone on two
    // channels reads 3.01 dB higher than on one.
    std::vector<double> sq(static_cast<size_t>(L), 0.0);
    for (int c = 0; c < used; ++c) {
        // Each channel starts from silent filters; state carried over from channel 0 would add its
        // tail to channel 1.
        double s1 = 0, s2 = 0, t1 = 0, t2 = 0;
        for (qint64 f = 0; f < L; ++f) {
            const double x = v[static_cast<size_t>(f * channels + c)];
            const double y = k.shelf.b0 * x + s1;
            // s1 has to be updated before s2, since it takes the previous s2. The same holds for
            // t1 and t2.
            s1 = k.shelf.b1 * x - k.shelf.a1 * y + s2;
            s2 = k.shelf.b2 * x - k.shelf.a2 * y;
            const double z = k.highPass.b0 * y + t1;
            t1 = k.highPass.b1 * y - k.highPass.a1 * z + t2;
            t2 = k.highPass.b2 * y - k.highPass.a2 * z;
            sq[static_cast<size_t>(f)] += z * z;
        }
    }
    // Blocks of 400 ms start every 100 ms, both cut to whole frames. At 11025 Hz that is 4410 and
    // 1102 frames, so four hops cover 4408 and leave a remainder of 2.
    const qint64 g = static_cast<qint64>(0.4 * fs), h = static_cast<qint64>(0.1 * fs);
    std::vector<double> e;
    // A block that would run past the end is left out, not padded: 24000 frames at 48000 Hz give
    // the starts 0 and 4800.
    for (qint64 s = 0; s + g <= L; s += h) {
        double sum = 0;
        for (qint64 f = s; f < s + g; ++f)
            sum += sq[static_cast<size_t>(f)];
        e.push_back(sum / g);
    }
    // A silent block has no logarithm and reads -100, below both gates.
    auto lufs = [](double x) { return x > 0 ? -0.691 + 10 * std::log10(x) : -100.0; };
    // The first pass averages the blocks at or above -70 LUFS. It averages energies and not
    // decibels, and turns the mean into LUFS afterwards.
    double a = 0;
    int na = 0;
    for (double x : e)
        if (x > 0 && lufs(x) >= -70) {
            a += x;
            ++na;
        }
    // With no block over the absolute gate there is no mean to form, and the division below would
    // be by zero.
    if (na == 0)
        return -100;
    // The second gate sits 10 below the loudness of the first mean, so it moves with the material:
    // a mean of -24.2 puts it at -34.2.
    const double rel = lufs(a / na) - 10;
    // The second pass tests the absolute gate again, because for quiet material the relative one
    // falls under it: a first mean of -65 would put it at -75.
    double b = 0;
    int nb = 0;
    for (double x : e)
        if (x > 0 && lufs(x) >= -70 && lufs(x) >= rel) {
            b += x;
            ++nb;
        }
    return nb ? lufs(b / nb) : -100;
}

// The phase runs on from the frames already in the buffer, so two stretches of the same frequency
// join without a phase jump. The buffer has to hold whole frames, or the start would come out
// wrong.
void appendTone(std::vector<float>& v, int channels, int fs, double dbfs, double seconds, double freq = 1000)
{
    // dbfs is the peak of the sine, not its RMS: -20 gives an amplitude of 0.1.
    const double amp = std::pow(10.0, dbfs / 20.0);
    const qint64 start = static_cast<qint64>(v.size()) / channels;
    // Rounding keeps a product such as 20.1 * 48000 from losing a frame if it comes out a hair
    // under the whole number.
    const qint64 n = std::llround(seconds * fs);
    for (qint64 f = 0; f < n; ++f) {
        const float s = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * double(start + f) / fs));
        for (int c = 0; c < channels; ++c)
            v.push_back(s);
    }
}

// Speech-like material: white noise through a band-limiting pair of one-pole
// filters, in bursts of random length and level with quiet gaps between.
std::vector<float> speechLike(int channels, int fs, double seconds, unsigned seed)
{
    // One generator feeds the noise, the lengths and the levels in turn, so the same seed with
    // another channel count gives different bursts. The C++ standard leaves the distributions'
    // exact output to the library, so no test may expect a fixed reading from this material.
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    const qint64 n = static_cast<qint64>(seconds * fs);
    std::vector<float> v(static_cast<size_t>(n * channels));
    // The poles are worked out from fs, so the corners stay at 3000 Hz and 150 Hz at each rate.
    const double lp = std::exp(-2 * std::numbers::pi * 3000.0 / fs);
    const double hp = std::exp(-2 * std::numbers::pi * 150.0 / fs);
    std::vector<double> lpState(channels, 0.0), hpState(channels, 0.0);
    qint64 f = 0;
    bool burst = true;
    while (f < n) {
        // Bursts last 0.1 to 0.8 s and gaps 0.05 to 0.5 s.
        const qint64 len = static_cast<qint64>((burst ? 0.1 + 0.7 * uni(rng) : 0.05 + 0.45 * uni(rng)) * fs);
        // Bursts get a level between -30 and -10 dB. Gaps get 0.001, which is -60 dB and not true
        // silence.
        const double level = burst ? std::pow(10.0, (-30 + 20 * uni(rng)) / 20.0) : 0.001;
        // The last stretch is cut at n, while its envelope still follows the full len.
        for (qint64 i = 0; i < len && f < n; ++i, ++f) {
            // Syllable-like rise and fall inside a burst.
            const double env = burst ? std::sin(std::numbers::pi * double(i) / double(len)) : 1.0;
            for (int c = 0; c < channels; ++c) {
                const double x = white(rng);
                // The low pass at 3000 Hz feeds a second one at 150 Hz, and the difference of the
                // two is the band between. The states are kept per channel and carry on across
                // bursts and gaps.
                lpState[c] = lp * lpState[c] + (1 - lp) * x;
                hpState[c] = hp * hpState[c] + (1 - hp) * lpState[c];
                v[static_cast<size_t>(f * channels + c)] = static_cast<float>(level * env * (lpState[c] - hpState[c]));
            }
        }
        burst = !burst;
    }
    return v;
}

double libebur128Lufs(const std::vector<float>& v, int channels, int fs)
{
    // The global reading below needs the state to be set up in the mode for integrated loudness.
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(fs), EBUR128_MODE_I);
    // The count is in frames, so the sample total is divided by the channels.
    ebur128_add_frames_float(st, v.data(), v.size() / channels);
    double out = 0;
    ebur128_loudness_global(st, &out);
    // The state belongs to this helper and has to be released before it returns.
    ebur128_destroy(&st);
    return out;
}

} // namespace

class TestLoudness : public QObject
{
    Q_OBJECT
private slots:
    void tech3341Cases_data();
    void tech3341Cases();
    void againstLibebur128_data();
    void againstLibebur128();
    void againstReference_data();
    void againstReference();
    void workedExamples_data();
    void workedExamples();
    void badInput();
    void progressLeavesTheResultAlone();
    void streamedEqualsWholeBuffer_data();
    void streamedEqualsWholeBuffer();

    void rmsAndPeak_data();
    void rmsAndPeak();
    void partialSumsCoverEveryLength();
    void gainBake_data();
    void gainBake();
    void levelling_data();
    void levelling();
};

void TestLoudness::tech3341Cases_data()
{
    QTest::addColumn<QList<double>>("levels"); // dBFS, seconds, dBFS, seconds, ...
    QTest::addColumn<double>("expected");
    QTest::newRow("case 1") << QList<double>{-23, 20} << -23.0;
    QTest::newRow("case 2") << QList<double>{-33, 20} << -33.0;
    // The -36 stretches must be gated out. Over all 80 s the mean is about -24.2, which puts the
    // relative gate near -34.2 and leaves the -23 stretch. Without that gate the reading would be
    // more than 1 LU too low.
    QTest::newRow("case 3") << QList<double>{-36, 10, -23, 60, -36, 10} << -23.0;
    // The -72 stretches already fall to the absolute gate at -70, before the relative gate is
    // worked out.
    QTest::newRow("case 4") << QList<double>{-72, 10, -36, 10, -23, 60, -36, 10, -72, 10} << -23.0;
    // Here no stretch is gated out. Relative to -23, 40 s at 0.501 and 20.1 s at 1.995 average to
    // 1.00 in energy.
    QTest::newRow("case 5") << QList<double>{-26, 20, -20, 20.1, -26, 20} << -23.0;
}

void TestLoudness::tech3341Cases()
{
    QFETCH(QList<double>, levels);
    QFETCH(double, expected);
    std::vector<float> v;
    // Levels and durations come in pairs; testing i + 1 keeps a list of odd length from being read
    // past its end.
    for (int i = 0; i + 1 < levels.size(); i += 2)
        appendTone(v, 2, 48000, levels[i], levels[i + 1]);
    const double got = loudness::integratedLufs(v.data(), static_cast<qint64>(v.size() / 2), 2, 48000);
    QVERIFY2(std::fabs(got - expected) < 0.1, qPrintable(QString("read %1 LUFS").arg(got)));
}

void TestLoudness::againstLibebur128_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("mono 44.1 kHz") << 1 << 44100 << 1u;
    QTest::newRow("mono 48 kHz") << 1 << 48000 << 2u;
    QTest::newRow("stereo 44.1 kHz") << 2 << 44100 << 3u;
    QTest::newRow("stereo 48 kHz") << 2 << 48000 << 4u;
}

void TestLoudness::againstLibebur128()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(unsigned, seed);
    const auto v = speechLike(channels, rate, 40.0, seed);
    const double ours = loudness::integratedLufs(v.data(), static_cast<qint64>(v.size() / channels), channels, rate);
    const double theirs = libebur128Lufs(v, channels, rate);
    // Keeps the comparison meaningful: two readings of -100 would agree without either having
    // measured anything.
    QVERIFY2(ours > -40 && ours < -15, qPrintable(QString("material at %1 LUFS").arg(ours)));
    // libebur128 brings its own filters, so the bound is wider than the 1e-6 against the reference
    // that shares the coefficients.
    QVERIFY2(std::fabs(ours - theirs) < 0.05, qPrintable(QString("ours %1, libebur128 %2").arg(ours).arg(theirs)));
}

void TestLoudness::againstReference_data()
{
    // Lengths and rates that put the lane segments, the hops and the short
    // remainder of a block (rates whose 400 ms are not four whole 100 ms hops)
    // in every position.
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    // 24000 frames, the shortest length that gives a reading at this rate.
    QTest::newRow("stereo 48k 0.5 s") << 2 << 48000 << 0.5;
    QTest::newRow("stereo 48k 3.71 s") << 2 << 48000 << 3.71;
    QTest::newRow("mono 44.1k 7.3 s") << 1 << 44100 << 7.3;
    QTest::newRow("6 ch 48k 2.2 s") << 6 << 48000 << 2.2;
    QTest::newRow("mono 11025 5.05 s") << 1 << 11025 << 5.05;
    // 6725 frames with blocks of 4410 and hops of 1102 give the starts 0, 1102 and 2204, so three
    // blocks.
    QTest::newRow("stereo 11025 0.61 s") << 2 << 11025 << 0.61;
    QTest::newRow("stereo 22050 6.2 s") << 2 << 22050 << 6.2;
    QTest::newRow("stereo 96k 2.5 s") << 2 << 96000 << 2.5;
    QTest::newRow("mono 8000 31 s") << 1 << 8000 << 31.0;
}

void TestLoudness::againstReference()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, seconds);
    auto v = speechLike(channels, rate, seconds, 11);
    // A loud low start so that the filters carry a lot of state across the
    // first segment boundaries.
    for (qint64 f = 0; f < std::min<qint64>(rate / 3, static_cast<qint64>(v.size()) / channels); ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f * channels + c)] += 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 40.0 * f / rate));
    const qint64 frames = static_cast<qint64>(v.size()) / channels;
    const double ours = loudness::integratedLufs(v.data(), frames, channels, rate);
    const double ref = referenceLufs(v, channels, rate);
    QVERIFY2(ref > -100, "material must be measurable");
    // The bound leaves room for rounding, since sums taken in another order need not match to the
    // bit.
    QVERIFY2(std::fabs(ours - ref) < 1e-6, qPrintable(QString("ours %1, reference %2").arg(ours, 0, 'g', 12).arg(ref, 0, 'g', 12)));
}

void TestLoudness::workedExamples_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("toneFrom"); // full-scale 1 kHz from this frame on
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    // A full-scale sine has a mean square of 0.5, so two channels sum to 1, which is 0 dB. With
    // the offset of -0.691 the weighting filters must add about 0.65 dB at 1 kHz to reach -0.04.
    QTest::newRow("stereo sine 2 s") << 2 << qint64(96000) << qint64(0) << -0.04 << 0.01;
    // One channel halves the energy: -0.04 - 3.01 = -3.05.
    QTest::newRow("mono sine 2 s") << 1 << qint64(96000) << qint64(0) << -3.05 << 0.01;
    QTest::newRow("23999 frames") << 2 << qint64(23999) << qint64(0) << -100.0 << 0.0;
    // Two blocks, [0, 19200) and [4800, 24000); only the second holds the
    // tone, over a quarter of its length: 6.02 dB under the full sine.
    QTest::newRow("24000 frames: two blocks") << 2 << qint64(24000) << qint64(19200) << -6.06 << 0.05;
    // The tone would start at the frame count, so the loop writes nothing and the buffer stays
    // zero.
    QTest::newRow("digital silence") << 2 << qint64(96000) << qint64(96000) << -100.0 << 0.0;
}

void TestLoudness::workedExamples()
{
    QFETCH(int, channels);
    QFETCH(qint64, frames);
    QFETCH(qint64, toneFrom);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    std::vector<float> v(static_cast<size_t>(frames * channels), 0.0f);
    for (qint64 f = toneFrom; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f * channels + c)] = static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * f / 48000));
    const double got = loudness::integratedLufs(v.data(), frames, channels, 48000);
    // The compare is <= so that rows with a tolerance of 0 pass on an exact match.
    QVERIFY2(std::fabs(got - expected) <= tolerance, qPrintable(QString("read %1 LUFS").arg(got)));
}

void TestLoudness::badInput()
{
    std::vector<float> v(2 * 48000, 0.1f);
    // One argument at a time is bad here while the others stay valid, and each call must answer
    // -100.
    QCOMPARE(loudness::integratedLufs(nullptr, 48000, 2, 48000), -100.0);
    QCOMPARE(loudness::integratedLufs(v.data(), 0, 2, 48000), -100.0);
    QCOMPARE(loudness::integratedLufs(v.data(), 48000, 0, 48000), -100.0);
    QCOMPARE(loudness::integratedLufs(v.data(), 48000, 2, 0), -100.0);
    QCOMPARE(loudness::integratedLufs(v.data(), 48000, 2, -48000), -100.0);
    QCOMPARE(loudness::integratedLufs(v.data(), -5, 2, 48000), -100.0);
    // One frame a second: no block has a frame to measure.
    QCOMPARE(loudness::integratedLufs(v.data(), 2, 1, 1), -100.0);
    // A count of zero must give the floor and not a division by zero.
    QCOMPARE(level::rmsDb(0.0, 0), -120.0);
    QCOMPARE(level::samplePeak(nullptr, 10), 0.0f);
    QCOMPARE(level::sumOfSquares(v.data(), 0), 0.0);
    QCOMPARE(level::applyGain(nullptr, 10, 2.0f).clipped, false);
}

// The measurement told of its progress gives its value untold to the bit,
// and tells a rising share up to 1, many times over a long clip.
void TestLoudness::progressLeavesTheResultAlone()
{
    for (int channels : {1, 2, 6}) {
        std::vector<float> v;
        appendTone(v, channels, 48000, -23.0, 50.0, 1000);
        appendTone(v, channels, 48000, -40.0, 30.0, 300);
        const qint64 frames = static_cast<qint64>(v.size()) / channels;
        std::vector<double> told;
        const double untold = loudness::integratedLufs(v.data(), frames, channels, 48000);
        QCOMPARE(loudness::integratedLufs(v.data(), frames, channels, 48000, [&](double f) { told.push_back(f); }),
                 untold);
        // More than five calls over 80 s of signal show that progress is told during the run and
        // not just at its end.
        QVERIFY(told.size() > 5);
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QCOMPARE(told.back(), 1.0);
    }
}

// The meter fed in pieces gives integratedLufs's value to the last bit,
// whatever the piece size, rate and channel count.
void TestLoudness::streamedEqualsWholeBuffer_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("piece"); // frames per call; 0 for all at once
    QTest::addColumn<double>("silence"); // seconds of digital silence after every second of material
    QTest::newRow("stereo frame by frame") << 2 << 48000 << 7.3 << 1 << 0.0;
    QTest::newRow("stereo in odd pieces") << 2 << 48000 << 7.3 << 1000 << 0.0;
    QTest::newRow("stereo in large pieces") << 2 << 48000 << 95.0 << 65536 << 0.0;
    QTest::newRow("stereo at once") << 2 << 48000 << 7.3 << 0 << 0.0;
    QTest::newRow("stereo 44100") << 2 << 44100 << 31.7 << 4410 << 0.0;
    QTest::newRow("mono 44100") << 1 << 44100 << 3.05 << 777 << 0.0;
    QTest::newRow("three channels 22050") << 3 << 22050 << 2.5 << 4096 << 0.0;
    // About 29280 frames hold three blocks, with the starts 0, 4800 and 9600.
    QTest::newRow("a few blocks") << 2 << 48000 << 0.61 << 100 << 0.0;
    // 21600 frames are under half a second, so the meter must answer -100 like the whole-buffer
    // call.
    QTest::newRow("too short") << 2 << 48000 << 0.45 << 1000 << 0.0;
    // Long enough for the filters to decay into subnormal numbers.
    QTest::newRow("gaps of digital silence") << 2 << 48000 << 12.0 << 65536 << 6.0;
    QTest::newRow("gaps of digital silence, mono") << 1 << 44100 << 8.0 << 3000 << 4.5;
}

void TestLoudness::streamedEqualsWholeBuffer()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(int, piece);
    QFETCH(double, silence);
    std::vector<float> v = speechLike(channels, rate, seconds, 11);
    if (silence > 0) {
        // Every second of material followed by `silence` seconds of zeros.
        std::vector<float> gapped;
        for (size_t at = 0; at < v.size(); at += size_t(rate) * channels) {
            // The last stretch may be shorter than a second and still gets its silence.
            const size_t end = std::min(v.size(), at + size_t(rate) * channels);
            gapped.insert(gapped.end(), v.begin() + qsizetype(at), v.begin() + qsizetype(end));
            // The silence is cut to whole frames before it is multiplied by the channels; a part
            // of a frame would shift the channels after the gap.
            gapped.insert(gapped.end(), size_t(silence * rate) * channels, 0.0f);
        }
        v = std::move(gapped);
    }
    // Counted after the gaps went in, because they lengthen the buffer.
    const qint64 frames = qint64(v.size()) / channels;
    const double whole = loudness::integratedLufs(v.data(), frames, channels, rate);
    // The meter is told the full frame count in advance, and the pieces fed below add up to
    // exactly that.
    loudness::LoudnessMeter meter(frames, channels, rate);
    // A piece of 0 means one call with everything. For the other sizes std::min shortens the last
    // piece where needed.
    const qint64 step = piece > 0 ? piece : frames;
    for (qint64 at = 0; at < frames; at += step)
        meter.add(v.data() + at * channels, std::min(step, frames - at));
    const double streamed = meter.result();
    // A bytewise compare allows no rounding at all, so the meter has to do its sums in a way that
    // does not depend on the piece size.
    QVERIFY2(std::memcmp(&whole, &streamed, sizeof(double)) == 0,
             qPrintable(QString("%1 vs %2").arg(whole, 0, 'g', 17).arg(streamed, 0, 'g', 17)));
    // The 0.45 s and 0.61 s rows are exempt, the first because it reads -100. The others must have
    // measured real material.
    if (seconds > 1.0)
        QVERIFY(whole > -60.0);
}

void TestLoudness::rmsAndPeak_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<double>("rmsDb");
    QTest::addColumn<double>("peakDb");
    QTest::newRow("full-scale square") << "square 1" << 0.0 << 0.0;
    QTest::newRow("sine amplitude 1") << "sine 1" << -3.0103 << 0.0;
    // Amplitude 0.5 is -6.0206 dB, and the RMS of a sine lies 3.0103 dB under its peak: together
    // -9.0309.
    QTest::newRow("sine amplitude 0.5") << "sine 0.5" << -9.0309 << -6.0206;
    QTest::newRow("digital silence") << "square 0" << -120.0 << -120.0;
    // The floors differ: this square's RMS (equal to its peak) is under the
    // RMS floor, its peak above the peak floor.
    QTest::newRow("rms just under 1e-7") << "square 9.9e-8" << -120.0 << -140.0873;
    // Under its floor a level is reported as -120, which is higher than the -140 expected here.
    // The floor is thus a replacement value and not a clamp, and readings do not fall steadily as
    // a signal fades.
    QTest::newRow("rms 1e-7") << "square 1e-7" << -140.0 << -140.0;
    QTest::newRow("peak under 1e-8") << "square 9e-9" << -120.0 << -120.0;
}

void TestLoudness::rmsAndPeak()
{
    QFETCH(QString, signal);
    QFETCH(double, rmsDb);
    QFETCH(double, peakDb);
    const QStringList parts = signal.split(' ');
    const float amp = parts[1].toFloat();
    const int n = 48000;
    std::vector<float> v(static_cast<size_t>(n));
    // 1000 Hz at 48000 Hz repeats every 48 samples, so sample 12 lands on the crest and the buffer
    // holds 1000 whole cycles. The square changes sign with each sample, so its RMS equals its
    // peak.
    for (int i = 0; i < n; ++i)
        v[i] = parts[0] == "sine" ? amp * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / 48000))
                                  : (i % 2 ? -amp : amp);
    const double rms = level::rmsDb(level::sumOfSquares(v.data(), n), n);
    const double pk = level::peakDb(level::samplePeak(v.data(), n));
    QVERIFY2(std::fabs(rms - rmsDb) < 1e-3, qPrintable(QString("rms %1").arg(rms)));
    QVERIFY2(std::fabs(pk - peakDb) < 1e-3, qPrintable(QString("peak %1").arg(pk)));
}

void TestLoudness::partialSumsCoverEveryLength()
{
    // The vector loops run in groups; every length must count every sample,
    // the ones past the last full group included.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    // Lengths on either side of 16 and 32 leave different remainders, down to a single sample.
    for (qint64 n : {1, 7, 15, 16, 17, 31, 33, 1000, 100003}) {
        std::vector<float> v(static_cast<size_t>(n));
        for (float& s : v)
            s = u(rng) * 0.5f;
        // It is negative, so the peak must take absolute values, and larger than the 0.5 that
        // bounds the noise.
        v[static_cast<size_t>(n - 1)] = -0.9f; // the peak in the tail
        double sum = 0;
        for (float s : v)
            sum += double(s) * s;
        QCOMPARE(level::samplePeak(v.data(), n), 0.9f);
        // The bound is relative for large sums and absolute for sums below 1.
        QVERIFY(std::fabs(level::sumOfSquares(v.data(), n) - sum) < 1e-9 * std::max(1.0, sum));
    }
}

void TestLoudness::gainBake_data()
{
    QTest::addColumn<float>("peak");
    QTest::addColumn<float>("factor");
    QTest::addColumn<float>("expectedPeak");
    QTest::addColumn<bool>("clipped");
    // 0.6 * 2 = 1.2 is over the ceiling, so the samples stop there while the reported peak stays
    // at 1.2.
    QTest::newRow("x2 on 0.6: clipped at the ceiling") << 0.6f << 2.0f << level::kPeakCeiling << true;
    QTest::newRow("x0.5 on 0.95: never clipped") << 0.95f << 0.5f << 0.475f << false;
    QTest::newRow("x1.2 on 0.5: under the ceiling") << 0.5f << 1.2f << 0.6f << false;
    QTest::newRow("x1.5 on 0.5: on the edge stays") << 0.5f << 1.5f << 0.75f << false;
}

void TestLoudness::gainBake()
{
    QFETCH(float, peak);
    QFETCH(float, factor);
    QFETCH(float, expectedPeak);
    QFETCH(bool, clipped);
    std::vector<float> v(2000);
    // A period of 100 samples puts a crest on sample 25, so the buffer does reach `peak`.
    for (int i = 0; i < 2000; ++i)
        v[i] = peak * static_cast<float>(std::sin(2 * std::numbers::pi * i / 100.0));
    const auto orig = v;
    const auto r = level::applyGain(v.data(), 2000, factor);
    QCOMPARE(r.clipped, clipped);
    // The reported peak is the one before clipping; the next check looks at what was written to
    // the buffer.
    QVERIFY(std::fabs(r.peak - peak * factor) < 1e-5f);
    QVERIFY(std::fabs(level::samplePeak(v.data(), 2000) - expectedPeak) < 1e-5f);
    for (int i = 0; i < 2000; ++i) {
        // Where no clipping is expected the bounds of 10 leave each value as it is, the largest
        // being 0.75.
        const float want = std::clamp(orig[i] * factor, clipped ? -level::kPeakCeiling : -10.0f,
                                      clipped ? level::kPeakCeiling : 10.0f);
        QCOMPARE(v[i], want);
    }
    // A factor 5e-7 away from 1 counts as no gain; one 1e-5 away does not.
    QVERIFY(level::isUnityGain(1.0000005f));
    QVERIFY(!level::isUnityGain(1.00001f));
}

void TestLoudness::levelling_data()
{
    QTest::addColumn<double>("levelDb");
    QTest::addColumn<double>("targetDb");
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("factor");
    QTest::addColumn<float>("newGain");
    QTest::newRow("-26 to -20") << -26.0 << -20.0 << 1.0f << 1.99526f << 1.99526f;
    // +20 dB asks for a factor of 10, cut to 8. The new gain, 6 * 8 = 48, is cut to 8 as well.
    QTest::newRow("factor clamped to 8") << -40.0 << -20.0 << 6.0f << 8.0f << 8.0f;
    // -40 dB asks for 0.01, which is lifted to 0.05.
    QTest::newRow("factor clamped to 0.05") << 0.0 << -40.0 << 1.0f << 0.05f << 0.05f;
    // -20 dB gives a factor of 0.1, inside the limits, but 0.4 * 0.1 = 0.04 is under 0.05, so the
    // gain needs its own lower limit.
    QTest::newRow("gain clamped to 0.05") << -20.0 << -40.0 << 0.4f << 0.1f << 0.05f;
    // A target that is not a number must leave the gain alone, hence a factor of 1.
    QTest::newRow("target not a number") << -20.0 << qQNaN() << 2.0f << 1.0f << 2.0f;
}

void TestLoudness::levelling()
{
    QFETCH(double, levelDb);
    QFETCH(double, targetDb);
    QFETCH(float, gain);
    QFETCH(float, factor);
    QFETCH(float, newGain);
    const float f = level::levellingFactor(levelDb, targetDb);
    QVERIFY2(std::fabs(f - factor) < 1e-4f, qPrintable(QString("factor %1").arg(f)));
    // Takes the factor just computed and not the one in the table, so the two steps are checked as
    // a chain.
    QVERIFY(std::fabs(level::levelledGain(gain, f) - newGain) < 1e-4f);
}

QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
