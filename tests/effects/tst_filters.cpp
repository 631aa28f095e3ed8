/*
 * Measures audio effects from the outside: known signals go in, and the output is compared with a
 * closed-form filter curve, with hand-worked samples or with the input itself. For the response
 * tests a small factory builds the effect from a kind string, a steady tone is run through it, and
 * the level of the settled part is set against the analog formula for the same settings. Effects
 * work in place on interleaved float buffers, so tests that need the input afterwards keep a copy.
 * Further tests cover setter limits and change signals, which channels an effect touches, rate
 * changes between blocks, and corner frequencies above half the sample rate.
 */
#include "SignalUtil.h"

#include "DeepFilterEffect.h"
#include "EqualizerEffect.h"
#include "HighPassFilter.h"
#include "LowPassFilter.h"
#include "MonoMixerEffect.h"
#include "NotchFilter.h"
#include "PhaseInvertEffect.h"
#include "StereoWidener.h"
#include "TrimGainEffect.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <random>

namespace {

// Magnitude of the analog prototypes at the frequency that the bilinear
// transform maps onto f (warped so that f0 lands on Ω = 1).
double analogDb(const QString& kind, double f, double f0, double q, double gainDb, int sr)
{
    // The ratio of tangents is the warped frequency: 1 at f0, and not simply f / f0 elsewhere. For
    // f0 = 8000 and f = 4000 at 48 kHz it is 0.268 / 0.577 = 0.464 rather than 0.5. Both
    // frequencies must lie below sr / 2, where the tangent is still positive and rising.
    const double w = std::tan(std::numbers::pi * f / sr) / std::tan(std::numbers::pi * f0 / sr);
    const double w2 = w * w;
    // The divisor is 40, not 20, so A is the square root of the linear gain. The peak and shelf
    // formulas below reach A to the fourth power in squared magnitude, which is the full gainDb.
    const double A = std::pow(10.0, gainDb / 40.0);
    double num = 1, den = 1;
    if (kind == "lowpass") {
        num = 1;
        // num and den are squared magnitudes. At w = 1 the first term vanishes and the ratio is q
        // squared, so q = 0.7071 gives 0.5, or -3.01 dB.
        den = std::pow(1 - w2, 2) + std::pow(w / q, 2);
    } else if (kind == "highpass") {
        num = w2 * w2;
        den = std::pow(1 - w2, 2) + std::pow(w / q, 2);
    } else if (kind == "notch") {
        // The numerator is zero at w = 1, an infinitely deep notch, which is why the logarithm at
        // the end needs a floor.
        num = std::pow(1 - w2, 2);
        den = std::pow(1 - w2, 2) + std::pow(w / q, 2);
    } else if (kind == "peak") {
        // At w = 1 the ratio is (A / q)² over (1 / (A q))², which is A to the fourth power: the
        // full gain, whatever q is. With -6 dB the result is -6 dB.
        num = std::pow(1 - w2, 2) + std::pow(w * A / q, 2);
        den = std::pow(1 - w2, 2) + std::pow(w / (A * q), 2);
    } else if (kind == "lowshelf" || kind == "highshelf") {
        // Shelf slope 1/√2.
        const double invQ = std::sqrt((A + 1 / A) * (std::sqrt(2.0) - 1) + 2);
        // The shelf terms use invQ and never q, so rows for shelves can pass q = 0 without a
        // division by zero.
        const double mid = std::pow(std::sqrt(A) * w * invQ, 2);
        const double a = std::pow(A - w2, 2) + mid;
        const double b = std::pow(1 - A * w2, 2) + mid;
        // At w = 1 the terms a and b are equal, which leaves A², half the gain in dB: 4.5 dB for a
        // 9 dB shelf. Towards w = 0 a tends to A² and b to 1, so the low shelf reaches the full
        // gain there and the high shelf 0 dB; far above the corner the roles swap.
        num = A * A * (kind == "lowshelf" ? a : b);
        den = kind == "lowshelf" ? b : a;
    }
    // The factor is 10 because the ratio is already squared. The floor turns an exact zero into
    // -300 dB instead of minus infinity.
    return 10.0 * std::log10(std::max(num / den, 1e-30));
}

// Builds one effect with only the named band set; the caller owns it. q reaches only the notch and
// the peak, and gainDb only the peak and the shelves. The low-pass and high-pass have no q setter
// here, so their rows must pass the q that the effect is expected to have, 0.7071.
std::unique_ptr<MasterEffect> makeFilter(const QString& kind, double f0, double q, double gainDb)
{
    if (kind == "lowpass") {
        auto e = std::make_unique<LowPassFilter>();
        e->setCutoffHz(f0);
        return e;
    }
    if (kind == "highpass") {
        auto e = std::make_unique<HighPassFilter>();
        e->setCutoffHz(f0);
        return e;
    }
    if (kind == "notch") {
        auto e = std::make_unique<NotchFilter>();
        e->setFrequency(f0);
        e->setQ(q);
        return e;
    }
    // The remaining kinds are bands of one equaliser. The other bands keep their defaults, and
    // comparing the whole effect with a single-band curve works only while those defaults are
    // flat. An unknown kind ends here too and yields an untouched equaliser.
    auto e = std::make_unique<EqualizerEffect>();
    if (kind == "eq-highpass")
        e->setHpfFreq(f0);
    else if (kind == "lowshelf") {
        e->setLowFreq(f0);
        e->setLowGainDb(gainDb);
    } else if (kind == "peak") {
        e->setMidFreq(f0);
        e->setMidQ(q);
        e->setMidGainDb(gainDb);
    } else if (kind == "highshelf") {
        e->setHighFreq(f0);
        e->setHighGainDb(gainDb);
    }
    return e;
}

// Response in dB of the left and right channels at f, from a steady stereo tone.
std::pair<double, double> measureDb(MasterEffect& fx, double f, int sr)
{
    // Two seconds of tone: the first lets the filter's transient die away, and only the second is
    // measured. Dividing by the input amplitude of 0.25 makes 0 dB mean unchanged.
    auto buf = sig::sine(f, sr, 2 * sr, 2, 0.25f);
    sig::run(fx, buf, 2, sr);
    // The last second holds a whole number of periods for integer frequencies.
    return {sig::toDb(sig::toneAmplitude(buf, 2, 0, f, sr, sr, 2 * sr) / 0.25),
            sig::toDb(sig::toneAmplitude(buf, 2, 1, f, sr, sr, 2 * sr) / 0.25)};
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added. The class has no members, and the slots create their own effects, so no filter
// memory passes from one row or test to the next.
class TestFilters : public QObject
{
    Q_OBJECT
private slots:
    void frequencyResponse_data();
    void frequencyResponse();
    void notchDepth_data();
    void notchDepth();
    void zeroDbEqualizerIsIdentity();
    void equalizerHighPassSwitch();
    void rateChangeRecomputesAndKeepsMemory();
    void setterClamps_data();
    void setterClamps();
    void channelCoverage_data();
    void channelCoverage();
    void stereoTools();
    void lowRatesStayStable_data();
    void lowRatesStayStable();
    void trimGainScales();
};

void TestFilters::frequencyResponse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("f0");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<double>("f");
    QTest::addColumn<int>("sr");
    QTest::addColumn<double>("expectDb"); // NaN: only the prototype is checked

    const double nan = std::nan("");
    const double q707 = 1.4142 / 2;
    // Coefficients depend on the sample rate, so the rows are repeated at both. The rate is part
    // of the row name to keep the names distinct.
    for (int sr : {44100, 48000}) {
        const QByteArray r = QByteArray::number(sr);
        QTest::newRow("hp cutoff " + r) << "highpass" << 80.0 << q707 << 0.0 << 80.0 << sr << -3.01;
        QTest::newRow("hp half " + r) << "highpass" << 80.0 << q707 << 0.0 << 40.0 << sr << nan;
        QTest::newRow("hp double " + r) << "highpass" << 200.0 << q707 << 0.0 << 400.0 << sr << nan;
        QTest::newRow("lp cutoff " + r) << "lowpass" << 8000.0 << q707 << 0.0 << 8000.0 << sr << -3.01;
        QTest::newRow("lp half " + r) << "lowpass" << 8000.0 << q707 << 0.0 << 4000.0 << sr << nan;
        QTest::newRow("lp double " + r) << "lowpass" << 5000.0 << q707 << 0.0 << 10000.0 << sr << nan;
        QTest::newRow("notch side low " + r) << "notch" << 200.0 << 10.0 << 0.0 << 190.0 << sr << nan;
        QTest::newRow("notch side high " + r) << "notch" << 1000.0 << 2.0 << 0.0 << 1500.0 << sr << nan;
        QTest::newRow("eq hp cutoff " + r) << "eq-highpass" << 100.0 << q707 << 0.0 << 100.0 << sr << -3.01;
        QTest::newRow("eq hp half " + r) << "eq-highpass" << 100.0 << q707 << 0.0 << 50.0 << sr << nan;
        QTest::newRow("low shelf DC side " + r) << "lowshelf" << 200.0 << 0.0 << 9.0 << 10.0 << sr << nan;
        // At its corner a shelf has half its gain in dB, hence 4.5 for 9 dB. The high shelf corner
        // row below expects 3.0 of 6 dB for the same reason.
        QTest::newRow("low shelf corner " + r) << "lowshelf" << 200.0 << 0.0 << 9.0 << 200.0 << sr << 4.5;
        QTest::newRow("low shelf cut above " + r) << "lowshelf" << 300.0 << 0.0 << -12.0 << 3000.0 << sr << nan;
        QTest::newRow("peak centre " + r) << "peak" << 1000.0 << 2.0 << -6.0 << 1000.0 << sr << -6.0;
        QTest::newRow("peak side " + r) << "peak" << 1000.0 << 2.0 << 12.0 << 1300.0 << sr << nan;
        QTest::newRow("high shelf top " + r) << "highshelf" << 5000.0 << 0.0 << 6.0 << 18000.0 << sr << nan;
        QTest::newRow("high shelf corner " + r) << "highshelf" << 5000.0 << 0.0 << 6.0 << 5000.0 << sr << 3.0;
        QTest::newRow("high shelf below " + r) << "highshelf" << 2000.0 << 0.0 << -12.0 << 200.0 << sr << nan;
    }
}

void TestFilters::frequencyResponse()
{
    QFETCH(QString, kind);
    QFETCH(double, f0);
    QFETCH(double, q);
    QFETCH(double, gainDb);
    QFETCH(double, f);
    QFETCH(int, sr);
    QFETCH(double, expectDb);

    auto fx = makeFilter(kind, f0, q, gainDb);
    const auto [left, right] = measureDb(*fx, f, sr);
    // The equaliser's high-pass is held to the same curve as the separate filter. Without this
    // mapping analogDb would match no branch and return 0 dB.
    const double proto = analogDb(kind == "eq-highpass" ? "highpass" : kind, f, f0, q, gainDb, sr);
    QVERIFY2(std::fabs(left - proto) < 0.05, qPrintable(QString("left %1 dB, prototype %2 dB").arg(left).arg(proto)));
    QVERIFY2(std::fabs(right - proto) < 0.05, qPrintable(QString("right %1 dB, prototype %2 dB").arg(right).arg(proto)));
    // The guard is needed because a comparison with NaN is false and would fail the row. Where a
    // number is given, it checks the effect independently of the formula in analogDb.
    if (!std::isnan(expectDb))
        QVERIFY2(std::fabs(left - expectDb) < 0.05, qPrintable(QString("%1 dB, expected %2 dB").arg(left).arg(expectDb)));
}

void TestFilters::notchDepth_data()
{
    QTest::addColumn<double>("f0");
    QTest::addColumn<double>("q");
    QTest::addColumn<int>("sr");
    // A positive number of decibels; the test negates it, so 30 means that the remaining tone must
    // lie below -30 dB.
    QTest::addColumn<double>("minDepthDb");
    // Coefficients are stored as 32-bit floats; at mains frequencies their
    // rounding moves the zero by a few hundredths of a hertz, which bounds
    // the depth of the narrow hum notches.
    QTest::newRow("50 Hz Q10 48k") << 50.0 << 10.0 << 48000 << 30.0;
    QTest::newRow("60 Hz Q5 44.1k") << 60.0 << 5.0 << 44100 << 30.0;
    QTest::newRow("1 kHz Q2 48k") << 1000.0 << 2.0 << 48000 << 60.0;
    QTest::newRow("5 kHz Q0.5 44.1k") << 5000.0 << 0.5 << 44100 << 60.0;
}

void TestFilters::notchDepth()
{
    QFETCH(double, f0);
    QFETCH(double, q);
    QFETCH(int, sr);
    QFETCH(double, minDepthDb);
    NotchFilter n;
    n.setFrequency(f0);
    n.setQ(q);
    // The narrowest notch rings for seconds; settle well before measuring.
    auto buf = sig::sine(f0, sr, 6 * sr, 2, 0.5f);
    sig::run(n, buf, 2, sr);
    // Only the sixth second is measured, relative to the input amplitude of 0.5.
    const double depth = sig::toDb(sig::toneAmplitude(buf, 2, 0, f0, sr, 5 * sr, 6 * sr) / 0.5);
    QVERIFY2(depth < -minDepthDb, qPrintable(QString("depth %1 dB").arg(depth)));
}

void TestFilters::zeroDbEqualizerIsIdentity()
{
    EqualizerEffect eq;
    eq.setLowFreq(350);
    eq.setMidFreq(2500);
    eq.setMidQ(4);
    eq.setHighFreq(9000);
    eq.setLowGainDb(0);
    eq.setMidGainDb(0);
    eq.setHighGainDb(0);
    // A fixed seed gives the same noise in every run, and noise has content at all frequencies, so
    // a band that is not flat shows up wherever its corner is.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> in(2 * 9000);
    for (float& s : in)
        s = d(rng);
    for (int sr : {44100, 48000}) {
        auto out = in;
        sig::run(eq, out, 2, sr, 1000);
        // Exact equality, without a tolerance: rounding errors from a section that is flat only on
        // paper would fail too. The same equaliser is used at both rates, so this must also hold
        // after a rate change.
        QVERIFY(out == in);
    }
}

void TestFilters::equalizerHighPassSwitch()
{
    // Below 20 Hz the band is off: the equaliser stays an identity.
    EqualizerEffect off;
    off.setHpfFreq(10);
    auto in = sig::sine(30, 48000, 48000, 2);
    auto out = in;
    sig::run(off, out, 2, 48000);
    QVERIFY(out == in);

    EqualizerEffect on;
    // 20 Hz itself already switches the band on, so the tone at the cutoff must come out 3.01 dB
    // down.
    on.setHpfFreq(20);
    const auto [l, r] = measureDb(on, 20, 48000);
    QVERIFY(std::fabs(l + 3.01) < 0.05);
    QVERIFY(std::fabs(r + 3.01) < 0.05);
}

void TestFilters::rateChangeRecomputesAndKeepsMemory()
{
    // After blocks at 48 kHz, a run at 44.1 kHz must show the 44.1 kHz response.
    LowPassFilter lp;
    lp.setCutoffHz(10000);
    auto warm = sig::sine(1000, 48000, 4800, 2);
    sig::run(lp, warm, 2, 48000);
    // Coefficients left over from 48 kHz would put the cutoff at 10000 * 44100 / 48000 = 9187.5
    // Hz, and this tone would read about -4.2 dB, well outside the tolerance.
    const double at441 = measureDb(lp, 10000, 44100).first;
    QVERIFY(std::fabs(at441 + 3.01) < 0.05);

    // A block without a usable rate leaves a pending change for the next one.
    struct Pending { MasterEffect* fx; const char* prop; float hz; };
    EqualizerEffect eq;
    for (const Pending& p : {Pending{&lp, "cutoffHz", 4000}, Pending{&eq, "hpfFreq", 100}}) {
        // Brings the effect to 48 kHz before the property is changed. The measurement below uses
        // the same rate, so a rate change cannot trigger the recomputation and hide a lost pending
        // change.
        sig::run(*p.fx, warm, 2, 48000);
        p.fx->setProperty(p.prop, p.hz);
        // Zero frames at rate 0: this call must not mark the new setting as applied, or the next
        // block would still filter with the old coefficients.
        p.fx->process(warm.data(), 0, 2, 0);
        QVERIFY(std::fabs(measureDb(*p.fx, p.hz, 48000).first + 3.01) < 0.05);
    }

    // The memories survive the recomputation: a DC step leaves the high-pass
    // ringing into the next (silent) block even when it comes at another rate.
    HighPassFilter kept, cleared;
    std::vector<float> step(2 * 512, 1.0f);
    auto s2 = step;
    kept.process(step.data(), 512, 2, 48000);
    cleared.process(s2.data(), 512, 2, 48000);
    cleared.reset();
    std::vector<float> silent(2 * 64, 0.0f), silent2(2 * 64, 0.0f);
    // Both filters now see the same silence at the same new rate and differ only in the reset, so
    // a nonzero first sample can come only from the kept memory.
    kept.process(silent.data(), 64, 2, 44100);
    cleared.process(silent2.data(), 64, 2, 44100);
    QVERIFY(silent[0] != 0.0f);
    QCOMPARE(silent2[0], 0.0f);
}

void TestFilters::setterClamps_data()
{
    // Each row writes a value outside the property's range and expects the nearer limit to be
    // stored.
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QByteArray>("prop");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("stored");
    QTest::newRow("hp low") << "hp" << QByteArray("cutoffHz") << 10.0 << 20.0;
    QTest::newRow("hp high") << "hp" << QByteArray("cutoffHz") << 600.0 << 500.0;
    QTest::newRow("lp low") << "lp" << QByteArray("cutoffHz") << 500.0 << 1000.0;
    QTest::newRow("lp high") << "lp" << QByteArray("cutoffHz") << 30000.0 << 20000.0;
    QTest::newRow("notch q") << "notch" << QByteArray("q") << 0.1 << 0.5;
    QTest::newRow("notch freq") << "notch" << QByteArray("frequency") << 5.0 << 20.0;
    QTest::newRow("eq midQ") << "eq" << QByteArray("midQ") << 0.0 << 0.1;
    QTest::newRow("eq hpf") << "eq" << QByteArray("hpfFreq") << 1500.0 << 1000.0;
    QTest::newRow("eq gain") << "eq" << QByteArray("highGainDb") << -20.0 << -12.0;
    QTest::newRow("trim") << "trim" << QByteArray("gainDb") << 30.0 << 24.0;
    QTest::newRow("width") << "width" << QByteArray("width") << 3.0 << 2.0;
    QTest::newRow("deep") << "deep" << QByteArray("reductionDb") << 150.0 << 100.0;
}

void TestFilters::setterClamps()
{
    QFETCH(QString, cls);
    QFETCH(QByteArray, prop);
    QFETCH(double, written);
    QFETCH(double, stored);
    std::unique_ptr<MasterEffect> e;
    if (cls == "hp") e = std::make_unique<HighPassFilter>();
    else if (cls == "lp") e = std::make_unique<LowPassFilter>();
    else if (cls == "notch") e = std::make_unique<NotchFilter>();
    else if (cls == "eq") e = std::make_unique<EqualizerEffect>();
    else if (cls == "trim") e = std::make_unique<TrimGainEffect>();
    else if (cls == "width") e = std::make_unique<StereoWidener>();
    else e = std::make_unique<DeepFilterEffect>();
    // The spy is attached after construction, so it counts only the notifications caused by the
    // writes below.
    QSignalSpy spy(e.get(), &MasterEffect::changed);
    // Through the invokable setter found by the naming rule, as the interface does.
    const QByteArray setter = "set" + prop.left(1).toUpper() + prop.mid(1);
    // For "cutoffHz" the name built is "setCutoffHz". The argument is passed as float because Qt
    // matches the parameter type by name; when no such method is found the call returns false and
    // the check fails.
    QVERIFY(QMetaObject::invokeMethod(e.get(), setter.constData(), Q_ARG(float, float(written))));
    QCOMPARE(e->property(prop.constData()).toFloat(), float(stored));
    QCOMPARE(spy.count(), 1);
    // Writing the same value again still notifies.
    QVERIFY(e->setProperty(prop.constData(), float(stored)));
    QCOMPARE(spy.count(), 2);
}

void TestFilters::channelCoverage_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("channels");
    // The string needs as many flags as the row has channels, since the test indexes it by
    // channel. "110000" says that only the front pair changes.
    QTest::addColumn<QString>("touched"); // one flag per channel
    QTest::newRow("trim 6ch") << "trim" << 6 << "111111";
    QTest::newRow("hp 6ch") << "hp" << 6 << "110000";
    QTest::newRow("lp mono") << "lp" << 1 << "1";
    QTest::newRow("notch 6ch") << "notch" << 6 << "110000";
    QTest::newRow("eq 6ch") << "eq" << 6 << "110000";
    QTest::newRow("eq mono") << "eq" << 1 << "1";
    QTest::newRow("phase 6ch") << "phase" << 6 << "110000";
    // With the left inversion off and no right channel in a mono buffer, nothing is left to
    // invert.
    QTest::newRow("phase mono right only") << "phase-right" << 1 << "0";
    QTest::newRow("widener mono") << "width" << 1 << "0";
    QTest::newRow("widener 6ch") << "width" << 6 << "110000";
    QTest::newRow("mono mix mono") << "mono" << 1 << "0";
    QTest::newRow("mono mix 6ch") << "mono" << 6 << "110000";
    QTest::newRow("deep 2ch") << "deep" << 2 << "00";
}

