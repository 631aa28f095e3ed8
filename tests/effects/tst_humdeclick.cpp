/*
 * Builds signals whose hum or clicks are known in advance and checks what the hum detector and the
 * click repairer make of them. The hum cases mix sine tones into an interleaved buffer, pass it on
 * with a time range and expect one exact candidate frequency. The click cases keep one copy from
 * before the damage and another from before the repair, so that rebuilt samples are held against
 * the first and untouched ones against the second. Each repair takes its settings from
 * settingsFor, since the longest click length follows from the sample rate.
 */
#include "DeClicker.h"
#include "HumDetector.h"

#include <QTest>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;

// Tones per channel over consecutive stretches: {channel, from second, to
// second, frequency, amplitude}.
struct Tone
{
    int channel;
    double from, to, freq, amp;
};

// Overlapping tones add up, and stretches without a tone stay zero. The phase counts from frame 0
// of the buffer, not from the tone's own start.
std::vector<float> tones(int channels, double seconds, const std::vector<Tone>& list)
{
    const qint64 frames = static_cast<qint64>(seconds * kRate);
    std::vector<float> v(static_cast<size_t>(frames * channels), 0.0f);
    // The end is cut to the buffer, so a tone may be given past the last second. Its channel must
    // be below `channels` and its start not negative, because both go into the index as they
    // stand.
    for (const Tone& t : list)
        for (qint64 f = qint64(t.from * kRate); f < std::min(frames, qint64(t.to * kRate)); ++f)
            v[static_cast<size_t>(f * channels + t.channel)] += float(t.amp * std::sin(2 * std::numbers::pi * t.freq * f / kRate));
    return v;
}

} // namespace

// Lets a test table hold a whole tone list in one column. The macro has to stand at global scope,
// after Tone is complete.
Q_DECLARE_METATYPE(std::vector<Tone>)

class TestHumDeClick : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs each private slot as a test and takes a slot with the _data suffix as the table
    // for the slot of the same name, so a pair must be renamed together.
    void goertzelIsTheDftBin();
    void hum_data();
    void hum();

    void settings_data();
    void settings();
    void clicks_data();
    void clicks();
    void spikeOnARampIsRebuiltOnTheRamp();
    void shortRegionsAreNotScanned_data();
    void shortRegionsAreNotScanned();
    void progressLeavesTheRepairsAlone_data();
    void progressLeavesTheRepairsAlone();
};

void TestHumDeClick::goertzelIsTheDftBin()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(2 * 1000);
    for (float& s : x)
        s = u(rng);
    // Channel 1 of a stereo buffer, bin nearest 480 Hz at 8 kHz over 1000
    // samples: bin 60.
    std::complex<double> acc = 0;
    for (int i = 0; i < 1000; ++i)
        acc += double(x[2 * i + 1]) * std::polar(1.0, -2 * std::numbers::pi * 60 * i / 1000.0);
    // The pointer starts on channel 1 and the stride of 2 skips channel 0, which holds different
    // noise.
    const double p = hum::goertzelPower(x.data() + 1, 1000, 2, 480.0, 8000.0);
    // std::norm is the squared magnitude, so the power is expected without scaling by the length.
    // The error bound is relative because the power in a noise bin depends on the draw.
    QVERIFY(std::fabs(p - std::norm(acc)) < 1e-6 * std::norm(acc));
}

