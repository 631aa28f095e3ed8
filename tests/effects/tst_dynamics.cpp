/*
 * Measures the dynamics effects from outside, through their output, meters and properties, without
 * looking at their internal state. Effects are built from a class name and a line of settings, so
 * one test body can serve several classes. Known signals are run through them, and the applied
 * gain is compared with the static curve, the time constants or the ceiling that the settings call
 * for. Further tests cover the clamping of setters, change signals, and channels beyond the first
 * two.
 */
#include "SignalUtil.h"

#include "AutoGainEffect.h"
#include "CompressorEffect.h"
#include "DeEsserEffect.h"
#include "ExpanderEffect.h"
#include "LimiterEffect.h"
#include "NoiseGateEffect.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <random>

namespace {

// Frame counts below are derived from this rate: kRate / 4 is a quarter of a second, 12000 frames.
constexpr int kRate = 48000;

// Builds an effect from a class name and "property=value" settings.
std::unique_ptr<MasterEffect> make(const QString& cls, const QString& settings)
{
    // The last branch takes any name not listed, so "deesser" and a misspelled class both give a
    // de-esser.
    std::unique_ptr<MasterEffect> e;
    if (cls == "compressor") e = std::make_unique<CompressorEffect>();
    else if (cls == "expander") e = std::make_unique<ExpanderEffect>();
    else if (cls == "gate") e = std::make_unique<NoiseGateEffect>();
    else if (cls == "limiter") e = std::make_unique<LimiterEffect>();
    else if (cls == "autogain") e = std::make_unique<AutoGainEffect>();
    else e = std::make_unique<DeEsserEffect>();
    for (const QString& kv : settings.split(' ', Qt::SkipEmptyParts)) {
        // Each setting needs an equals sign, since p[1] is read without a check. Settings are
        // separated by spaces, so none may stand around the sign.
        const QStringList p = kv.split('=');
        const QByteArray name = p[0].toLatin1();
        const bool ok = p[1] == "true" || p[1] == "false" ? e->setProperty(name, p[1] == "true")
                                                          : e->setProperty(name, p[1].toFloat());
        // Stops a debug build on a property the effect does not declare. Without asserts the
        // variable would be unused, hence the next line.
        Q_ASSERT(ok);
        Q_UNUSED(ok);
    }
    return e;
}

// Per-frame gain of channel 0 for a constant positive input level sequence.
std::vector<double> gainTrace(MasterEffect& e, const std::vector<float>& levels)
{
    std::vector<float> buf(levels.size() * 2);
    for (size_t i = 0; i < levels.size(); ++i)
        buf[2 * i] = buf[2 * i + 1] = levels[i];
    sig::run(e, buf, 2, kRate);
    std::vector<double> g(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        g[i] = buf[2 * i] / levels[i];
    return g;
}

// First frame from `from` on where `v` crosses `target` (either direction).
int crossing(const std::vector<double>& v, int from, double target)
{
    // The direction follows from the first value. With {0.2, 0.4, 0.7}, start 0 and target 0.5 the
    // search is for a rise and returns 2. The result counts from the starting frame, and -1 means
    // the target was never reached.
    const bool rising = v[from] < target;
    for (int i = from; i < static_cast<int>(v.size()); ++i)
        if (rising ? v[i] >= target : v[i] <= target)
            return i - from;
    return -1;
}

} // namespace

class TestDynamics : public QObject
{
    Q_OBJECT
private slots:
    void staticCurve_data();
    void staticCurve();
    void timeConstants_data();
    void timeConstants();
    void gateHoldsThenCloses();
    void limiterCeiling_data();
    void limiterCeiling();
    void deEsserDetectsTheBand();
    void meters();
    void setterClamps_data();
    void setterClamps();
    void limiterNotifiesOnlyOnChange();
    void extraChannelsUntouched_data();
    void extraChannelsUntouched();
};

// Input and expected output level once the effect has settled. Time constants differ, so each row
// says how long to run; the automatic gain is slow and gets 12 s.
void TestDynamics::staticCurve_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<double>("inDb");
    QTest::addColumn<double>("outDb");
    QTest::addColumn<double>("seconds");

