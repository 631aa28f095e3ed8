/*
 * Tests the per-track effect chain: its fixed order of seventeen effects, its change signal, its
 * JSON form, its processing and its settings copies, the last for the master chain too. Each test
 * builds its own chains, so no state passes from one test to the next. JSON tests compare whole
 * objects, so a value that moves unasked fails them as surely as one that fails to move. Audio
 * tests use seeded generators, which makes exact sample comparisons possible. The copy test sends
 * generated material through one effect at a time, in the chain and in its copy, and compares the
 * bytes.
 */
#include "AllocationCounter.h"
#include "MasterChain.h"
#include "TrackFxChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>

class TestChain : public QObject
{
    Q_OBJECT
private slots:
    void freshChain();
    void indexGuards();
    void fixedOrderAndRelay();
    void toJsonLayout();
    void roundTrip();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name without
    // the suffix once for each row it added. The two must stay paired by name.
    void fromJsonRules_data();
    void fromJsonRules();
    void mergeNeverSwitchesOff();
    void processRunsEnabledInOrder();
    void allDisabledIsBitExact();
    void noAllocationAfterFirstBlock_data();
    void noAllocationAfterFirstBlock();
    void settingsCopyRendersLikeTheOriginal_data();
    void settingsCopyRendersLikeTheOriginal();
};