void TestHumDeClick::hum_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<std::vector<Tone>>("signal");
    QTest::addColumn<double>("startSec");
    QTest::addColumn<double>("endSec");
    QTest::addColumn<double>("expected");
    // Bins lie 0.5 Hz apart over two seconds; the first candidate in the
    // strongest one wins.
    QTest::newRow("60 Hz") << 1 << 3.0 << std::vector<Tone>{{0, 0, 3, 60, 0.1}} << 0.0 << 3.0 << 59.8;
    QTest::newRow("50 Hz") << 2 << 3.0 << std::vector<Tone>{{0, 0, 3, 50, 0.1}} << 0.0 << 3.0 << 49.8;
    // 51 Hz is bin 102, and 50.8 / 0.5 = 101.6 is nearest to it. In the same way 49.8 gives 99.6,
    // so bin 100, and 59.8 gives 119.6, so bin 120.
    QTest::newRow("51 Hz") << 1 << 2.0 << std::vector<Tone>{{0, 0, 2, 51, 0.1}} << 0.0 << 2.0 << 50.8;
    QTest::newRow("60 Hz over weaker 50 Hz") << 1 << 2.0
        << std::vector<Tone>{{0, 0, 2, 60, 0.1}, {0, 0, 2, 50, 0.05}} << 0.0 << 2.0 << 59.8;
    // With nothing to measure the answer is 50 Hz. The short, reversed and not-a-number ranges
    // expect it too, over a 60 Hz tone, so that a real detection there would show as 59.8.
    QTest::newRow("silence") << 1 << 2.0 << std::vector<Tone>{} << 0.0 << 2.0 << 50.0;
    // 0.005 s at 48000 Hz is 240 frames.
    QTest::newRow("range under 256 frames") << 1 << 2.0 << std::vector<Tone>{{0, 0, 2, 60, 0.1}} << 1.0 << 1.005 << 50.0;
    QTest::newRow("range ends before it starts") << 1 << 2.0 << std::vector<Tone>{{0, 0, 2, 60, 0.1}} << 1.5 << 0.5 << 50.0;
    // The 50 Hz tone is five times as strong and lasts four times as long, so a window over the
    // whole range would favour it.
    QTest::newRow("ten seconds: the first two count") << 1 << 10.0
        << std::vector<Tone>{{0, 0, 2, 60, 0.1}, {0, 2, 10, 50, 0.5}} << 0.0 << 10.0 << 59.8;
    QTest::newRow("from the range start") << 1 << 4.0
        << std::vector<Tone>{{0, 0, 1, 50, 0.5}, {0, 1, 4, 60, 0.1}} << 1.0 << 4.0 << 59.8;
    // Channel 1 is nine times as loud at 50 Hz, so mixing the channels would turn the answer to
    // 49.8.
    QTest::newRow("channel 0 only") << 2 << 2.0
        << std::vector<Tone>{{0, 0, 2, 60, 0.1}, {1, 0, 2, 50, 0.9}} << 0.0 << 2.0 << 59.8;
    QTest::newRow("range past the end is clamped") << 1 << 2.0 << std::vector<Tone>{{0, 0, 2, 60, 0.1}} << -1.0 << 99.0 << 59.8;
    QTest::newRow("times not numbers") << 1 << 2.0 << std::vector<Tone>{{0, 0, 2, 60, 0.1}} << qQNaN() << qQNaN() << 50.0;
}

void TestHumDeClick::hum()
{
    QFETCH(int, channels);
    QFETCH(double, seconds);
    QFETCH(std::vector<Tone>, signal);
    QFETCH(double, startSec);
    QFETCH(double, endSec);
    QFETCH(double, expected);
    const auto v = tones(channels, seconds, signal);
    const double got = hum::detectHumFrequency(v.data(), qint64(v.size()) / channels, channels, kRate, startSec, endSec);
    // A bound this tight asks for the very candidate in the table, not merely a frequency in the
    // same bin.
    QVERIFY2(std::fabs(got - expected) < 1e-9, qPrintable(QString("got %1 Hz").arg(got, 0, 'g', 12)));
}

void TestHumDeClick::settings_data()
{
    QTest::addColumn<double>("sensitivity");
    QTest::addColumn<int>("rate");
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("maxLen");
    QTest::newRow("low") << 0.2 << 48000 << 5.8f << 96;
    QTest::newRow("high, 44.1 kHz") << 0.8 << 44100 << 3.7f << 88;
    // Sensitivity is held to 0..1, so 3.0 counts as 1: 6.5 - 3.5 = 3.0.
    QTest::newRow("above 1") << 3.0 << 48000 << 3.0f << 96;
    QTest::newRow("below 0") << -1.0 << 48000 << 6.5f << 96;
    // NaN compares false with both limits, so a plain clamp would hand it on. The expected factor
    // is that of sensitivity 0.
    QTest::newRow("not a number") << qQNaN() << 48000 << 6.5f << 96;
    // 2 ms at 1000 Hz is 2 frames, which the lower bound lifts to 8.
    QTest::newRow("low rate: at least 8") << 0.5 << 1000 << 4.75f << 8;
}