    // Auto make-up at −20 dB, 4:1 is +7.5 dB.
    QTest::newRow("comp below") << "compressor" << "" << -40.0 << -32.5 << 2.0;
    QTest::newRow("comp at threshold") << "compressor" << "" << -20.0 << -12.5 << 2.0;
    // 12 dB over the threshold become 3 dB at 4:1, which gives -17 dB, and the make-up of 7.5 dB
    // lifts that to -9.5 dB.
    QTest::newRow("comp above") << "compressor" << "" << -8.0 << -9.5 << 2.0;
    QTest::newRow("comp full scale") << "compressor" << "" << 0.0 << -7.5 << 2.0;
    // 20 dB over the threshold become 10 at 2:1, so -20 dB, plus 3 dB of manual make-up.
    QTest::newRow("comp manual makeup") << "compressor" << "autoMakeup=false makeupDb=3 ratio=2 thresholdDb=-30" << -10.0 << -17.0 << 2.0;
    QTest::newRow("comp ratio 1") << "compressor" << "ratio=1" << -6.0 << -6.0 << 1.0;
    QTest::newRow("exp above") << "expander" << "" << -30.0 << -30.0 << 1.0;
    // The expander lowers the signal by (1 - 1/ratio) times its distance below the threshold of
    // -40 dB: 20 dB below at 2:1 takes off 10 dB, and 10 dB below at 4:1 takes off 7.5 dB. This is
    // not the more common law that multiplies by ratio - 1.
    QTest::newRow("exp 2:1 below") << "expander" << "" << -60.0 << -70.0 << 2.0;
    QTest::newRow("exp 4:1 below") << "expander" << "ratio=4" << -50.0 << -57.5 << 2.0;
    QTest::newRow("exp ratio 1") << "expander" << "ratio=1" << -60.0 << -60.0 << 1.0;
    QTest::newRow("gate open") << "gate" << "" << -30.0 << -30.0 << 1.0;
    // A closed gate lowers the signal by its range instead of muting it: -50 dB less 80 dB is -130
    // dB, and with a range of 20 dB it is -70 dB.
    QTest::newRow("gate closed") << "gate" << "" << -50.0 << -130.0 << 3.0;
    QTest::newRow("gate range") << "gate" << "rangeDb=-20" << -50.0 << -70.0 << 2.0;
    QTest::newRow("limiter over") << "limiter" << "thresholdDb=-6" << 0.0 << -6.0 << 1.0;
    QTest::newRow("limiter under") << "limiter" << "thresholdDb=-6" << -12.0 << -12.0 << 1.0;
    QTest::newRow("autogain to target") << "autogain" << "" << -24.0 << -18.0 << 12.0;
    // Needs exactly 12 dB to reach the target of -18 dB. In the next row 22 dB would be needed,
    // but the cap of 6 dB stops the output at -34 dB.
    QTest::newRow("autogain max gain") << "autogain" << "" << -30.0 << -18.0 << 12.0;
    QTest::newRow("autogain capped") << "autogain" << "maxGainDb=6" << -40.0 << -34.0 << 12.0;
    QTest::newRow("autogain lowers") << "autogain" << "targetDb=-20" << -6.0 << -20.0 << 12.0;
}

void TestDynamics::staticCurve()
{
    QFETCH(QString, cls);
    QFETCH(QString, settings);
    QFETCH(double, inDb);
    QFETCH(double, outDb);
    QFETCH(double, seconds);
    auto e = make(cls, settings);
    const int frames = static_cast<int>(seconds * kRate);
    // A square wave has the same magnitude at every sample, so a level detector settles on one
    // value without ripple and the curve can be read off exactly.
    auto buf = sig::square(static_cast<float>(std::pow(10.0, inDb / 20.0)), frames, 2);
    sig::run(*e, buf, 2, kRate);
    for (int ch : {0, 1}) {
        // Only the last quarter of a second is measured, after attack and release have run out.
        // Both channels must show the same gain.
        const double got = sig::toDb(sig::peak(buf, 2, ch, frames - kRate / 4, frames));
        QVERIFY2(std::fabs(got - outDb) < 0.05, qPrintable(QString("ch%1: %2 dB, expected %3 dB").arg(ch).arg(got).arg(outDb)));
    }
}