namespace {

// Effect names by position, which double as the keys of the stored JSON. The bare indices in the
// tests count along this list: 0 is the trim, 9 the compressor, 16 the limiter. Renaming an entry
// would break the lookup in stored projects, and moving one would change the sound.
const QStringList kOrder = {
    "Ganancia (Trim)", "Inversión de fase", "Filtro paso alto", "Filtro paso bajo", "Filtro Notch",
    "Reductor de ruido", "Deep Denoise", "Puerta de ruido", "Expansor", "Compresor",
    "De-esser (Sibilantes)", "Ecualizador", "Ganancia automática", "Auto Duck",
    "Ensanchador estéreo", "Mezcla mono", "Limitador"};

// Malformed text gives an empty object rather than an error, so a typo in a literal shows up as a
// failed comparison in the test that uses it.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Speech-like stereo material in 1024-frame blocks: tones that come and go
// over a little noise, loud enough for the dynamics to act on its peaks and
// quiet enough in its pauses for the gate and the expander.
std::vector<float> material(unsigned seed, float amp)
{
    // 40960 frames are 0.85 s at 48 kHz, long enough for three loud stretches and three pauses of
    // the 0.3 s pattern below.
    constexpr int kFrames = 40 * 1024;
    // A fixed seed gives the same noise on each call, so a failure can be repeated. Callers pass
    // different seeds to get signals that are not copies of each other.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.003f);
    std::vector<float> s(2 * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const double t = f / 48000.0;
        // Each 0.3 s holds 0.18 s at full level and 0.12 s at 2 %, about 34 dB lower. It does not
        // drop to zero, so the detectors still have a signal to follow in the pauses.
        const float gate = std::fmod(t, 0.3) < 0.18 ? 1.0f : 0.02f;
        // The three tones lie far apart so that filters, equalizer and de-esser each find energy
        // where they work: 55 Hz for the high-pass, 5300 Hz for the de-esser and the low-pass.
        // Their weights add up to 1, so amp bounds the tonal part.
        const float v = float(0.6 * std::sin(2 * M_PI * 210 * t) + 0.3 * std::sin(2 * M_PI * 5300 * t)
                              + 0.1 * std::sin(2 * M_PI * 55 * t));
        s[2 * f] = amp * gate * v + noise(rng);
        // The right channel is quieter and has noise of its own. With equal channels, a stereo
        // widener would have no side signal to work on.
        s[2 * f + 1] = amp * gate * 0.7f * v + noise(rng);
    }
    return s;
}

// What an effect makes of `in` block by block, as the mixers drive it: the
// auto-duck keyed by `key` around the block, every other effect's process.
std::vector<float> render(MasterEffect* fx, const std::vector<float>& in, const std::vector<float>& key)
{
    // Works on a copy, so the same input can be rendered through several effects and compared.
    std::vector<float> out = in;
    auto* duck = qobject_cast<AutoDuckEffect*>(fx);
    const int frames = int(out.size() / 2);
    for (int o = 0; o < frames; o += 1024) {
        // Shortens the last block when the length is no multiple of 1024. Offsets are in frames,
        // hence the factor 2 for interleaved stereo.
        const int n = std::min(1024, frames - o);
        if (duck) {
            // The key has to be analyzed before the duck is applied to the same block, since the
            // gain for the block comes from what the key did in it.
            duck->analyzeKey(key.data() + 2 * o, n, 2, 48000);
            duck->applyDuck(out.data() + 2 * o, n, 2, 48000);
        } else {
            fx->process(out.data() + 2 * o, n, 2, 48000);
        }
    }
    return out;
}

// "name=value;…" onto an effect through its properties, as a project does.
bool applySettings(MasterEffect* fx, const QString& settings)
{
    // Empty settings, as in the mono mix row, leave the loop unentered and count as success.
    for (const QString& kv : settings.split(';', Qt::SkipEmptyParts)) {
        const QString name = kv.section('=', 0, 0), value = kv.section('=', 1);
        // Numbers go in as double and QVariant converts them to the property's own type, so
        // "controlTrack=1" reaches an int property as 1.
        const QVariant v = value == QLatin1String("true") ? QVariant(true)
                           : value == QLatin1String("false") ? QVariant(false)
                                                             : QVariant(value.toDouble());
        // setProperty returns false for a name the class does not declare, even though it then
        // stores a dynamic property. That makes a misspelled setting fail the test instead of
        // passing unnoticed.
        if (!fx->setProperty(name.toLatin1().constData(), v))
            return false;
    }
    return true;
}

// Every flag and setting of two effects of one class side by side; empty
// when they agree.
QString settingsDiffer(const MasterEffect* a, const MasterEffect* b)
{
    // Properties are read by index below, which only means the same thing on both objects when
    // they share one meta-object.
    if (a->metaObject() != b->metaObject())
        return QStringLiteral("classes differ");
    if (a->isEnabled() != b->isEnabled())
        return QStringLiteral("enabled");
    const QMetaObject* mo = a->metaObject();
    // Starting after the base class's properties leaves out those of QObject, such as objectName;
    // the enabled flag was compared above. Read-only properties are skipped because they report
    // state, such as meters, which may differ between a chain that has played and a fresh copy.
    for (int p = MasterEffect::staticMetaObject.propertyCount(); p < mo->propertyCount(); ++p) {
        const QMetaProperty prop = mo->property(p);
        if (prop.isWritable() && prop.read(a) != prop.read(b))
            return QString::fromLatin1(prop.name());
    }
    return QString();
}

} // namespace

// A new chain has all its effects in place but none switched on. Each one has the chain as its
// QObject parent, so it is deleted with the chain and must not be deleted elsewhere.
void TestChain::freshChain()
{
    TrackFxChain c;
    QCOMPARE(c.effectCount(), 17);
    QCOMPARE(c.activeCount(), 0);
    QVERIFY(!c.hasActiveEffects());
    QVERIFY(c.activeEffectNames().isEmpty());
    for (int i = 0; i < c.effectCount(); ++i)
        QCOMPARE(c.effectAt(i)->parent(), &c);
}

// Index 17 is the first one past the end and -1 the last one before the start. Reads give an empty
// name, false or null, and a write changes nothing and sends no signal.
void TestChain::indexGuards()
{
    TrackFxChain c;
    QSignalSpy spy(&c, &TrackFxChain::changed);
    QCOMPARE(c.effectName(17), QString());
    QCOMPARE(c.effectName(-1), QString());
    QVERIFY(!c.effectEnabled(-1));
    QCOMPARE(c.effectAt(99), nullptr);
    c.setEffectEnabled(17, true);
    QCOMPARE(c.activeCount(), 0);
    QCOMPARE(spy.count(), 0);
}