void TestHumDeClick::settings()
{
    QFETCH(double, sensitivity);
    QFETCH(int, rate);
    QFETCH(float, factor);
    QFETCH(int, maxLen);
    const auto s = declick::settingsFor(-30.0f, sensitivity, rate);
    QVERIFY(std::fabs(s.factor - factor) < 1e-5f);
    QCOMPARE(s.maxLen, maxLen);
    // -30 dB as an amplitude is 10^(-30/20) = 0.0316228, whatever the sensitivity and rate.
    QVERIFY(std::fabs(s.threshold - 0.0316228f) < 1e-6f);
}

void TestHumDeClick::clicks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("expected");
    QTest::newRow("single spike") << "spike" << 1 << 1;
    QTest::newRow("spike in the right channel") << "spike right" << 2 << 1;
    QTest::newRow("burst") << "burst" << 1 << 1;
    QTest::newRow("two spikes") << "two spikes" << 1 << 2;
    // A step jumps once and does not come back, so it belongs to the material.
    QTest::newRow("step") << "step" << 1 << 0;
    // The jumps of about 0.02 into and out of this spike stay below the threshold of 0.0316.
    QTest::newRow("under the threshold") << "small spike" << 1 << 0;
}

void TestHumDeClick::clicks()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    QFETCH(int, expected);
    const qint64 frames = 4000;
    // A quiet low tone as the material, so that the mean step is real.
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f * channels + c)] = 0.01f * float(std::sin(2 * std::numbers::pi * 100.0 * f / kRate));
    // `clean` is the tone before the damage; `before` further down is the buffer after the damage
    // and before the repair.
    const auto clean = v;
    const int ch = kind == "spike right" ? 1 : 0;
    auto at = [&](qint64 f) -> float& { return v[static_cast<size_t>(f * channels + ch)]; };
    if (kind.startsWith("spike") || kind == "two spikes")
        at(1000) += 0.5f;
    if (kind == "two spikes")
        at(3000) -= 0.4f;
    if (kind == "small spike")
        at(1000) += 0.02f;
    // Five neighbouring samples with changing signs must come out as one click, not as five.
    if (kind == "burst") {
        const float b[] = {0.3f, -0.5f, 0.6f, -0.2f, 0.4f};
        for (int i = 0; i < 5; ++i)
            at(2000 + i) += b[i];
    }
    if (kind == "step")
        for (qint64 f = 2000; f < frames; ++f)
            at(f) += 0.5f;
    const auto before = v;

    std::vector<declick::Click> found;
    const int n = declick::repairClicks(v.data(), frames, channels, declick::settingsFor(-30.0f, 0.5, kRate), &found);
    QCOMPARE(n, expected);
    QCOMPARE(int(found.size()), expected);
    if (expected == 0) {
        // Without a click the buffer must come back unchanged, and the vector compare allows no
        // rounding.
        QVERIFY(v == before);
        return;
    }
    for (const auto& c : found)
        QCOMPARE(c.channel, ch);
    // `end` is one past the last rebuilt frame: 1000 - 2 = 998 up to 1000 + 3 = 1003, hence 1004.
    if (kind.startsWith("spike")) {
        // Rebuilt from two samples before the spike to three after it.
        QCOMPARE(found[0], (declick::Click{ch, 998, 1004}));
    }
    // The repaired material is back near the clean tone everywhere, and
    // untouched outside the repairs and in the other channel.
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const size_t i = static_cast<size_t>(f * channels + c);
            bool inside = false;
            for (const auto& k : found)
                inside |= c == k.channel && f >= k.first && f < k.end;
            if (inside)
                QVERIFY2(std::fabs(v[i] - clean[i]) < 2e-3f, qPrintable(QString("frame %1: %2").arg(f).arg(v[i])));
            else
                QCOMPARE(v[i], before[i]);
        }
}

