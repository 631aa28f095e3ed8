#include "AllocationCounter.h"
#include "TrackFxChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cstdlib>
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
    void fromJsonRules_data();
    void fromJsonRules();
    void mergeNeverSwitchesOff();
    void processRunsEnabledInOrder();
    void allDisabledIsBitExact();
    void noAllocationAfterFirstBlock_data();
    void noAllocationAfterFirstBlock();
};

namespace {

const QStringList kOrder = {
    "Ganancia (Trim)", "Inversión de fase", "Filtro paso alto", "Filtro paso bajo", "Filtro Notch",
    "Reductor de ruido", "Deep Denoise", "Puerta de ruido", "Expansor", "Compresor",
    "De-esser (Sibilantes)", "Ecualizador", "Ganancia automática", "Auto Duck",
    "Ensanchador estéreo", "Mezcla mono", "Limitador"};

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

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
    QCOMPARE(j.value("Mezcla mono").toObject(), parse(R"({"enabled": false})"));
    const QJsonObject ag = j.value("Ganancia automática").toObject();
    QVERIFY(!ag.contains("currentGainDb"));
    QVERIFY(!ag.contains("gainReduction"));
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
    QCOMPARE(j.value("Ecualizador").toObject().size(), 9);
}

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
    QCOMPARE(b.fromJson(stored), 17);
    QCOMPARE(b.toJson(), a.toJson());
    QCOMPARE(b.activeEffectNames(), a.activeEffectNames());
    QVERIFY(spy.count() > 1);
}

void TestChain::fromJsonRules_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expectedDiff"); // "Name.key=value" pairs that change, ';'-separated
    QTest::addColumn<int>("applied");

    QTest::newRow("ratio clamped") << false << R"({"Compresor": {"ratio": 0.5}})" << "Compresor.ratio=1" << 1;
    QTest::newRow("unknown effect") << false << R"({"Reverb": {"enabled": true}})" << "" << 0;
    QTest::newRow("unknown key") << false << R"({"Limitador": {"knee": 3, "thresholdDb": -3}})" << "Limitador.thresholdDb=-3" << 1;
    QTest::newRow("not an object") << false << R"({"Compresor": 12, "Limitador": [1, 2]})" << "" << 0;
    QTest::newRow("non-bool enabled") << false << R"({"Limitador": {"enabled": "yes"}})" << "" << 1;
    QTest::newRow("switch on") << false << R"({"Limitador": {"enabled": true}})" << "Limitador.enabled=true" << 1;
    QTest::newRow("bad values kept") << false
        << R"({"Compresor": {"thresholdDb": null, "ratio": "abc", "attackMs": [3], "releaseMs": {"v": 1}}})" << "" << 0;
    QTest::newRow("number as text") << false << R"({"Expansor": {"ratio": "3"}})" << "Expansor.ratio=3" << 1;
    QTest::newRow("out of float range") << false << R"({"Compresor": {"thresholdDb": 1e300}})" << "" << 0;
    QTest::newRow("not a number as text") << false << R"({"Compresor": {"ratio": "nan", "thresholdDb": "-inf"}})" << "" << 0;
    QTest::newRow("read-only ignored") << false << R"({"Deep Denoise": {"isReady": true, "downloadProgress": 0.5}})" << "" << 0;
    QTest::newRow("int property") << false << R"({"Auto Duck": {"controlTrack": 2}})" << "Auto Duck.controlTrack=2" << 1;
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
    QVERIFY(!obj.isEmpty());
    QCOMPARE(merge ? c.mergeJson(obj) : c.fromJson(obj), applied);
    QVERIFY(spy.count() >= 1);
    // Exactly the listed values changed; everything else is as it was.
    QJsonObject expected = before;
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
    c.trimGain->setGainDb(12);
    c.limiter->setThresholdDb(-6);
    c.setEffectEnabled(0, true);
    c.setEffectEnabled(16, true);
    std::vector<float> b(2 * 4800, 0.25f);
    c.process(b.data(), 4800, 2, 48000);
    QVERIFY(std::fabs(b.back() - std::pow(10.0f, -6.0f / 20.0f)) < 1e-4f);

    // A disabled effect does not run: phase inversion stays off.
    std::vector<float> p(2 * 16, 0.5f);
    c.process(p.data(), 16, 2, 48000);
    QVERIFY(p[0] > 0.0f);
}

void TestChain::allDisabledIsBitExact()
{
    TrackFxChain c;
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
    for (int i = 0; i < c.effectCount(); ++i)
        c.setEffectEnabled(i, true);
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 0.1f);
    std::vector<float> b(static_cast<size_t>(channels) * block);
    std::vector<float> key(b.size(), 0.2f);
    auto fill = [&] { for (float& s : b) s = d(rng); };
    fill();
    c.process(b.data(), block, channels, 48000);
    const long before = allocationsInProcess();
    for (int i = 0; i < 200; ++i) {
        fill();
        c.autoDuck->analyzeKey(key.data(), block, channels, 48000);
        c.process(b.data(), block, channels, 48000);
        c.autoDuck->applyDuck(b.data(), block, channels, 48000);
    }
    QCOMPARE(allocationsInProcess() - before, 0L);
}

QTEST_GUILESS_MAIN(TestChain)
#include "tst_chain.moc"