void TestChain::fixedOrderAndRelay()
{
    TrackFxChain c;
    const QList<MasterEffect*> typed = {c.trimGain, c.phaseInvert, c.highPassFilter, c.lowPassFilter,
                                        c.notchFilter, c.deNoiser, c.deepFilter, c.noiseGate, c.expander,
                                        c.compressor, c.deEsser, c.equalizer, c.autoGain, c.autoDuck,
                                        c.stereoWidener, c.monoMixer, c.limiter};
    // Property names in chain order. The loop checks that index, typed member and property all
    // lead to the same object, so the three lists here and kOrder have to be changed together.
    const QStringList props = {"trimGain", "phaseInvert", "highPassFilter", "lowPassFilter", "notchFilter",
                               "deNoiser", "deepFilter", "noiseGate", "expander", "compressor", "deEsser",
                               "equalizer", "autoGain", "autoDuck", "stereoWidener", "monoMixer", "limiter"};
    for (int i = 0; i < 17; ++i) {
        QCOMPARE(c.effectName(i), kOrder.at(i));
        QCOMPARE(c.effectAt(i), typed.at(i));
        QCOMPARE(c.property(props.at(i).toLatin1()).value<QObject*>(), typed.at(i));
    }
    QSignalSpy spy(&c, &TrackFxChain::changed);
    c.setEffectEnabled(16, true);
    c.setEffectEnabled(2, true);
    c.setEffectEnabled(2, true); // no change, no signal
    c.compressor->setRatio(3);
    // Two effects switched on and one ratio changed make three signals. The ratio counts although
    // the compressor is off, since a setting of a disabled effect still belongs to the project.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(c.activeEffectNames(), QStringList({"Filtro paso alto", "Limitador"}));
    QCOMPARE(c.activeCount(), 2);
    QVERIFY(c.hasActiveEffects());
}

void TestChain::toJsonLayout()
{
    TrackFxChain c;
    const QJsonObject j = c.toJson();
    QCOMPARE(j.size(), 17);
    for (const QString& n : kOrder) {
        QVERIFY2(j.contains(n), qPrintable(n));
        QCOMPARE(j.value(n).toObject().value("enabled"), QJsonValue(false));
    }
    // An effect without settings of its own stores nothing but its flag.
    QCOMPARE(j.value("Mezcla mono").toObject(), parse(R"({"enabled": false})"));
    const QJsonObject ag = j.value("Ganancia automática").toObject();
    QVERIFY(!ag.contains("currentGainDb"));
    QVERIFY(!ag.contains("gainReduction"));
    // QJsonObject returns its keys sorted, so this list is alphabetical and not in the order of
    // declaration. It also shows that the two meter values above are the only ones left out.
    QCOMPARE(ag.keys(), QStringList({"enabled", "maxGainDb", "responseMs", "targetDb"}));
    const QJsonObject rn = j.value("Reductor de ruido").toObject();
    QCOMPARE(rn.value("reduction").toDouble(), 1.0);
    QCOMPARE(rn.value("isProcessing"), QJsonValue(false));
    QCOMPARE(rn.value("noiseMagnitudes"), QJsonValue(QJsonArray()));
    const QJsonObject df = j.value("Deep Denoise").toObject();
    QCOMPARE(df.value("reductionDb").toDouble(), 40.0);
    QCOMPARE(df.value("isReady"), QJsonValue(false));
    QVERIFY(df.contains("downloadProgress"));
    const QJsonObject duck = j.value("Auto Duck").toObject();
    QCOMPARE(duck.value("controlTrack").toInt(), -1);
    QCOMPARE(j.value("Compresor").toObject().value("autoMakeup"), QJsonValue(true));
    // The enabled flag plus eight settings.
    QCOMPARE(j.value("Ecualizador").toObject().size(), 9);
}