void TestDynamics::timeConstants_data()
{
    // Each case recovers the detector envelope (or the gate gain) from the
    // applied gain of a DC step and measures its time constant.
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("phase"); // "attack" or "release"
    QTest::addColumn<double>("ms");
    QTest::newRow("comp attack 10") << "compressor" << "autoMakeup=false thresholdDb=-40" << "attack" << 10.0;
    QTest::newRow("comp attack 2") << "compressor" << "autoMakeup=false thresholdDb=-40 attackMs=2" << "attack" << 2.0;
    QTest::newRow("comp release 100") << "compressor" << "autoMakeup=false thresholdDb=-40" << "release" << 100.0;
    QTest::newRow("comp release 250") << "compressor" << "autoMakeup=false thresholdDb=-40 releaseMs=250" << "release" << 250.0;
    QTest::newRow("exp attack 5") << "expander" << "thresholdDb=0" << "attack" << 5.0;
    QTest::newRow("exp release 50") << "expander" << "thresholdDb=0" << "release" << 50.0;
    QTest::newRow("gate attack 1") << "gate" << "holdMs=0" << "attack" << 1.0;
    QTest::newRow("gate attack 20") << "gate" << "holdMs=0 attackMs=20" << "attack" << 20.0;
    QTest::newRow("gate release 50") << "gate" << "holdMs=0" << "release" << 50.0;
    QTest::newRow("limiter release 50") << "limiter" << "thresholdDb=-12" << "release" << 50.0;
}

// Sends in a step and finds the frame at which the detector has covered 63 % of the way, which is
// one time constant. The gain itself does not move exponentially in most of these effects, so it
// is first turned back into the detector level through the known gain law.
void TestDynamics::timeConstants()
{
    QFETCH(QString, cls);
    QFETCH(QString, settings);
    QFETCH(QString, phase);
    QFETCH(double, ms);
    auto e = make(cls, settings);
    // Half a second before the step lets the effect settle at the first level, so that the
    // measured curve really begins at "start".
    const int settle = kRate / 2;
    const int n = 2 * kRate;
    const bool attack = phase == "attack";
    // Levels before and after the step; the gate's quiet level sits below its
    // threshold and the others' stay where the gain law is known.
    float lo = 0.02f, hi = 0.5f;
    if (cls == "gate")
        lo = 1e-4f;
    if (cls == "expander")
        lo = 0.05f;
    // Both levels lie above the threshold of -12 dB, so the limiter is reducing throughout and its
    // gain shows the envelope at any moment.
    if (cls == "limiter")
        lo = 0.5f, hi = 1.0f;
    std::vector<float> levels(n);
    for (int i = 0; i < n; ++i)
        levels[i] = (i < settle) == attack ? lo : hi;
    const auto g = gainTrace(*e, levels);

    // Quantity whose exponential approach is measured, with its start and goal.
    std::vector<double> q(n);
    double start = 0, goal = 0;
    if (cls == "compressor") {
        // -40 dB as a factor and 1 - 1/4 for the default ratio. The gain is (envelope / thr) to
        // the power -0.75, and the loop inverts that: a gain of 1/8 gives 0.01 * 16 = 0.16.
        const double thr = 0.01, expo = 0.75;
        for (int i = 0; i < n; ++i)
            q[i] = thr * std::pow(g[i], -1.0 / expo);
        start = attack ? lo : hi;
        goal = attack ? hi : lo;
    } else if (cls == "expander") {
        for (int i = 0; i < n; ++i)
            q[i] = g[i] * g[i];
        start = attack ? lo : hi;
        goal = attack ? hi : lo;
    } else if (cls == "limiter") {
        const double thr = std::pow(10.0, -12.0 / 20.0);
        for (int i = 0; i < n; ++i)
            q[i] = thr / g[i];
        start = hi;
        goal = lo;
    } else {
        // The gate smooths its gain directly, so no conversion is needed. It moves between 1 and
        // 1e-4, the default range of -80 dB.
        q = g;
        start = attack ? 1e-4 : 1.0;
        goal = attack ? 1.0 : 1e-4;
    }
    // For the compressor's attack from 0.02 to 0.5 this is 0.5 - 0.48 / e, about 0.323.
    const double target = goal + (start - goal) / std::exp(1.0);
    const int k = crossing(q, settle, target);
    // Rejects both -1, when the target was never reached, and 0, when the gain jumped there at
    // once.
    QVERIFY(k > 0);
    const double expected = ms * kRate / 1000.0;
    // Allows two frames plus one percent: 10 ms are 480 frames, give or take about 7.
    QVERIFY2(std::fabs(k - expected) <= 2 + 0.01 * expected, qPrintable(QString("%1 frames, expected %2").arg(k).arg(expected)));
}

