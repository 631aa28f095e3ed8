/*
 * Compares the curve that EqualizerEffect reports through responseDb() with what the effect does
 * to real sine tones. For each setting the curve is asked for once, then each frequency is run
 * through the same effect and its level measured. The two must agree within 0.1 dB. A second test
 * passes values that are no usable frequency or rate.
 */
#include "SignalUtil.h"

#include "EqualizerEffect.h"

#include <QTest>

// The curve the equaliser panel draws is the response the sound goes through.
class TestEqCurve : public QObject
{
    Q_OBJECT
private slots:
    void curveMatchesMeasuredResponse_data()
    {
        QTest::addColumn<float>("hpf");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("mid");
        QTest::addColumn<float>("midQ");
        QTest::addColumn<float>("high");
        QTest::addColumn<int>("rate");
        QTest::newRow("flat") << 0.0f << 0.0f << 0.0f << 1.0f << 0.0f << 48000;
        QTest::newRow("shelves boosted") << 0.0f << 12.0f << 0.0f << 1.0f << 12.0f << 48000;
        QTest::newRow("shelves cut, mid boost") << 0.0f << -12.0f << 9.0f << 2.0f << -8.0f << 48000;
        QTest::newRow("high-pass and mid cut") << 120.0f << 3.0f << -12.0f << 0.5f << 6.0f << 48000;
        QTest::newRow("44.1 kHz") << 80.0f << -6.0f << 6.0f << 1.0f << 10.0f << 44100;
    }
    void curveMatchesMeasuredResponse()
    {
        QFETCH(float, hpf);
        QFETCH(float, low);
        QFETCH(float, mid);
        QFETCH(float, midQ);
        QFETCH(float, high);
        QFETCH(int, rate);
        EqualizerEffect eq;
        eq.setEnabled(true);
        eq.setHpfFreq(hpf);
        eq.setLowGainDb(low);
        eq.setMidGainDb(mid);
        eq.setMidQ(midQ);
        eq.setHighGainDb(high);
        // Whole numbers of Hz complete whole cycles in the one second that is measured, and the
        // highest, 16000, stays below half of either sample rate.
        const QList<int> freqs = {40, 100, 200, 500, 1000, 2000, 5000, 10000, 16000};
        QVariantList asked;
        for (int f : freqs)
            asked << f;
        const QVariantList curve = eq.responseDb(asked, rate);
        QCOMPARE(curve.size(), freqs.size());
        for (int i = 0; i < freqs.size(); ++i) {
            // At amplitude 0.25 a 12 dB boost reaches about 0.995, just under full scale.
            auto buf = sig::sine(freqs[i], rate, 2 * rate, 2, 0.25f);
            // Clears what the previous tone left in the filters.
            eq.reset();
            sig::run(eq, buf, 2, rate);
            // Measures the second of the two seconds, after the filters have settled. Dividing by
            // the input amplitude leaves the gain.
            const double measured = sig::toDb(sig::toneAmplitude(buf, 2, 0, freqs[i], rate, rate, 2 * rate) / 0.25);
            const double drawn = curve.at(i).toDouble();
            if (std::fabs(measured - drawn) > 0.1)
                QFAIL(qPrintable(QStringLiteral("%1 Hz: drawn %2 dB, measured %3 dB").arg(freqs[i]).arg(drawn).arg(measured)));
        }
    }

    // What a caller may hand over that is not a frequency: no crash, 0 dB.
    void oddInputs()
    {
        EqualizerEffect eq;
        // With the low shelf raised, a 0 dB answer below shows that the value was turned away, not
        // that the curve is flat.
        eq.setLowGainDb(12);
        QVERIFY(eq.responseDb({100.0}, 0).isEmpty());
        // Each entry gets an answer, so positions still match the request. 1e9 Hz is far above
        // half the rate and need only give a finite number.
        const QVariantList r = eq.responseDb({QStringLiteral("x"), -5.0, 0.0, qQNaN(), 1e9}, 48000);
        QCOMPARE(r.size(), 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(r.at(i).toDouble(), 0.0);
        QVERIFY(std::isfinite(r.at(4).toDouble()));
    }
};

QTEST_APPLESS_MAIN(TestEqCurve)
#include "tst_eqcurve.moc"
