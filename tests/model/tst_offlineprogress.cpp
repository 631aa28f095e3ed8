#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "TrackModel.h"
#include "UndoManager.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace {

constexpr int kRate = 48000;

// Ten minutes of stereo speech-like material in a mapping, as a long import
// holds it: noise bursts of changing level with pauses, a click every few
// seconds.
std::shared_ptr<MmapAudioBuffer> material(qint64 frames)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(frames * 2))
        return nullptr;
    float* d = b->data();
    quint32 x = 2463534242u;
    for (qint64 f = 0; f < frames; ++f) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const qint64 inCycle = f % (7 * kRate);
        const float level = inCycle < 6 * kRate ? 0.05f + 0.1f * float((f / kRate) % 3) : 0.0f;
        float s = (float(x % 20001) - 10000.0f) / 10000.0f * level;
        if (inCycle == 3 * kRate)
            s = 0.9f;
        d[2 * f] = s;
        d[2 * f + 1] = 0.7f * s;
    }
    return b;
}

} // namespace

// A long whole-track edit run as a job tells how far it got while it runs,
// not only at its end: the badge's percentage moves.
class TestOfflineProgress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void longEditsReportAsTheyGo_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("dynamic normalisation") << QStringLiteral("dynamic");
        QTest::newRow("de-clicker") << QStringLiteral("declick");
    }
    void longEditsReportAsTheyGo()
    {
        QFETCH(QString, edit);
        const qint64 frames = 10 * 60 * qint64(kRate);
        const auto source = material(frames);
        QVERIFY(source);
        TrackModel model;
        JobRunner runner;
        UndoManager undo;
        undo.setTrackModel(&model);
        undo.setJobRunner(&runner);
        model.setJobRunner(&runner);
        model.addTrack(QStringLiteral("Voz"));
        model.addMappedSourceToTrack(0, source, kRate, 2);
        model.addClipRaw(0, 0, 0, 0, frames);
        const double before = model.computeClipLoudnessLufs(0, 0);

        // What the window hears while the job runs.
        QList<double> shown;
        connect(&runner, &JobRunner::progressChanged, this, [&] {
            const double p = runner.progress();
            if (runner.busy() && p >= 0.0 && (shown.isEmpty() || p != shown.last()))
                shown << p;
        });
        QSignalSpy finished(&runner, &JobRunner::jobFinished);
        QSignalSpy repaired(&model, &TrackModel::deClickDone);
        if (edit == QLatin1String("dynamic"))
            undo.dynamicNormalizeTrack(0, -16.0);
        else
            QCOMPARE(model.deClickSelection(0, 0.0, double(frames) / kRate, -30.0f, 0.8), -1);
        QVERIFY(runner.busy());
        QVERIFY(finished.wait(120000));

        // The edit was made...
        if (edit == QLatin1String("dynamic")) {
            QVERIFY(std::fabs(model.computeClipLoudnessLufs(0, 0) - before) > 1.0);
        } else {
            QCOMPARE(repaired.count(), 1);
            QVERIFY(repaired.first().at(1).toInt() > 50);
        }
        // ...and the share done rose through many values on the way.
        QList<double> between;
        for (double p : std::as_const(shown))
            if (p > 0.0 && p < 1.0)
                between << p;
        QVERIFY2(between.size() >= 5, qPrintable(QString("shown: %1").arg(shown.size())));
        QVERIFY(std::is_sorted(shown.cbegin(), shown.cend()));
    }
};

QTEST_GUILESS_MAIN(TestOfflineProgress)
#include "tst_offlineprogress.moc"