void TestDynamics::gateHoldsThenCloses()
{
    NoiseGateEffect gate; // hold 50 ms, release 50 ms, range −80 dB
    std::vector<float> levels(kRate, 1e-4f);
    // A quarter of a second at full level opens the gate. The rest is at -80 dB, far below its
    // threshold.
    std::fill(levels.begin(), levels.begin() + kRate / 4, 0.5f);
    const auto g = gainTrace(gate, levels);
    const int hold = static_cast<int>(0.050 * kRate);
    const int quiet = kRate / 4;
    // The gain must stay at 1 for all 2400 frames of the hold, not just on average; the release
    // may begin only after that.
    for (int i = quiet; i < quiet + hold; ++i)
        QVERIFY2(std::fabs(g[i] - 1.0) < 1e-6, qPrintable(QString("frame %1 gain %2").arg(i - quiet).arg(g[i])));
    QVERIFY(g[quiet + hold + 10] < 1.0);
    // 33600 frames remain after the hold, fourteen release times of 50 ms. The rest of the
    // exponential is then below 1e-6, which is just within the tolerance.
    QVERIFY(std::fabs(g.back() - 1e-4) < 1e-6);

    // A hold far longer than the counter's range still holds the gate open.
    NoiseGateEffect longHold;
    // 1e8 ms are 4.8e9 frames at 48 kHz, more than a 32-bit counter can hold. If the value wrapped
    // around, the gate would close early.
    longHold.setHoldMs(1e8f);
    const auto lg = gainTrace(longHold, levels);
    QVERIFY2(std::fabs(lg.back() - 1.0) < 1e-6, qPrintable(QString::number(lg.back())));
}

void TestDynamics::limiterCeiling_data()
{
    QTest::addColumn<double>("thresholdDb");
    QTest::addColumn<QString>("signal");
    // The threshold of 3 dB lies above full scale and tests that the output is still held to 1.0.
    for (double t : {-1.0, -6.0, 0.0, 3.0})
        for (const char* s : {"step", "loud-sine", "noise"})
            QTest::newRow(qPrintable(QString("%1 dB %2").arg(t).arg(s))) << t << QString(s);
}

