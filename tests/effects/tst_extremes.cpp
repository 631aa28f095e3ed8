#include "DeNoiserEffect.h"
#include "TrackFxChain.h"

#include "SignalUtil.h"

#include <QHash>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

// Values far outside what any setting or signal should hold: NaN handed to
// a setter, and single huge but finite samples in the audio.
class TestExtremes : public QObject
{
    Q_OBJECT
private slots:
    void settersRefuseNaN_data();
    void settersRefuseNaN();
    void recoversFromHugeSample_data();
    void recoversFromHugeSample();
};

namespace {

constexpr int kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every effect of a track chain, then the spectral de-noiser, which is not
// part of it.
struct AllEffects
{
    TrackFxChain chain;
    DeNoiserEffect deNoiser;

    QList<MasterEffect*> list() const
    {
        QList<MasterEffect*> out = chain.effects();
        out << const_cast<DeNoiserEffect*>(&deNoiser);
        return out;
    }
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Speech-like material: a harmonic tone in phrases, with pauses of low noise.
std::vector<float> speech(double seconds, int channels)
{
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.005f);
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    double phase = 0;
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        phase += 2 * std::numbers::pi * (140 + 25 * std::sin(2 * std::numbers::pi * 2.5 * t)) / kRate;
        const double env = std::fmod(t, 2.0) < 1.0 ? 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t) : 0.0;
        double s = 0;
        for (int h = 1; h <= 8; ++h)
            s += std::sin(h * phase) / h;
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(f) * channels + c] = static_cast<float>(0.15 * env * s) + noise(rng);
    }
    return v;
}

} // namespace

void TestExtremes::settersRefuseNaN_data()
{
    QTest::addColumn<int>("effect");
    QTest::addColumn<QByteArray>("property");
    AllEffects all;
    const QList<MasterEffect*> effects = all.list();
    for (int i = 0; i < effects.size(); ++i) {
        const QMetaObject* mo = effects[i]->metaObject();
        for (int p = mo->propertyOffset(); p < mo->propertyCount(); ++p) {
            const QMetaProperty prop = mo->property(p);
            if (prop.isWritable() && prop.metaType().id() == QMetaType::Float)
                QTest::addRow("%s.%s", mo->className(), prop.name()) << i << QByteArray(prop.name());
        }
    }
}

// NaN leaves the value as it was and emits nothing. An infinity lands where
// a huge finite value of its sign lands when the range has an end on that
// side, and is refused like NaN when the range is open there.
void TestExtremes::settersRefuseNaN()
{
    QFETCH(int, effect);
    QFETCH(QByteArray, property);
    for (const float probe : {kNaN, kInf, -kInf}) {
        AllEffects all;
        MasterEffect* fx = all.list().at(effect);
        const QMetaProperty prop = fx->metaObject()->property(fx->metaObject()->indexOfProperty(property));
        const float before = prop.read(fx).toFloat();
        float expected = before;
        bool refused = true;
        if (!std::isnan(probe)) {
            const float huge = std::copysign(1e30f, probe);
            QVERIFY(prop.write(fx, huge));
            const float atHuge = prop.read(fx).toFloat();
            if (atHuge != huge) { // the range ends on this side
                expected = atHuge;
                refused = false;
            }
            QVERIFY(prop.write(fx, before));
        }
        QSignalSpy spy(fx, &MasterEffect::changed);
        prop.write(fx, probe);
        const float after = prop.read(fx).toFloat();
        QVERIFY2(sameBits(after, expected), qPrintable(QString("%1 gave %2, expected %3").arg(probe).arg(after).arg(expected)));
        if (refused)
            QCOMPARE(spy.count(), 0);
    }
}