// Gives a range of effects values of several types, bool, float and int, then loads them into a
// fresh chain. Comparing the two JSON objects covers the values that were left alone as well.
void TestChain::roundTrip()
{
    TrackFxChain a;
    a.trimGain->setGainDb(-4.5f);
    a.phaseInvert->setInvertRight(false);
    a.notchFilter->setFrequency(60);
    a.notchFilter->setQ(22);
    a.compressor->setAutoMakeup(false);
    a.compressor->setMakeupDb(2.5f);
    a.equalizer->setMidQ(3.3f);
    a.autoDuck->setControlTrack(3);
    a.autoDuck->setTargetTrack(1);
    a.deNoiser->setReduction(0.25f);
    a.limiter->setThresholdDb(-2);
    for (int i : {0, 4, 5, 9, 13, 16})
        a.setEffectEnabled(i, true);

    TrackFxChain b;
    QSignalSpy spy(&b, &TrackFxChain::changed);
    // Through text, as a project file stores it.
    const QJsonObject stored = QJsonDocument::fromJson(QJsonDocument(a.toJson()).toJson()).object();
    // The count covers each entry that was applied, disabled effects included, because toJson
    // writes all seventeen.
    QCOMPARE(b.fromJson(stored), 17);
    QCOMPARE(b.toJson(), a.toJson());
    QCOMPARE(b.activeEffectNames(), a.activeEffectNames());
    QVERIFY(spy.count() > 1);
}

// Each row starts from a default chain. The diff lists what may change, and "applied" is the
// expected return value: the number of effects for which the entry took hold, not the number of
// keys. An entry with two good keys still counts once.
void TestChain::fromJsonRules_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expectedDiff"); // "Name.key=value" pairs that change, ';'-separated
    QTest::addColumn<int>("applied");

    // 0.5 is below the lowest ratio, so the setter stores 1. The entry counts as applied even
    // though the stored value is not the one in the JSON.
    QTest::newRow("ratio clamped") << false << R"({"Compresor": {"ratio": 0.5}})" << "Compresor.ratio=1" << 1;
    QTest::newRow("unknown effect") << false << R"({"Reverb": {"enabled": true}})" << "" << 0;
    QTest::newRow("unknown key") << false << R"({"Limitador": {"knee": 3, "thresholdDb": -3}})" << "Limitador.thresholdDb=-3" << 1;
    QTest::newRow("not an object") << false << R"({"Compresor": 12, "Limitador": [1, 2]})" << "" << 0;
    // Counts as applied although nothing changes: text is no valid flag, and the effect stays off.
    QTest::newRow("non-bool enabled") << false << R"({"Limitador": {"enabled": "yes"}})" << "" << 1;
    QTest::newRow("switch on") << false << R"({"Limitador": {"enabled": true}})" << "Limitador.enabled=true" << 1;
    QTest::newRow("bad values kept") << false
        << R"({"Compresor": {"thresholdDb": null, "ratio": "abc", "attackMs": [3], "releaseMs": {"v": 1}}})" << "" << 0;
    QTest::newRow("number as text") << false << R"({"Expansor": {"ratio": "3"}})" << "Expansor.ratio=3" << 1;
    QTest::newRow("out of float range") << false << R"({"Compresor": {"thresholdDb": 1e300}})" << "" << 0;
    QTest::newRow("not a number as text") << false << R"({"Compresor": {"ratio": "nan", "thresholdDb": "-inf"}})" << "" << 0;
    QTest::newRow("read-only ignored") << false << R"({"Deep Denoise": {"isReady": true, "downloadProgress": 0.5}})" << "" << 0;
    QTest::newRow("int property") << false << R"({"Auto Duck": {"controlTrack": 2}})" << "Auto Duck.controlTrack=2" << 1;
    // Merging takes over only entries that are switched on. With the flag false or missing, the
    // threshold in the same entry is left out too, whereas fromJson would have taken it.
    QTest::newRow("merge disabled") << true << R"({"Limitador": {"enabled": false, "thresholdDb": -6}})" << "" << 0;
    QTest::newRow("merge missing flag") << true << R"({"Limitador": {"thresholdDb": -6}})" << "" << 0;
    QTest::newRow("merge enabled") << true << R"({"Limitador": {"enabled": true, "thresholdDb": -6}})"
                                   << "Limitador.enabled=true;Limitador.thresholdDb=-6" << 1;
    QTest::newRow("merge malformed") << true << R"({"Limitador": "on"})" << "" << 0;
}

