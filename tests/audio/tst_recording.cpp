#include "AudioEngine.h"
#include "FakeTrackSource.h"
#include "TrackModel.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

QVector<float> block(int frames, float l, float r)
{
    return FakeTrackSource::constant(frames, l, r);
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT
private slots:
    void takesStartAtThePlayheadAndStopMovesItToTheEnd()
    {
        FakeTrackSource doc;
        doc.addTrack();
        doc.addTrack();
        doc.tracks[0].armed = doc.tracks[1].armed = true;
        AudioEngine e;
        e.setTrackSource(&doc);
        e.seekTime(10.0);
        QSignalSpy stopped(&e, &AudioEngine::recordingStopped);
        e.record();
        QCOMPARE(e.state(), AudioEngine::Recording);
        const QVector<float> b = block(1000, 0.25f, -0.25f);
        // Two devices a little apart: each track keeps its own position.
        for (int i = 0; i < 96; ++i)
            e.onAudioInput(0, b.constData(), 1000);
        for (int i = 0; i < 97; ++i)
            e.onAudioInput(1, b.constData(), 1000);
        QCOMPARE(e.samplesRecorded(), qlonglong(97000));
        QCOMPARE(e.playheadFrame(), qint64(480000 + 97000));
        e.stop();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.first().first().toLongLong(), qint64(97000));
        QCOMPARE(doc.tracks[0].takeStart, qint64(480000));
        QCOMPARE(doc.tracks[0].take.size(), 96000 * 2);
        QCOMPARE(doc.tracks[1].take.size(), 97000 * 2);
        QCOMPARE(e.playheadFrame(), qint64(577000));
        QCOMPARE(e.currentTime(), 577000.0 / 48000.0);
        QCOMPARE(e.totalTime(), 577000.0 / 48000.0);
        QCOMPARE(e.samplesRecorded(), qlonglong(97000)); // kept until the next take
    }

    void recordDuringPlaybackWithReturnStartsWherePlaybackStarted()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(480000, 0.1f, 0.1f));
        doc.tracks[0].armed = true;
        AudioEngine e;
        e.setTrackSource(&doc);
        e.setReturnPlayheadOnStop(true);
        e.seekTime(2.0);
        e.play();
        e.seekTime(5.0);
        e.record();
        QCOMPARE(doc.tracks[0].takeStart, qint64(96000));
    }

    void refusedWithoutArmedTracks()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(480000, 0.1f, 0.1f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        QTest::ignoreMessage(QtWarningMsg, "[AudioEngine] No se puede grabar: ninguna pista armada.");
        e.record();
        QCOMPARE(e.state(), AudioEngine::Stopped); // the playback was stopped first
    }

    void aTrackArmedDuringTheTakeIsMeteredNotRecorded()
    {
        FakeTrackSource doc;
        doc.addTrack();
        doc.addTrack();
        doc.tracks[0].armed = true;
        AudioEngine e;
        e.setTrackSource(&doc);
        e.record();
        doc.tracks[1].armed = true;
        const QVector<float> b = block(512, 0.5f, 0.5f);
        e.onAudioInput(1, b.constData(), 512);
        e.stop();
        QCOMPARE(doc.tracks[1].begun, 0);
        QVERIFY(doc.tracks[1].take.isEmpty());
    }

    void inputMeterAppliesTheTrackGain_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("level");
        QTest::newRow("clipped at 1") << 2.0f << 1.0f;
        QTest::newRow("halved") << 0.5f << 0.3f;
    }
    void inputMeterAppliesTheTrackGain()
    {
        QFETCH(float, gain);
        FakeTrackSource doc;
        doc.addTrack();
        doc.tracks[0].gain = gain;
        AudioEngine e;
        e.setTrackSource(&doc);
        const QVector<float> b = block(256, 0.6f, -0.6f);
        e.onAudioInput(0, b.constData(), 256); // stopped: meters only
        QTEST(doc.tracks[0].levelL, "level");
        QTEST(doc.tracks[0].levelR, "level");
        QCOMPARE(doc.writes.load(), 0);
    }

    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void noFrameIsLostWhileTheDocumentIsLockedForLong_data()
    {
        QTest::addColumn<bool>("realDocument");
        QTest::newRow("track document") << true;
        QTest::newRow("fake document") << false;
    }
    void noFrameIsLostWhileTheDocumentIsLockedForLong()
    {
        QFETCH(bool, realDocument);
        FakeTrackSource doc;
        TrackModel model;
        AudioEngine e;
        QRecursiveMutex* lock = &doc.mutex;
        if (realDocument) {
            model.addTrack(QStringLiteral("Voz"));
            model.setArmed(0, true);
            e.setTrackModel(&model);
            lock = model.mutex();
        } else {
            doc.addTrack();
            doc.tracks[0].armed = true;
            e.setTrackSource(&doc);
        }
        e.record();
        // An input thread delivering 10 ms blocks in real time, with a
        // numbered signal so a dropped or repeated block shows.
        std::atomic<bool> run{true};
        std::atomic<qint64> delivered{0};
        std::atomic<qint64> slowest{0};
        std::thread input([&] {
            std::vector<float> buf(2 * 480);
            auto next = std::chrono::steady_clock::now();
            while (run) {
                const qint64 first = delivered;
                for (int i = 0; i < 480; ++i)
                    buf[size_t(2 * i)] = buf[size_t(2 * i + 1)] = float((first + i) % 100000);
                const auto t0 = std::chrono::steady_clock::now();
                e.onAudioInput(0, buf.data(), 480);
                const qint64 took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - t0).count();
                slowest = std::max<qint64>(slowest, took);
                delivered += 480;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        QTest::qWait(200);
        lock->lock(); // a long edit on the GUI thread
        QThread::msleep(2000);
        lock->unlock();
        QTest::qWait(200);
        run = false;
        input.join();
        e.stop();
        int rate = 0, channels = 0;
        const QList<float> take = realDocument ? model.trackSourceSamples(0, 0, &rate, &channels) : doc.tracks[0].take;
        QCOMPARE(qint64(take.size() / 2), delivered.load());
        for (qint64 n = 0; n < delivered; ++n) {
            if (take[2 * n] != float(n % 100000))
                QFAIL(qPrintable(QStringLiteral("frame %1 wrong").arg(n)));
        }
        QVERIFY2(slowest < 100, qPrintable(QString::number(slowest)));
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