void TestFilters::channelCoverage()
{
    QFETCH(QString, cls);
    QFETCH(int, channels);
    QFETCH(QString, touched);
    std::unique_ptr<MasterEffect> e;
    if (cls == "trim") { auto t = std::make_unique<TrimGainEffect>(); t->setGainDb(6); e = std::move(t); }
    else if (cls == "hp") e = std::make_unique<HighPassFilter>();
    else if (cls == "lp") e = std::make_unique<LowPassFilter>();
    else if (cls == "notch") { auto n = std::make_unique<NotchFilter>(); n->setFrequency(3000); n->setQ(0.5); e = std::move(n); }
    else if (cls == "eq") { auto q = std::make_unique<EqualizerEffect>(); q->setMidGainDb(6); e = std::move(q); }
    else if (cls == "phase") e = std::make_unique<PhaseInvertEffect>();
    else if (cls == "phase-right") { auto p = std::make_unique<PhaseInvertEffect>(); p->setInvertLeft(false); e = std::move(p); }
    else if (cls == "width") { auto w = std::make_unique<StereoWidener>(); w->setWidth(2); e = std::move(w); }
    else if (cls == "mono") e = std::make_unique<MonoMixerEffect>();
    else { auto d = std::make_unique<DeepFilterEffect>(); d->setEnabled(true); e = std::move(d); }

    // Channels differ from each other so that mixing effects show up.
    const int frames = 2048;
    // At 48 kHz the first sine is about 382 Hz times the channel number counted from one, and the
    // second about 6.9 kHz with a phase shifted by channel. This gives both low and high content
    // for the filters to act on.
    std::vector<float> in(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            in[static_cast<size_t>(f) * channels + c] =
                0.3f * std::sin(0.05f * f * (c + 1)) + 0.1f * std::sin(0.9f * f + c);
    auto out = in;
    sig::run(*e, out, channels, 48000, 512);
    // One differing sample marks a channel as changed, and the comparison is exact, so an
    // untouched channel has to pass through without even a rounding error.
    for (int c = 0; c < channels; ++c) {
        bool changed = false;
        for (int f = 0; f < frames; ++f)
            changed |= out[static_cast<size_t>(f) * channels + c] != in[static_cast<size_t>(f) * channels + c];
        QCOMPARE(changed, touched.at(c) == '1');
    }
    // None of these effects is expected to report gain reduction, even after processing audio.
    QCOMPARE(e->gainReduction(), 0.0f);
}

void TestFilters::stereoTools()
{
    float frame[2] = {1.0f, 0.0f};
    MonoMixerEffect mono;
    mono.process(frame, 1, 2, 48000);
    QCOMPARE(frame[0], 0.5f);
    QCOMPARE(frame[1], 0.5f);

    struct Case { float width, l, r, outL, outR; };
    // The expected values follow from mid = (l + r) / 2 and side = (l - r) / 2 times the width.
    // For width 2 and input 1, 0 the mid is 0.5 and the side 1, giving 1.5 and -0.5; width 0
    // leaves only the mid, and width 1 returns the input.
    for (const Case& c : {Case{0, 1, 0, 0.5f, 0.5f}, Case{1, 0.8f, -0.2f, 0.8f, -0.2f}, Case{2, 1, 0, 1.5f, -0.5f}}) {
        StereoWidener w;
        w.setWidth(c.width);
        float f[2] = {c.l, c.r};
        w.process(f, 1, 2, 48000);
        QCOMPARE(f[0], c.outL);
        QCOMPARE(f[1], c.outR);
    }

    PhaseInvertEffect inv;
    inv.setInvertRight(false);
    // Two interleaved frames: p[0] and p[2] are left and change sign, p[1] and p[3] are right and
    // stay.
    float p[4] = {0.25f, 0.5f, -1.0f, 0.75f};
    inv.process(p, 2, 2, 48000);
    QCOMPARE(p[0], -0.25f);
    QCOMPARE(p[1], 0.5f);
    QCOMPARE(p[2], 1.0f);
    QCOMPARE(p[3], 0.75f);
}

void TestFilters::trimGainScales()
{
    TrimGainEffect t;
    // 30 is above the limit and is stored as 24 dB, a factor of 15.8489, which the loop expects on
    // all six channels.
    t.setGainDb(30);
    float b[6] = {0.01f, -0.02f, 0.03f, 0.04f, 0.05f, -0.06f};
    const float ref[6] = {0.01f, -0.02f, 0.03f, 0.04f, 0.05f, -0.06f};
    t.process(b, 1, 6, 48000);
    for (int i = 0; i < 6; ++i)
        QVERIFY(std::fabs(b[i] / ref[i] - std::pow(10.0f, 24.0f / 20.0f)) < 1e-4f);
    // An empty block is left alone.
    t.process(b, 0, 6, 48000);
    // Still the result of the first call, about 0.158. A second scaling would have made it about
    // 2.51.
    QVERIFY(std::fabs(b[0] - 0.01f * 15.8489f) < 1e-5f);
}

void TestFilters::lowRatesStayStable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("f0");
    QTest::addColumn<int>("sr");
    // Half the sample rate is 16000 and 8000 Hz here, so the 20 kHz settings lie above it at both
    // rates, while the 10 kHz peak does so only at 16 kHz.
    for (int sr : {32000, 16000}) {
        const QByteArray r = QByteArray::number(sr);
        QTest::newRow("lowpass 20k " + r) << "lowpass" << 20000.0 << sr;
        QTest::newRow("notch 20k " + r) << "notch" << 20000.0 << sr;
        QTest::newRow("high shelf 20k " + r) << "highshelf" << 20000.0 << sr;
        QTest::newRow("peak 10k " + r) << "peak" << 10000.0 << sr;
    }
}

void TestFilters::lowRatesStayStable()
{
    // Settings above the Nyquist frequency of the block rate must not make
    // the sections blow up.
    QFETCH(QString, kind);
    QFETCH(double, f0);
    QFETCH(int, sr);
    auto fx = makeFilter(kind, f0, 2.0, 12.0);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    // One second of stereo noise, long enough for an unstable section to grow past the bound.
    std::vector<float> b(2 * sr);
    for (float& s : b)
        s = d(rng);
    sig::run(*fx, b, 2, sr);
    // The bound is 16 times the input peak of 0.5, about 24 dB, which leaves ample room above the
    // 12 dB boost while still catching runaway growth.
    for (float s : b)
        QVERIFY(std::isfinite(s) && std::fabs(s) < 8.0f);
}

// Supplies main() with a core application and no GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
