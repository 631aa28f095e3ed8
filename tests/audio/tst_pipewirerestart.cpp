#include "AudioEngine.h"
#include "ClockedCounterSource.h"
#include "CoreAudioManager.h"
#include "PipeWireBackend.h"
#include "PipeWireTestSession.h"
#include "TakeGrowth.h"
#include "TrackModel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

// The device layer on an audio server of this test's own that is killed and
// started again in the middle of a take. Skipped without pipewire.
using namespace pwtest;

namespace {

// Deadlines for what the server does within a second or two; a busy
// machine's server may take many times that.
constexpr int kWaitMs = 20000;

void countEvent(AudioHardwareEvent, void* context)
{
    ++*static_cast<std::atomic<int>*>(context);
}

} // namespace

class TestPipeWireRestart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        if (!PrivateServer::available())
            QSKIP("pipewire, wireplumber or pw-cli not installed");
    }

    void aRestartedServerIsFoundAgainAndTheTakeGoesOn_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("seen going and coming") << false;
        // The GUI thread hears of both only once the server is back, which
        // may hand out the same handles as the old one.
        QTest::newRow("restarted while the program is busy") << true;
    }
    void aRestartedServerIsFoundAgainAndTheTakeGoesOn()
    {
        QFETCH(bool, busy);
        PrivateServer server;
        if (!server.startServer())
            QSKIP("the private PipeWire server did not come up");
        PipeWireBackend backend;
        QVERIFY(backend.isConnected());
        TrackModel model;
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, &backend);
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        model.addTrack(QStringLiteral("Voz"));
        model.updateInputDevice(0, server.source(), QStringLiteral("Fuente"));
        QVERIFY(mgr.start());
        model.setArmed(0, true);
        QCOMPARE(mgr.openInputDevices(), QStringList({server.source()}));
        QSignalSpy stopped(&engine, &AudioEngine::recordingStopped);
        QElapsedTimer clock;
        clock.start();
        engine.record();
        QVERIFY(mgr.isOutputOpen());
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > 4800, kWaitMs);

        QSignalSpy missing(&mgr, &CoreAudioManager::trackInputMissingChanged);
        QSignalSpy devices(&mgr, &CoreAudioManager::devicesChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        // Away for two seconds: longer than the GUI thread of a busy machine
        // ever waits between two looks at the take.
        server.stopServer();
        const qint64 goneAt = clock.elapsed(); // no block comes after this
        qint64 backAt = 0, step = 0;
        if (busy) {
            // No event is handled until the server is back.
            QElapsedTimer t;
            t.start();
            while (backend.isConnected() && t.elapsed() < kWaitMs)
                QThread::msleep(10);
            QVERIFY(!backend.isConnected());
            QThread::msleep(2000);
            backAt = clock.elapsed();
            QVERIFY(server.startServer());
            t.restart();
            while (!backend.isConnected() && t.elapsed() < kWaitMs)
                QThread::msleep(10);
            QVERIFY(backend.isConnected());
            QThread::msleep(200);
            // Now the GUI thread hears of it all at once.
            step = largestGrowth(engine, [&] { return engine.samplesRecorded() > (backAt + 200) * 48; }, kWaitMs);
            QCOMPARE(mgr.openInputDevices(), QStringList({server.source()}));
            QVERIFY(mgr.missingInputTracks().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(mgr.isOutputOpen(), kWaitMs);
        } else {
            // Killed: no devices, the track says its input is missing, and
            // the output is closed; nothing stands in for the source.
            QTRY_COMPARE_WITH_TIMEOUT(mgr.missingInputTracks(), QList<int>({0}), kWaitMs);
            QCOMPARE(missing.count(), 1);
            QVERIFY(!backend.isConnected());
            QCOMPARE(mgr.deviceCount(), 1); // the default row only
            QVERIFY(mgr.openInputDevices().isEmpty());
            QVERIFY(!mgr.isOutputOpen());
            QThread::msleep(2000);

            // Back: the backend reconnects by itself, the lists are rebuilt,
            // the source reopens and the output too, as the take still runs.
            devices.clear();
            backAt = clock.elapsed();
            QVERIFY(server.startServer());
            step = largestGrowth(
                engine,
                [&] { return mgr.missingInputTracks().isEmpty() && engine.samplesRecorded() > (backAt + 200) * 48; },
                kWaitMs);
            QVERIFY(mgr.missingInputTracks().isEmpty());
            QVERIFY(backend.isConnected());
            QVERIFY(devices.count() > 0);
            QVERIFY(mgr.deviceCount() >= 2);
            QCOMPARE(mgr.openInputDevices(), QStringList({server.source()}));
            QTRY_VERIFY_WITH_TIMEOUT(mgr.isOutputOpen(), kWaitMs);
        }
        const qint64 resumed = engine.samplesRecorded();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > resumed + 9600, kWaitMs);
        engine.stop();
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(stopped.count(), 1);

        // The time the server was away is in the take, as silence: when it
        // came back the take grew at once by at least that time. Against the
        // clock around the gap only: a busy server loses time of its own
        // elsewhere.
        const qint64 frames = stopped.first().first().toLongLong();
        QVERIFY2(step >= (backAt - goneAt - 1) * 48,
                 qPrintable(QStringLiteral("%1 frames at once for %2 ms away").arg(step).arg(backAt - goneAt)));
        QVERIFY2(frames <= (elapsed + 100) * 48, qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(elapsed)));
        int rate = 0, channels = 0;
        QCOMPARE(qint64(model.trackSourceSamples(0, 0, &rate, &channels).size()), frames * 2);
        mgr.stopAll();
    }

    // A source whose frames count the time: after an unplug or a restart of
    // the server, the take must go on at the frame the source has reached,
    // whatever block the graph runs at and however long the stream took to
    // open again. Across the gap, the counter steps on by as many frames as
    // the take holds silence, to within one block. Elsewhere a loaded server
    // may lose a block of either, which is its own business.
    void aReturningInputStaysInStepWithItsSource_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("quantum"); // the source's own block; 0: the program's
        QTest::newRow("unplugged") << false << 0;
        QTest::newRow("unplugged, 256-frame blocks") << false << 256;
        QTest::newRow("server restarted") << true << 0;
        QTest::newRow("server restarted, 256-frame blocks") << true << 256;
    }
    void aReturningInputStaysInStepWithItsSource()
    {
        QFETCH(bool, restart);
        QFETCH(int, quantum);
        PrivateServer server;
        if (!server.startServer())
            QSKIP("the private PipeWire server did not come up");
        const QString id = QStringLiteral("rv-counter");
        takewitness::ClockedCounterSource source(id, quantum);
        QVERIFY(source.plug());
        PipeWireBackend backend;
        TrackModel model;
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, &backend);
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        model.addTrack(QStringLiteral("Voz"));
        model.updateInputDevice(0, id, QStringLiteral("Contador"));
        QVERIFY(mgr.start());
        QTRY_COMPARE_WITH_TIMEOUT(mgr.deviceChannelCount(id), 2, kWaitMs);
        model.setArmed(0, true);
        QCOMPARE(mgr.openInputDevices(), QStringList({id}));
        engine.record();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > 48000, kWaitMs);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        if (restart)
            server.stopServer();
        source.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(mgr.missingInputTracks(), QList<int>({0}), kWaitMs);
        // Away for two seconds, as a cable pulled and put back.
        QElapsedTimer away;
        away.start();
        QTRY_VERIFY_WITH_TIMEOUT(away.elapsed() >= 2000, kWaitMs);
        if (restart)
            QVERIFY(server.startServer());
        QVERIFY(source.plug());
        QTRY_VERIFY_WITH_TIMEOUT(mgr.missingInputTracks().isEmpty(), kWaitMs);
        const qint64 resumed = engine.samplesRecorded();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > resumed + 48000, kWaitMs);
        // A stream slow to start on a restarted server makes a good part of
        // that second the silence of its opening: a second of the source
        // itself, too, before the take ends.
        QTRY_VERIFY_WITH_TIMEOUT(source.framesPlayed() > 48000, kWaitMs);
        engine.stop();
        mgr.stopAll();
        source.unplug();

        int rate = 0, channels = 0;
        const QList<float> take = model.trackSourceSamples(0, 0, &rate, &channels);
        QCOMPARE(channels, 2);
        // The gap: the longest run of silence between two counter frames.
        // Against the frames on its edges: a loaded server may skip a cycle
        // elsewhere, and the stream that plays the source keeps a buffer
        // ready ahead, so the source's frames lag the clock by a block or by
        // none, as the stream happens to start.
        qint64 lastF = -1, lastV = -1, gapFrom = 0, gapTo = 0, before = 0, after = 0;
        for (qint64 f = 0; f < take.size() / 2; ++f) {
            const qint64 v = takewitness::counterAt(take[2 * f], take[2 * f + 1]);
            if (v < 0)
                continue;
            if (lastF >= 0 && f - lastF > gapTo - gapFrom) {
                gapFrom = lastF + 1;
                gapTo = f;
                before = lastV - lastF;
                after = v - f;
            }
            lastF = f;
            lastV = v;
        }
        const QList<takewitness::ClockedCounterSource::Stay> stays = source.stays();
        QCOMPARE(stays.size(), 2);
        const qint64 block = std::max(stays.at(0).lastBlock, stays.at(1).firstBlock);
        QVERIFY2(gapTo - gapFrom > 48000 && gapFrom > 24000 && lastF - gapTo > 24000,
                 qPrintable(QStringLiteral("a gap of %1 frames at take frame %2, of a take of %3")
                                .arg(gapTo - gapFrom)
                                .arg(gapFrom)
                                .arg(take.size() / 2)));
        QVERIFY2(std::abs(after - before) <= block,
                 qPrintable(QStringLiteral("the take is %1 frames off its source after a gap of %2 frames at take "
                                           "frame %3 (blocks of %4)")
                                .arg(after - before)
                                .arg(gapTo - gapFrom)
                                .arg(gapFrom)
                                .arg(block)));
    }

    void aBackendMadeBeforeTheServerFindsItWhenItComes()
    {
        PrivateServer server;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[PipeWire\\] ")));
        PipeWireBackend backend;
        QVERIFY(!backend.isConnected());
        std::atomic<int> events{0};
        QVERIFY(backend.addListener(AudioHardwareEvent::DeviceList, countEvent, &events));
        if (!server.startServer())
            QSKIP("the private PipeWire server did not come up");
        auto sourceHandle = [&] {
            for (AudioDeviceHandle h : backend.devices())
                if (backend.deviceUid(h) == server.source())
                    return h;
            return 0u;
        };
        QTRY_VERIFY_WITH_TIMEOUT(backend.isConnected() && sourceHandle() != 0, kWaitMs);
        QVERIFY(events.load() > 0);
        QCOMPARE(backend.channelCount(sourceHandle(), AudioDirection::Input), 2);
        backend.removeListener(AudioHardwareEvent::DeviceList, countEvent, &events);
    }
};

QTEST_GUILESS_MAIN(TestPipeWireRestart)
#include "tst_pipewirerestart.moc"