void TestChain::fromJsonRules()
{
    QFETCH(bool, merge);
    QFETCH(QString, json);
    QFETCH(QString, expectedDiff);
    QFETCH(int, applied);

    TrackFxChain c;
    const QJsonObject before = c.toJson();
    QSignalSpy spy(&c, &TrackFxChain::changed);
    const QJsonObject obj = QJsonDocument::fromJson(json.toUtf8()).object();
    // Guards the test itself: a row with broken JSON would parse to an empty object, and the rows
    // that expect no change would then pass without testing anything.
    QVERIFY(!obj.isEmpty());
    QCOMPARE(merge ? c.mergeJson(obj) : c.fromJson(obj), applied);
    // At least one signal comes even from a load that applies nothing, so listeners can rely on it
    // to refresh.
    QVERIFY(spy.count() >= 1);
    // Exactly the listed values changed; everything else is as it was.
    QJsonObject expected = before;
    // Splits each pair at the first dot and the first equals sign: "Auto Duck.controlTrack=2"
    // gives the effect "Auto Duck", the key "controlTrack" and the number 2, which replaces the
    // default -1 in the expected object.
    for (const QString& d : expectedDiff.split(';', Qt::SkipEmptyParts)) {
        const QString name = d.section('.', 0, 0);
        const QString key = d.section('.', 1).section('=', 0, 0);
        const QString value = d.section('=', 1);
        QJsonObject e = expected.value(name).toObject();
        e.insert(key, value == "true" ? QJsonValue(true) : QJsonValue(value.toDouble()));
        expected.insert(name, e);
    }
    QCOMPARE(c.toJson(), expected);
}

// The compressor is already on with ratio 6, and the preset holds it switched off with ratio 2.
// The whole entry is passed over, so the ratio stays 6 as well and only the expander counts.
void TestChain::mergeNeverSwitchesOff()
{
    TrackFxChain c;
    c.setEffectEnabled(9, true);
    c.compressor->setRatio(6);
    const QJsonObject preset = parse(R"({"Compresor": {"enabled": false, "ratio": 2},
                                         "Expansor": {"enabled": true, "ratio": 3}})");
    QSignalSpy spy(&c, &TrackFxChain::changed);
    QCOMPARE(c.mergeJson(preset), 1);
    QVERIFY(c.compressor->isEnabled());
    QCOMPARE(c.compressor->ratio(), 6.0f);
    QVERIFY(c.expander->isEnabled());
    QCOMPARE(c.expander->ratio(), 3.0f);
    QCOMPARE(spy.count(), 3); // setEnabled, setRatio, the closing one
}

void TestChain::processRunsEnabledInOrder()
{
    // Trim then limiter differs from limiter then trim: +12 dB into a −6 dB
    // limiter must come out at the ceiling.
    TrackFxChain c;
    // 0.25 raised by 12 dB is about 0.995, well above the ceiling of 0.501. In the reverse order
    // 0.25 would pass the limiter untouched and end at 0.995.
    c.trimGain->setGainDb(12);
    c.limiter->setThresholdDb(-6);
    c.setEffectEnabled(0, true);
    c.setEffectEnabled(16, true);
    std::vector<float> b(2 * 4800, 0.25f);
    c.process(b.data(), 4800, 2, 48000);
    // Checks the last sample, by which time the limiter has settled on the constant input.
    QVERIFY(std::fabs(b.back() - std::pow(10.0f, -6.0f / 20.0f)) < 1e-4f);

    // A disabled effect does not run: phase inversion stays off.
    std::vector<float> p(2 * 16, 0.5f);
    c.process(p.data(), 16, 2, 48000);
    QVERIFY(p[0] > 0.0f);
}