void TestHumDeClick::spikeOnARampIsRebuiltOnTheRamp()
{
    // Tangents taken from a straight line make the Hermite segment that line.
    std::vector<float> v(1000);
    for (int i = 0; i < 1000; ++i)
        v[i] = -0.2f + 0.0004f * float(i);
    const auto ramp = v;
    // The ramp climbs 0.0004 a sample, far below the threshold, so the spike is the one thing to
    // repair.
    v[500] += 0.5f;
    QCOMPARE(declick::repairClicks(v.data(), 1000, 1, declick::settingsFor(-30.0f, 0.5, kRate)), 1);
    for (int i = 0; i < 1000; ++i)
        QVERIFY2(std::fabs(v[i] - ramp[i]) < 1e-6f, qPrintable(QString("sample %1").arg(i)));
}

void TestHumDeClick::shortRegionsAreNotScanned_data()
{
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("expected");
    // At 48000 Hz maxLen + 8 is 96 + 8 = 104, so the fixed floor of 128 frames decides. At 96000
    // Hz it is 200 and decides itself.
    QTest::newRow("127 frames") << qint64(127) << 48000 << 0;
    QTest::newRow("128 frames") << qint64(128) << 48000 << 1;
    // maxLen 192 at 96 kHz: a region of maxLen + 8 frames is not scanned.
    QTest::newRow("maxLen + 8") << qint64(200) << 96000 << 0;
    QTest::newRow("maxLen + 9") << qint64(201) << 96000 << 1;
}

void TestHumDeClick::shortRegionsAreNotScanned()
{
    QFETCH(qint64, frames);
    QFETCH(int, rate);
    QFETCH(int, expected);
    // The spike at the first position the scan looks at.
    std::vector<float> v(static_cast<size_t>(frames), 0.0f);
    v[4] = 0.5f;
    QCOMPARE(declick::repairClicks(v.data(), frames, 1, declick::settingsFor(-30.0f, 0.5, rate)), expected);
    // The spike must still stand exactly when nothing was repaired, which ties the returned count
    // to the buffer.
    QCOMPARE(v[4] == 0.5f, expected == 0);
    QCOMPARE(declick::repairClicks(nullptr, frames, 1, declick::settingsFor(-30.0f, 0.5, rate)), 0);
    QCOMPARE(declick::repairClicks(v.data(), frames, 0, declick::settingsFor(-30.0f, 0.5, rate)), 0);
}

// The scan told of its progress repairs what it repairs untold, to the
// bit, and tells a rising share up to 1, many times over a long region.
void TestHumDeClick::progressLeavesTheRepairsAlone_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1;
    QTest::newRow("stereo") << 2;
}

void TestHumDeClick::progressLeavesTheRepairsAlone()
{
    QFETCH(int, channels);
    const qint64 frames = 60 * kRate;
    std::mt19937 rng(7);
    // Noise within 0.01 either way steps by at most 0.02, under the threshold of 0.0316, so it
    // cannot count as a click.
    std::uniform_real_distribution<float> u(-0.01f, 0.01f);
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (float& x : v)
        x = u(rng);
    // A click every 0.7 s, on a channel of its own; one near the end.
    for (qint64 f = 1000, c = 0; f < frames - 200; f += kRate * 7 / 10, ++c)
        v[static_cast<size_t>(f * channels + c % channels)] += 0.5f;
    v[static_cast<size_t>((frames - 150) * channels)] -= 0.5f;
    // Both runs need the same damaged input, so the copy is taken before either repair.
    auto untold = v;
    const auto settings = declick::settingsFor(-30.0f, 0.8, kRate);
    std::vector<declick::Click> expected, found;
    const int n = declick::repairClicks(untold.data(), frames, channels, settings, &expected);
    // A click every 33600 frames from frame 1000 makes 86 over the 2880000 frames, and the one
    // near the end makes 87.
    QVERIFY(n > 80);
    std::vector<double> told;
    QCOMPARE(declick::repairClicks(v.data(), frames, channels, settings, &found,
                                   [&](double f) { told.push_back(f); }),
             n);
    QVERIFY(found == expected);
    QVERIFY(v == untold);
    QVERIFY(told.size() > size_t(20 * channels));
    // The share must not start again from zero for the second channel; equal neighbours are
    // allowed.
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    QVERIFY(told.front() > 0.0);
    QCOMPARE(told.back(), 1.0);
}

QTEST_GUILESS_MAIN(TestHumDeClick)
#include "tst_humdeclick.moc"
