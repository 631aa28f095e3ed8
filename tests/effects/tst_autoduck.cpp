/*
 * Drives AutoDuckEffect block by block, as a mixer would, with a key signal and a target signal.
 * analyzeKey() follows the level of the key and decides whether to duck; applyDuck() then glides
 * the gain towards that decision and scales the target in place. The key therefore has to be
 * analysed before the target of the same block. The decision, the gain and the meter carry over
 * between calls until reset().
 */
#include "AutoDuckEffect.h"

#include <QSignalSpy>
#include <QTest>
#include <vector>

namespace {
constexpr int kRate = 48000;
// At 48 kHz a block lasts about 21.3 ms. Buffers are interleaved, so a stereo block holds 2 *
// kBlock samples.
constexpr int kBlock = 1024;
}

class TestAutoDuck : public QObject
{
    Q_OBJECT
private slots:
    void processIsInert();
    void keyAboveThresholdDucks();
    void keyBelowThresholdNeverDucks();
    void emptyKeyKeepsDecision();
    void resetRestoresUnityAtOnce();
    void scalesEveryChannel();
    void setterClamps_data();
    void setterClamps();
};

void TestAutoDuck::processIsInert()
{
    AutoDuckEffect d;
    d.setEnabled(true);
    std::vector<float> b(2 * kBlock, 0.7f);
    // The key at 0.7 is well above the threshold, so process() would have a reason to lower the
    // samples if it did any ducking itself.
    d.analyzeKey(b.data(), kBlock, 2, kRate);
    d.process(b.data(), kBlock, 2, kRate);
    for (float s : b)
        QCOMPARE(s, 0.7f);
}

void TestAutoDuck::keyAboveThresholdDucks()
{
    AutoDuckEffect d; // −12 dB, threshold −30 dB, fades 100 / 500 ms
    const std::vector<float> key(2 * kBlock, 0.1f);
    const float thr = std::pow(10.0f, -30.0f / 20.0f);
    // Factor per frame of a one-pole smoother with a 100 ms time constant, which is 4800 frames.
    const float down = std::exp(-1.0f / (0.1f * kRate));

    // The decision is taken on the envelope at the end of each block: with a
    // 100 ms rise it passes −30 dB during the second block of 1024 frames.
    std::vector<float> target(2 * kBlock, 1.0f);
    float env = 0;
    int expectedBlock = -1;
    for (int b = 0; b < 4 && expectedBlock < 0; ++b) {
        // With a key of 0.1 the envelope is about 0.019 after 1024 frames and 0.035 after 2048.
        // The threshold is about 0.0316, so it is passed in the second block, index 1.
        for (int i = 0; i < kBlock; ++i)
            env = down * env + (1 - down) * 0.1f;
        if (env > thr)
            expectedBlock = b;
    }
    QCOMPARE(expectedBlock, 1);
    d.analyzeKey(key.data(), kBlock, 2, kRate);
    QVERIFY(!d.isDucking());
    d.applyDuck(target.data(), kBlock, 2, kRate);
    for (float s : target)
        QCOMPARE(s, 1.0f);
    d.analyzeKey(key.data(), kBlock, 2, kRate);
    QVERIFY(d.isDucking());
    d.applyDuck(target.data(), kBlock, 2, kRate);
    QVERIFY(target[0] < 1.0f);
    // The gain moves within the block, frame by frame, instead of stepping at its edge.
    QVERIFY(target[2 * kBlock - 1] < target[0]);
    // After seconds of key the gain sits at the duck level.
    for (int b = 0; b < 100; ++b) {
        d.analyzeKey(key.data(), kBlock, 2, kRate);
        // applyDuck() multiplies in place, so without the refill the gains of successive blocks
        // would pile up.
        std::fill(target.begin(), target.end(), 1.0f);
        d.applyDuck(target.data(), kBlock, 2, kRate);
    }
    // -12 dB is a factor of about 0.251. The 100 blocks last over 2 s, some twenty times the 100
    // ms constant.
    QVERIFY(std::fabs(target.back() - std::pow(10.0f, -12.0f / 20.0f)) < 1e-4f);
    QVERIFY(std::fabs(d.gainReduction() + 12.0f) < 0.05f);

    // Key gone: the envelope falls below the threshold after about 0.6 s
    // (500 ms constant), then the gain climbs back.
    const std::vector<float> silence(2 * kBlock, 0.0f);
    // 60 blocks are 1.28 s. From 0.1 the envelope needs about 0.58 s, or 27 blocks, to fall to the
    // threshold, which leaves the gain time to rise but not to reach 1.
    for (int b = 0; b < 60; ++b) {
        d.analyzeKey(silence.data(), kBlock, 2, kRate);
        std::fill(target.begin(), target.end(), 1.0f);
        d.applyDuck(target.data(), kBlock, 2, kRate);
    }
    QVERIFY(!d.isDucking());
    QVERIFY(target.back() > 0.25f && target.back() < 1.0f);
}