void TestExtremes::recoversFromHugeSample_data()
{
    QTest::addColumn<int>("effect"); // index into AllEffects::list(), -1 for the whole chain
    QTest::addColumn<float>("spike");
    QTest::addColumn<double>("spikeAt"); // seconds
    QTest::addColumn<double>("within");  // seconds after the spike
    // Seconds a peak follower needs to come back from a peak of 1e20 and of
    // the largest float, by its release: a filter rings out, a level follower
    // falls back at its own pace. Not listed: back at once.
    const QHash<QByteArray, std::pair<double, double>> recovery = {
        {"HighPassFilter", {0.5, 0.5}},   {"NotchFilter", {4, 6}},       {"RNNoiseEffect", {3, 3}},
        {"ExpanderEffect", {3, 6}},       {"CompressorEffect", {6, 11}}, {"DeEsserEffect", {2, 4}},
        {"AutoDuckEffect", {28, 60}},     {"LimiterEffect", {3, 6}},     {"DeNoiserEffect", {1, 1}},
    };
    AllEffects all;
    const QList<MasterEffect*> effects = all.list();
    for (const float spike : {1e20f, std::numeric_limits<float>::max()}) {
        const bool top = spike > 1e30f;
        for (int i = 0; i < effects.size(); ++i) {
            const auto r = recovery.value(effects[i]->metaObject()->className(), {0.5, 0.5});
            QTest::addRow("%s %g", effects[i]->metaObject()->className(), double(spike))
                << i << spike << 1.0 << (top ? r.second : r.first);
        }
        QTest::addRow("chain %g", double(spike)) << -1 << spike << 1.0 << (top ? 12.0 : 8.0);
        // In the first frame the de-noiser seeds its noise estimate.
        QTest::addRow("DeNoiserEffect first frame %g", double(spike)) << int(effects.size() - 1) << spike << 0.01 << 7.0;
    }
}

// After the recovery time the output matches a run without the spike: sample
// for sample, or for the neural suppressor, whose recurrent state forgets
// slowly even a small disturbance, in level.
void TestExtremes::recoversFromHugeSample()
{
    QFETCH(int, effect);
    QFETCH(float, spike);
    QFETCH(double, spikeAt);
    QFETCH(double, within);
    constexpr int kChannels = 2;
    constexpr int kBlock = 512;
    const auto clean = speech(spikeAt + within + 0.5, kChannels);
    auto spiked = clean;
    spiked[static_cast<size_t>(spikeAt * kRate) * kChannels] = spike;

    bool neural = false;
    auto run = [&](std::vector<float>& buf) {
        AllEffects all;
        if (effect < 0) {
            for (MasterEffect* e : all.chain.effects())
                e->setEnabled(true);
            neural = true;
            const int frames = static_cast<int>(buf.size() / kChannels);
            for (int s = 0; s < frames; s += kBlock)
                all.chain.process(buf.data() + size_t(s) * kChannels, std::min(kBlock, frames - s), kChannels, kRate);
            return;
        }
        MasterEffect* fx = all.list().at(effect);
        fx->setEnabled(true);
        neural = fx == all.chain.deNoiser;
        if (fx != all.chain.autoDuck) {
            sig::run(*fx, buf, kChannels, kRate, kBlock);
            return;
        }
        // The signal keys the duck of a steady one, which comes out.
        const int frames = static_cast<int>(buf.size() / kChannels);
        std::vector<float> target = sig::square(0.25f, frames, kChannels);
        for (int s = 0; s < frames; s += kBlock) {
            const int n = std::min(kBlock, frames - s);
            all.chain.autoDuck->analyzeKey(buf.data() + size_t(s) * kChannels, n, kChannels, kRate);
            all.chain.autoDuck->applyDuck(target.data() + size_t(s) * kChannels, n, kChannels, kRate);
        }
        buf = target;
    };
    auto ref = clean;
    run(ref);
    auto out = spiked;
    run(out);

    const int frames = static_cast<int>(out.size() / kChannels);
    const int from = static_cast<int>((spikeAt + within) * kRate);
    const int spikeFrame = static_cast<int>(spikeAt * kRate);
    double worst = 0.0, refPower = 0.0, outPower = 0.0;
    int lastBad = -1;
    for (int f = spikeFrame + 1; f < frames; ++f)
        for (int c = 0; c < kChannels; ++c) {
            const size_t i = static_cast<size_t>(f) * kChannels + c;
            const double d = std::isfinite(out[i]) ? std::fabs(double(out[i]) - ref[i]) : 1e9;
            if (d > 1e-3)
                lastBad = f;
            if (f >= from) {
                worst = std::max(worst, d);
                refPower += double(ref[i]) * ref[i];
                outPower += double(out[i]) * out[i];
            }
        }
    qDebug() << "recovered after" << (lastBad < 0 ? 0.0 : double(lastBad - spikeFrame) / kRate) << "s";
    if (neural) {
        const double db = std::isfinite(outPower) ? 10.0 * std::log10(outPower / refPower) : 1e9;
        QVERIFY2(std::fabs(db) < 0.5, qPrintable(QString("level off by %1 dB %2 s after the spike").arg(db).arg(within)));
    } else {
        QVERIFY2(worst < 1e-3, qPrintable(QString("differs by %1 %2 s after the spike").arg(worst).arg(within)));
    }
}

QTEST_GUILESS_MAIN(TestExtremes)
#include "tst_extremes.moc"