void TestChain::allDisabledIsBitExact()
{
    TrackFxChain c;
    // Both settings would change the signal plainly if the effects ran, so an unchanged buffer
    // shows they were skipped and not merely neutral.
    c.trimGain->setGainDb(6);
    c.compressor->setThresholdDb(-60);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> b(2 * 3000);
    for (float& s : b)
        s = d(rng);
    const auto ref = b;
    c.process(b.data(), 3000, 2, 48000);
    QVERIFY(b == ref);
}

void TestChain::noAllocationAfterFirstBlock_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("block");
    QTest::newRow("stereo 1024") << 2 << 1024;
    QTest::newRow("stereo 256") << 2 << 256;
    QTest::newRow("mono 1024") << 1 << 1024;
}

void TestChain::noAllocationAfterFirstBlock()
{
    QFETCH(int, channels);
    QFETCH(int, block);
    TrackFxChain c;
    // Switching on every effect brings each one's buffers into the count.
    for (int i = 0; i < c.effectCount(); ++i)
        c.setEffectEnabled(i, true);
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 0.1f);
    std::vector<float> b(static_cast<size_t>(channels) * block);
    std::vector<float> key(b.size(), 0.2f);
    auto fill = [&] { for (float& s : b) s = d(rng); };
    fill();
    // The first block is where effects may size their buffers for this rate, channel count and
    // block length, so the count is read only after it.
    c.process(b.data(), block, channels, 48000);
    const long before = allocationsInProcess();
    for (int i = 0; i < 200; ++i) {
        fill();
        // The same order as in playback: key first, then the chain, then the duck. Both buffers
        // were sized before the first reading, so the loop adds no allocations of its own.
        c.autoDuck->analyzeKey(key.data(), block, channels, 48000);
        c.process(b.data(), block, channels, 48000);
        c.autoDuck->applyDuck(b.data(), block, channels, 48000);
    }
    QCOMPARE(allocationsInProcess() - before, 0L);
}

// A copy of a chain, track or master, renders what the chain renders from
// its reset state, whatever the chain went through before: each of the
// seventeen effects with settings other than its defaults, copied from a
// chain that has already run.
void TestChain::settingsCopyRendersLikeTheOriginal_data()
{
    QTest::addColumn<bool>("master");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("settings");
    // Whether those settings are heard at all (the placeholder denoiser and
    // the mono mix have none that are).
    QTest::addColumn<bool>("audible");
    // One row for each effect, in the order of kOrder. The array length is fixed: an extra row
    // does not compile, while a missing one would be filled with a null text and false.
    const struct
    {
        const char* settings;
        bool audible;
    } rows[TrackFxChain::kEffectCount] = {
        {"gainDb=-7.5", true},
        {"invertLeft=false", true},
        {"cutoffHz=310", true},
        {"cutoffHz=2400", true},
        {"frequency=210;q=3.5", true},
        {"reduction=0.4", true},
        {"reductionDb=12", false},
        {"thresholdDb=-18;attackMs=3;holdMs=20;releaseMs=120;rangeDb=-30", true},
        {"thresholdDb=-20;ratio=4;attackMs=2;releaseMs=80", true},
        {"thresholdDb=-24;ratio=6;attackMs=3;releaseMs=60;makeupDb=4;autoMakeup=false", true},
        {"frequency=5000;thresholdDb=-40;ratio=6;releaseMs=15", true},
        {"hpfFreq=90;lowFreq=150;lowGainDb=5;midFreq=1800;midGainDb=-6;midQ=2.5;highFreq=7000;highGainDb=4", true},
        {"targetDb=-12;responseMs=150;maxGainDb=18", true},
        {"duckAmountDb=-20;thresholdDb=-40;innerFadeDownMs=30;innerFadeUpMs=200;outerFadeDownMs=10;"
         "outerFadeUpMs=90;controlTrack=1;targetTrack=2",
         true},
        {"width=1.6", true},
        {"", false},
        {"thresholdDb=-9", true},
    };
    // Two chains times seventeen effects give 34 rows. The master chain is addressed by the same
    // indices, so it must keep the same order.
    for (bool master : {false, true})
        for (int i = 0; i < TrackFxChain::kEffectCount; ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(master ? "master" : "track", kOrder[i])))
                << master << i << QString::fromLatin1(rows[i].settings) << rows[i].audible;
}