// A steady key of 0.02 can bring the envelope no higher than 0.02, below the threshold of 0.0316,
// however long it lasts.
void TestAutoDuck::keyBelowThresholdNeverDucks()
{
    AutoDuckEffect d;
    const std::vector<float> key(2 * kBlock, 0.02f); // −34 dB
    std::vector<float> target(2 * kBlock, 0.5f);
    for (int b = 0; b < 50; ++b) {
        d.analyzeKey(key.data(), kBlock, 2, kRate);
        d.applyDuck(target.data(), kBlock, 2, kRate);
    }
    QVERIFY(!d.isDucking());
    QCOMPARE(d.duckGain(), 1.0f);
    QCOMPARE(d.gainReduction(), 0.0f);
    for (float s : target)
        QCOMPARE(s, 0.5f);
}

void TestAutoDuck::emptyKeyKeepsDecision()
{
    AutoDuckEffect d;
    const std::vector<float> key(2 * kBlock, 0.5f);
    // One block is enough for a key this loud: the envelope reaches about 0.096.
    d.analyzeKey(key.data(), kBlock, 2, kRate);
    QVERIFY(d.isDucking());
    // A block of no frames brings no new level, so the earlier decision stands.
    d.analyzeKey(key.data(), 0, 2, kRate);
    QVERIFY(d.isDucking());
    // An empty target block keeps the gain and still decays the meter.
    std::vector<float> t(2 * kBlock, 1.0f);
    d.applyDuck(t.data(), kBlock, 2, kRate);
    const float g = d.duckGain();
    const float m = d.gainReduction();
    d.applyDuck(t.data(), 0, 2, kRate);
    QCOMPARE(d.duckGain(), g);
    // The meter falls by a factor of 0.7 on a call without frames, while the gain itself waits for
    // real audio.
    QVERIFY(std::fabs(d.gainReduction() - 0.7f * m) < 1e-5f);
}

void TestAutoDuck::resetRestoresUnityAtOnce()
{
    AutoDuckEffect d;
    const std::vector<float> key(2 * kBlock, 0.5f);
    std::vector<float> t(2 * kBlock, 1.0f);
    for (int b = 0; b < 20; ++b) {
        d.analyzeKey(key.data(), kBlock, 2, kRate);
        d.applyDuck(t.data(), kBlock, 2, kRate);
    }
    QVERIFY(d.duckGain() < 0.5f);
    d.reset();
    std::fill(t.begin(), t.end(), 1.0f);
    // No key is analysed after reset(), so a decision that had survived it would pull this block
    // down again. The gain is back at 1 from the first sample, without a fade.
    d.applyDuck(t.data(), kBlock, 2, kRate);
    for (float s : t)
        QCOMPARE(s, 1.0f);
    QCOMPARE(d.gainReduction(), 0.0f);
}

void TestAutoDuck::scalesEveryChannel()
{
    AutoDuckEffect d;
    // Taken with its sign, a key of -0.5 would never pass the threshold. The key is mono and the
    // target has six channels: the two counts are independent.
    const std::vector<float> key(kBlock, -0.5f); // mono key: absolute value
    d.analyzeKey(key.data(), kBlock, 1, kRate);
    QVERIFY(d.isDucking());
    std::vector<float> t(6 * kBlock, 1.0f);
    d.applyDuck(t.data(), kBlock, 6, kRate);
    // Channels of one frame must share one gain, or the balance between them would shift during a
    // fade. Different frames may differ.
    for (int f = 0; f < kBlock; ++f)
        for (int c = 1; c < 6; ++c)
            QCOMPARE(t[6 * f + c], t[6 * f]);
    QVERIFY(t.back() < 1.0f);
}

void TestAutoDuck::setterClamps_data()
{
    QTest::addColumn<QByteArray>("prop");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("stored");
    // The amount is held between -40 and 0 dB, so ducking can never turn into a boost.
    QTest::newRow("amount") << QByteArray("duckAmountDb") << -60.0 << -40.0;
    QTest::newRow("amount positive") << QByteArray("duckAmountDb") << 3.0 << 0.0;
    // The inner fades go no lower than 1 ms, while the outer one below may be 0.
    QTest::newRow("inner down") << QByteArray("innerFadeDownMs") << 0.0 << 1.0;
    QTest::newRow("inner up") << QByteArray("innerFadeUpMs") << -3.0 << 1.0;
    QTest::newRow("outer up") << QByteArray("outerFadeUpMs") << -5.0 << 0.0;
    QTest::newRow("threshold free") << QByteArray("thresholdDb") << -70.0 << -70.0;
}

void TestAutoDuck::setterClamps()
{
    QFETCH(QByteArray, prop);
    QFETCH(double, written);
    QFETCH(double, stored);
    AutoDuckEffect d;
    QSignalSpy spy(&d, &MasterEffect::changed);
    // Builds the setter's name from the property: duckAmountDb gives setDuckAmountDb. It is called
    // by name, so each setter tested has to be known to Qt's meta-object system.
    const QByteArray setter = "set" + prop.left(1).toUpper() + prop.mid(1);
    QVERIFY(QMetaObject::invokeMethod(&d, setter.constData(), Q_ARG(float, float(written))));
    QCOMPARE(d.property(prop.constData()).toFloat(), float(stored));
    // A clamped value still counts as one change.
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TestAutoDuck)
#include "tst_autoduck.moc"