void TestDynamics::limiterCeiling()
{
    QFETCH(double, thresholdDb);
    QFETCH(QString, signal);
    LimiterEffect lim;
    lim.setThresholdDb(thresholdDb);
    const int frames = kRate;
    std::vector<float> buf(2 * frames, 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    for (int f = 0; f < frames; ++f) {
        float v = 0;
        // A jump from silence to full scale with nothing to announce it. The very first loud
        // sample must already be held down, as the peak is taken over the whole buffer.
        if (signal == "step")
            v = f < 1000 ? 0.0f : 1.0f;
        else if (signal == "loud-sine")
            v = 4.0f * std::sin(2 * std::numbers::pi * 997 * f / kRate);
        else
            v = d(rng);
        buf[2 * f] = v;
        // The negated right channel makes sure that negative peaks are limited as well. Noise gets
        // independent values, so either channel may be the louder one.
        buf[2 * f + 1] = signal == "noise" ? d(rng) : -v;
    }
    sig::run(lim, buf, 2, kRate, 1000);
    // The small factor in the check below only allows for rounding to float.
    const double ceiling = std::min(std::pow(10.0, thresholdDb / 20.0), 1.0);
    for (int ch : {0, 1})
        QVERIFY2(sig::peak(buf, 2, ch, 0, frames) <= ceiling * (1 + 1e-6),
                 qPrintable(QString("peak %1 over %2").arg(sig::peak(buf, 2, ch, 0, frames)).arg(ceiling)));
    // The step reaches exactly 1.0, so at thresholds of 0 and 3 dB there is nothing to reduce and
    // the meter is not checked. The other two signals exceed 1.0 and are reduced at any threshold.
    if (thresholdDb < 0 || signal != "step")
        QVERIFY(lim.gainReduction() < 0.0f);
}

void TestDynamics::deEsserDetectsTheBand()
{
    struct Case { double freq; bool reduced; };
    // Equal amplitude at both frequencies, so only the place in the spectrum decides whether there
    // is a reduction.
    for (const Case& c : {Case{6000, true}, Case{300, false}}) {
        DeEsserEffect d; // 6 kHz, −20 dB threshold
        auto buf = sig::sine(c.freq, kRate, kRate, 2, 0.5f);
        sig::run(d, buf, 2, kRate);
        // The tone is measured over the second half, after the detector has settled, and set
        // against the input amplitude of 0.5. A result of 0 dB means it passed unchanged.
        const double outDb = sig::toDb(sig::toneAmplitude(buf, 2, 0, c.freq, kRate, kRate / 2, kRate) / 0.5);
        if (c.reduced)
            QVERIFY2(outDb < -3.0, qPrintable(QString::number(outDb)));
        else
            QVERIFY2(std::fabs(outDb) < 0.01, qPrintable(QString::number(outDb)));
    }
    // Mono: the left sample is the detector and the only channel touched.
    DeEsserEffect mono;
    auto m = sig::sine(6000, kRate, 4800, 1, 0.5f);
    const auto ref = m;
    sig::run(mono, m, 1, kRate);
    QVERIFY(m != ref);
    QVERIFY(mono.gainReduction() < 0.0f);
}

void TestDynamics::meters()
{
    CompressorEffect c;
    auto loud = sig::square(0.5f, 4800, 2);
    sig::run(c, loud, 2, kRate, 480);
    const float gr = c.gainReduction();
    QVERIFY(gr < -1.0f);
    // An empty block decays the reading by 0.7 and touches nothing else.
    c.process(loud.data(), 0, 2, kRate);
    QVERIFY(std::fabs(c.gainReduction() - 0.7f * gr) < 1e-5f);
    c.reset();
    QCOMPARE(c.gainReduction(), 0.0f);

    AutoGainEffect ag;
    std::vector<float> silence(2 * kRate, 0.0f);
    sig::run(ag, silence, 2, kRate);
    // Silence is far below the target, yet the gain must stay at 0 dB. If it rose, the next sound
    // would start much too loud.
    QVERIFY(std::fabs(ag.currentGainDb()) < 1e-3f);
    QCOMPARE(ag.gainReduction(), ag.currentGainDb());
    for (float s : silence)
        QCOMPARE(s, 0.0f);
}

void TestDynamics::setterClamps_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QByteArray>("prop");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("stored");
    // A ratio below 1 would turn the gain law around, so these three raise it to 1.
    for (const char* cls : {"compressor", "expander", "deesser"})
        QTest::newRow(qPrintable(QString(cls) + " ratio")) << QString(cls) << QByteArray("ratio") << 0.5 << 1.0;
    QTest::newRow("gate attack") << "gate" << QByteArray("attackMs") << 0.0 << 0.1;
    QTest::newRow("comp release") << "compressor" << QByteArray("releaseMs") << 0.0 << 1.0;
    QTest::newRow("gate range") << "gate" << QByteArray("rangeDb") << -100.0 << -80.0;
    QTest::newRow("gate hold") << "gate" << QByteArray("holdMs") << -5.0 << 0.0;
    QTest::newRow("autogain response") << "autogain" << QByteArray("responseMs") << 10.0 << 50.0;
    QTest::newRow("autogain max") << "autogain" << QByteArray("maxGainDb") << 30.0 << 24.0;
    QTest::newRow("autogain target") << "autogain" << QByteArray("targetDb") << 3.0 << 0.0;
    QTest::newRow("deesser freq low") << "deesser" << QByteArray("frequency") << 500.0 << 2000.0;
    QTest::newRow("deesser freq high") << "deesser" << QByteArray("frequency") << 15000.0 << 12000.0;
    // These two rows hold the opposite rule: the values are stored as written, however extreme.
    QTest::newRow("comp threshold free") << "compressor" << QByteArray("thresholdDb") << -90.0 << -90.0;
    QTest::newRow("comp makeup free") << "compressor" << QByteArray("makeupDb") << 40.0 << 40.0;
}