void TestChain::settingsCopyRendersLikeTheOriginal()
{
    QFETCH(bool, master);
    QFETCH(int, index);
    QFETCH(QString, settings);
    QFETCH(bool, audible);
    TrackFxChain track;
    MasterChain masterChain;
    const QList<MasterEffect*>& effects = master ? masterChain.effects() : track.effects();
    MasterEffect* fx = effects.at(index);
    QVERIFY2(applySettings(fx, settings), qPrintable(settings));
    fx->setEnabled(true);
    const std::vector<float> in = material(3, 0.5f), key = material(4, 0.4f);
    // The chain has been playing before the copy is taken.
    render(fx, material(9, 0.8f), key);

    std::unique_ptr<TrackFxChain> trackCopy;
    std::unique_ptr<MasterChain> masterCopy;
    if (master)
        masterCopy = masterChain.settingsCopy();
    else
        trackCopy = track.settingsCopy();
    QObject* copyObject = master ? static_cast<QObject*>(masterCopy.get()) : trackCopy.get();
    // The unique_ptr owns the copy. A QObject parent would delete it a second time.
    QCOMPARE(copyObject->parent(), nullptr);
    const QList<MasterEffect*>& copies = master ? masterCopy->effects() : trackCopy->effects();
    QCOMPARE(copies.size(), effects.size());
    for (qsizetype i = 0; i < effects.size(); ++i) {
        // Distinct objects, so the copy does not share effects with the chain. All seventeen are
        // compared, not only the one that was changed.
        QVERIFY(copies.at(i) != effects.at(i));
        const QString differs = settingsDiffer(copies.at(i), effects.at(i));
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(kOrder[i], differs)));
    }

    // A mix resets what it runs, then renders.
    fx->reset();
    copies.at(index)->reset();
    const std::vector<float> heard = render(fx, in, key);
    const std::vector<float> copied = render(copies.at(index), in, key);
    // Compares bytes, so no rounding is forgiven and even 0.0 and -0.0 count as different.
    QVERIFY(std::memcmp(heard.data(), copied.data(), heard.size() * sizeof(float)) == 0);

    // The settings are the copy's own: what is done to the chain afterwards
    // does not reach it.
    fx->setEnabled(false);
    QVERIFY(copies.at(index)->isEnabled());

    // And they are heard: with the defaults the effect renders otherwise.
    TrackFxChain defaults;
    MasterEffect* plain = defaults.effects().at(index);
    plain->setEnabled(true);
    const std::vector<float> byDefault = render(plain, in, key);
    // Guards against rows that prove nothing: if the settings made no audible difference, a copy
    // that lost them would still have matched above. Rows marked false must render exactly like
    // the defaults.
    QCOMPARE(std::memcmp(byDefault.data(), copied.data(), copied.size() * sizeof(float)) != 0, audible);
}

// The GUI-less main creates a QCoreApplication, so the test runs on machines without a display.
QTEST_GUILESS_MAIN(TestChain)
#include "tst_chain.moc"
