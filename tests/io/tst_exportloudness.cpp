/*
 * Checks the exporter's static resampling and loudness steps on short generated buffers, with no
 * document or mixer involved. Frame counts and interpolation weights are read off a ramp whose
 * samples tell their own frame, and gains off bursts scaled beforehand to a known loudness. That
 * scaling uses the exporter's own measurement, so the tests show that measuring and normalising
 * agree with each other.
 */
#include "ExportFixture.h"

#include <QTest>

namespace {

// A stereo saw whose value names its frame modulo 64: left f, right -f.
QList<float> ramp(qint64 frames)
{
    // Whole numbers up to 63 are exact in a float, so an interpolated value minus the ramp value
    // before it is the weight itself, except across the step from 63 back to 0.
    QList<float> s(frames * 2);
    for (qint64 f = 0; f < frames; ++f) {
        s[2 * f] = float(f % 64);
        s[2 * f + 1] = -float(f % 64);
    }
    return s;
}

// Material scaled to an integrated loudness, as the exporter measures it.
QList<float> atLoudness(double lufs, qint64 frames)
{
    QList<float> s = bursts(frames, 0.1f);
    // Scaling by g moves the loudness by 20 log10 g: material measured at -24 and wanted at -30
    // gets 10^(-6/20), about 0.501.
    const float g = float(std::pow(10.0, (lufs - ExportManager::measureLUFS(s, 48000, 2)) / 20.0));
    for (float& v : s)
        v *= g;
    return s;
}

float peakOf(const QList<float>& s)
{
    float p = 0;
    for (float v : s)
        p = std::max(p, std::fabs(v));
    return p;
}

} // namespace

class TestExportLoudness : public QObject
{
    Q_OBJECT
private slots:
    void resampleCounts_data()
    {
        QTest::addColumn<int>("inRate");
        QTest::addColumn<int>("outRate");
        QTest::addColumn<qint64>("inFrames");
        QTest::addColumn<qint64>("outFrames");
        QTest::newRow("one second down") << 48000 << 44100 << qint64(48000) << qint64(44100);
        QTest::newRow("one second up") << 44100 << 48000 << qint64(44100) << qint64(48000);
        // 1001 x 44100 / 48000 is 919.67, and the fraction is dropped.
        QTest::newRow("odd length") << 48000 << 44100 << qint64(1001) << qint64(919);
        QTest::newRow("equal rates") << 48000 << 48000 << qint64(777) << qint64(777);
        QTest::newRow("nothing") << 48000 << 44100 << qint64(0) << qint64(0);
    }
    void resampleCounts()
    {
        QFETCH(int, inRate);
        QFETCH(int, outRate);
        QFETCH(qint64, inFrames);
        QFETCH(qint64, outFrames);
        // Old contents must be replaced, so the row with no input has to end with an empty list.
        QList<float> out{1, 2, 3};
        ExportManager::resampleLinear(ramp(inFrames), inRate, out, outRate, 2);
        QCOMPARE(out.size(), outFrames * 2);
    }

    void resampleWeights()
    {
        const QList<float> in = ramp(48000);
        QList<float> out;
        ExportManager::resampleLinear(in, 48000, out, 44100, 2);
        // Output frame 44099 lies between input frames 47998 and 47999, at
        // 0.9116 of the way.
        const float w = out[2 * 44099] - float(47998 % 64);
        // 47998 modulo 64 is 62 and the next frame holds 63, so the sample itself reads about
        // 62.9116.
        QVERIFY2(std::fabs(w - 0.9116f) < 1e-4f, qPrintable(QString::number(w)));
        QCOMPARE(out[2 * 44099 + 1], -out[2 * 44099]);
        QCOMPARE(out[0], 0.0f);
        // The last frame reads the last input frame twice at the end.
        ExportManager::resampleLinear(in, 48000, out, 96000, 2);
        // Output frame 95999 falls at input position 47999.5, beyond which there is no neighbour
        // to blend with.
        QCOMPARE(out[out.size() - 2], in[in.size() - 2]);

        QList<float> none{1};
        ExportManager::resampleLinear(in, 48000, none, 44100, 0);
        QVERIFY(none.isEmpty());
        ExportManager::resampleLinear(in, 48000, none, 48000, 2);
        QCOMPARE(none, in);
    }

    void unmeasurable_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // One frame short of a second at 48000 Hz.
        QTest::newRow("under a second") << bursts(47'999, 0.5f) << 48000 << 2;
        QTest::newRow("silence") << QList<float>(96'000 * 2, 0.0f) << 48000 << 2;
        QTest::newRow("empty") << QList<float>() << 48000 << 2;
        QTest::newRow("no channels") << bursts(96'000, 0.5f) << 48000 << 0;
        QTest::newRow("no rate") << bursts(96'000, 0.5f) << 0 << 2;
    }
    void unmeasurable()
    {
        QFETCH(QList<float>, samples);
        QFETCH(int, rate);
        QFETCH(int, channels);
        // -100 means that nothing could be measured. Taken as a real loudness it would ask for 84
        // dB of gain, so the samples must stay untouched.
        QCOMPARE(ExportManager::measureLUFS(samples, rate, channels), -100.0);
        QList<float> copy = samples;
        ExportManager::applyLUFSNormalization(copy, rate, channels, -16.0);
        QCOMPARE(copy, samples);
    }

    // A plain gain, or the guard that keeps the sample peak at 0.99.
    void normalise_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<float>("spike");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("gainDb");
        QTest::newRow("-12 to -16 attenuates 4 dB") << -12.0 << 0.0f << -16.0 << -4.0;
        QTest::newRow("-30 to -16 raises 14 dB") << -30.0 << 0.0f << -16.0 << 14.0;
        // The loudness gain would be +14 dB; the peak of 0.5 allows 0.99 / 0.5.
        QTest::newRow("clip guard") << -30.0 << 0.5f << -16.0 << 20.0 * std::log10(0.99 / 0.5);
    }
    void normalise()
    {
        QFETCH(double, from);
        QFETCH(float, spike);
        QFETCH(double, target);
        QFETCH(double, gainDb);
        QList<float> s = atLoudness(from, 5 * 48000);
        if (spike > 0)
            s[2 * 100'000] = spike;
        const QList<float> before = s;
        ExportManager::applyLUFSNormalization(s, 48000, 2, target);
        const double g = std::pow(10.0, gainDb / 20.0);
        // The odd stride visits both channels. It misses the spike at sample 200000, which the
        // peak check covers.
        for (qsizetype k = 0; k < s.size(); k += 997)
            QVERIFY(std::fabs(s[k] - before[k] * g) <= 1e-5 * std::max(1.0, std::fabs(double(s[k]))));
        if (spike > 0)
            QVERIFY(std::fabs(peakOf(s) - 0.99f) < 1e-5f);
        else
            QVERIFY(std::fabs(ExportManager::measureLUFS(s, 48000, 2) - target) < 0.01);
    }
};

QTEST_GUILESS_MAIN(TestExportLoudness)
#include "tst_exportloudness.moc"