void TestDynamics::setterClamps()
{
    QFETCH(QString, cls);
    QFETCH(QByteArray, prop);
    QFETCH(double, written);
    QFETCH(double, stored);
    auto e = make(cls, "");
    QSignalSpy spy(e.get(), &MasterEffect::changed);
    // Builds the setter's name from the property, "ratio" becoming "setRatio". The call goes
    // through the meta-object, so it works only while the setter is a slot or invokable and takes
    // a float.
    const QByteArray setter = "set" + prop.left(1).toUpper() + prop.mid(1);
    QVERIFY(QMetaObject::invokeMethod(e.get(), setter.constData(), Q_ARG(float, float(written))));
    QCOMPARE(e->property(prop.constData()).toFloat(), float(stored));
    // A clamped write sends one signal, just like an ordinary one.
    QCOMPARE(spy.count(), 1);
}

void TestDynamics::limiterNotifiesOnlyOnChange()
{
    LimiterEffect lim;
    QSignalSpy spy(&lim, &MasterEffect::changed);
    // -1 dB is the default, so this write changes nothing and must stay silent.
    lim.setThresholdDb(-1);
    QCOMPARE(spy.count(), 0);
    lim.setThresholdDb(-3);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(lim.thresholdDb(), -3.0f);
}

void TestDynamics::extraChannelsUntouched_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("settings");
    // The settings make each effect act on a sine of amplitude 0.5, about -6 dB. The gate's
    // threshold lies above that level, for instance, and the limiter's below it.
    QTest::newRow("gate") << "gate" << "thresholdDb=-3";
    QTest::newRow("expander") << "expander" << "thresholdDb=0";
    QTest::newRow("compressor") << "compressor" << "thresholdDb=-30";
    QTest::newRow("deesser") << "deesser" << "thresholdDb=-40";
    QTest::newRow("autogain") << "autogain" << "";
    QTest::newRow("limiter") << "limiter" << "thresholdDb=-12";
}

void TestDynamics::extraChannelsUntouched()
{
    QFETCH(QString, cls);
    QFETCH(QString, settings);
    auto e = make(cls, settings);
    auto buf = sig::sine(5000, kRate, 9600, 6, 0.5f);
    const auto ref = buf;
    sig::run(*e, buf, 6, kRate);
    bool firstTwoChanged = false;
    for (size_t i = 0; i < buf.size(); ++i) {
        // Samples are interleaved by six, so the remainder is the channel. Channels 2 to 5 must
        // come out exactly as they went in.
        if (i % 6 >= 2)
            QCOMPARE(buf[i], ref[i]);
        else
            firstTwoChanged |= buf[i] != ref[i];
    }
    // Without this an effect that did nothing at all would pass.
    QVERIFY(firstTwoChanged);
}

// The class with Q_OBJECT is declared in this source file, not in a header, so the moc output has
// to be included after it.
QTEST_GUILESS_MAIN(TestDynamics)
#include "tst_dynamics.moc"
