#include "AudioDeviceUnit.h"
#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "PipeWireBackend.h"
#include "PipeWireTestSession.h"
#include "TakeGrowth.h"
#include "TrackModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>

// The engine, the device layer and the document on the private PipeWire
// session of scripts/test.sh; skipped without one.
using namespace pwtest;

namespace {

// Deadlines for what the server does within a fraction of a second; a busy
// machine's server may take many times that.
constexpr int kWaitMs = 15000;

struct SinkProbe
{
    AudioDeviceUnit* unit = nullptr;
    std::atomic<int> callbacks{0};
    float peak = 0; // written on the capture thread, read after stop()
    float left[8192];
    float right[8192];
};

int probeInput(void* ctx, quint32 frames)
{
    auto* p = static_cast<SinkProbe*>(ctx);
    frames = std::min<quint32>(frames, 8192);
    AudioChannelBuffer b[2] = {{1, frames * 4, p->left}, {1, frames * 4, p->right}};
    AudioBufferSet set{2, b};
    if (p->unit->render(frames, &set) == 0) {
        for (quint32 i = 0; i < frames; ++i)
            p->peak = std::max(p->peak, std::fabs(p->left[i]));
    }
    ++p->callbacks;
    return 0;
}

// What an input unit tells of its blocks, on the capture thread.
struct BlockClock
{
    AudioDeviceUnit* unit = nullptr;
    std::atomic<int> blocks{0};
    std::atomic<int> untimed{0};
    std::atomic<int> ahead{0};            // blocks said to end after they came in
    std::atomic<qint64> furthestAheadNs{0};
    std::atomic<int> backwards{0};        // blocks said to begin before the one before
    qint64 lastStartNs = 0;               // capture thread only
};

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int clockInput(void* ctx, quint32 frames)
{
    auto* p = static_cast<BlockClock*>(ctx);
    const qint64 arrived = steadyNowNs();
    const qint64 start = p->unit->blockStartNs();
    if (start == 0) {
        ++p->untimed;
    } else {
        const qint64 end = start + qint64(frames) * 1000000000 / 48000;
        if (end > arrived) {
            ++p->ahead;
            p->furthestAheadNs.store(std::max(p->furthestAheadNs.load(), end - arrived));
        }
        if (start <= p->lastStartNs)
            ++p->backwards;
        p->lastStartNs = start;
    }
    ++p->blocks;
    return 0;
}

} // namespace

class TestPipeWireEngine : public QObject
{
    Q_OBJECT
    std::unique_ptr<PipeWireBackend> backend;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        if (sinkName().isEmpty() || sourceName().isEmpty())
            QSKIP("no private PipeWire session (RV_PW_SINK/RV_PW_SOURCE unset); run through scripts/test.sh");
        backend = std::make_unique<PipeWireBackend>();
        if (!backend->isConnected())
            QSKIP("PipeWire server not reachable");
    }

    void playsTheMixIntoTheSinkAndStopsAtTheEnd()
    {
        TrackModel model;
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, backend.get());
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        mgr.setOutputDeviceId(sinkName());
        model.addTrack(QStringLiteral("Tono"));
        const int src = model.addSourceToTrack(0, tone(48000, 1000, 0.5f), 48000, 2);
        model.addClipRaw(0, src, 0, 0, 48000);
        QVERIFY(mgr.start());
        QVERIFY(mgr.isOutputOpen());

        // Listen at the sink with an input unit of our own: it records what
        // the sink plays, and its first callback says it is linked.
        SinkProbe probe;
        AudioDeviceHandle sink = 0;
        for (AudioDeviceHandle h : backend->devices())
            if (backend->deviceUid(h) == sinkName())
                sink = h;
        auto unit = backend->createUnit(AudioDirection::Input);
        probe.unit = unit.get();
        QVERIFY(unit && unit->setDevice(sink) && unit->setFormat({48000, 2, false})
                && unit->setInputCallback(probeInput, &probe) && unit->initialize() && unit->start());
        QTRY_VERIFY_WITH_TIMEOUT(probe.callbacks.load() > 0, kWaitMs);
        QSignalSpy stopped(&engine, &AudioEngine::playbackStopped);
        QElapsedTimer t;
        t.start();
        engine.play();
        // The second of sound plays at the server's pace, which a busy
        // machine only slows down: it never ends early.
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
        const qint64 took = t.elapsed();
        QVERIFY2(took > 800, qPrintable(QString::number(took)));
        QVERIFY(!mgr.isOutputOpen());
        QThread::msleep(100);
        unit->stop();
        QVERIFY2(probe.peak > 0.4f && probe.peak < 0.6f, qPrintable(QString::number(probe.peak)));
        mgr.stopAll();
    }

    void recordsAToneFromTheVirtualSource()
    {
        TrackModel model;
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, backend.get());
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        model.addTrack(QStringLiteral("Voz"));
        model.updateInputDevice(0, sourceName(), QStringLiteral("Test"));
        QVERIFY(mgr.start());
        model.setArmed(0, true);
        QCOMPARE(mgr.openInputDevices(), QStringList({sourceName()}));
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeWav(wav, tone(48000, 1000, 0.5f)));
        QSignalSpy stopped(&engine, &AudioEngine::recordingStopped);
        QElapsedTimer clock;
        clock.start();
        engine.record();
        QVERIFY(playIntoSource(wav, QStringLiteral("rv-tst-engine-tone")));
        QThread::msleep(100);
        engine.stop();
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(stopped.count(), 1);
        // At least the tone, and no more than the time recorded.
        const qint64 frames = stopped.first().first().toLongLong();
        QVERIFY2(frames > 48000 && frames <= (elapsed + 100) * 48,
                 qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(elapsed)));
        int rate = 0, channels = 0;
        const QList<float> take = model.trackSourceSamples(0, 0, &rate, &channels);
        QCOMPARE(qint64(take.size()), frames * 2);
        float peak = 0;
        for (float v : take)
            peak = std::max(peak, std::fabs(v));
        QVERIFY2(peak > 0.4f && peak < 0.6f, qPrintable(QString::number(peak)));
        mgr.stopAll();
    }

    // A capture block holds frames the device took before the block was
    // handed on, never frames still to come: a returning input's silence is
    // measured from the end of the last block it delivered, so a block timed
    // a cycle ahead (a virtual source reports no delay) cut that silence short.
    void anInputBlockEndsBeforeItIsHandedOn()
    {
        AudioDeviceHandle source = 0;
        for (AudioDeviceHandle h : backend->devices())
            if (backend->deviceUid(h) == sourceName())
                source = h;
        QVERIFY(source != 0);
        BlockClock probe;
        auto unit = backend->createUnit(AudioDirection::Input);
        probe.unit = unit.get();
        QVERIFY(unit && unit->setDevice(source) && unit->setFormat({48000, 2, false})
                && unit->setInputCallback(clockInput, &probe) && unit->initialize() && unit->start());
        QTRY_VERIFY_WITH_TIMEOUT(probe.blocks.load() >= 20, kWaitMs);
        unit->stop();
        unit->uninitialize();
        QCOMPARE(probe.untimed.load(), 0);
        QVERIFY2(probe.ahead.load() == 0,
                 qPrintable(QStringLiteral("%1 of %2 blocks end after they came in, up to %3 µs")
                                .arg(probe.ahead.load())
                                .arg(probe.blocks.load())
                                .arg(probe.furthestAheadNs.load() / 1000)));
        QCOMPARE(probe.backwards.load(), 0);
    }

    void aSourceDestroyedAndMadeAgainMidTakeIsWaitedForAndResumed()
    {
        // A source of this test's own: the shared one serves the others.
        const QString name = QStringLiteral("rv-tst-comeback-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(createNode(name, QStringLiteral("Audio/Source/Virtual")));
        auto cleanup = qScopeGuard([&] { destroyNode(name); });
        TrackModel model;
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, backend.get());
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        model.addTrack(QStringLiteral("Voz"));
        model.updateInputDevice(0, name, QStringLiteral("Vuelve"));
        QVERIFY(mgr.start());
        QTRY_VERIFY_WITH_TIMEOUT(mgr.deviceChannelCount(name) == 2, kWaitMs);
        model.setArmed(0, true);
        QCOMPARE(mgr.openInputDevices(), QStringList({name}));
        QSignalSpy stopped(&engine, &AudioEngine::recordingStopped);
        QElapsedTimer clock;
        clock.start();
        engine.record();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > 4800, kWaitMs);

        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[CoreAudio] Pista 0 sin entrada: falta el dispositivo %1").arg(name)));
        QVERIFY(destroyNode(name));
        const qint64 goneAt = clock.elapsed(); // no block comes after this
        QTRY_COMPARE_WITH_TIMEOUT(mgr.missingInputTracks(), QList<int>({0}), kWaitMs);
        QVERIFY(mgr.isTrackInputMissing(0));
        QVERIFY(mgr.openInputDevices().isEmpty()); // the default source does not stand in
        // Away for two seconds: longer than the GUI thread of a busy machine
        // ever waits between two looks at the take.
        QThread::msleep(2000);
        const qint64 backAt = clock.elapsed();
        QVERIFY(createNode(name, QStringLiteral("Audio/Source/Virtual")));
        const qint64 step = largestGrowth(
            engine, [&] { return mgr.missingInputTracks().isEmpty() && engine.samplesRecorded() > (backAt + 200) * 48; },
            kWaitMs);
        QVERIFY(mgr.missingInputTracks().isEmpty());
        QCOMPARE(mgr.openInputDevices(), QStringList({name}));
        const qint64 resumed = engine.samplesRecorded();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > resumed + 9600, kWaitMs);
        engine.stop();
        const qint64 elapsed = clock.elapsed();

        // The take spans the whole recording, the time away included: when
        // the source came back the take grew at once by at least the time it
        // was gone, as silence. Against the clock around the gap only: a busy
        // server loses time of its own elsewhere.
        QCOMPARE(stopped.count(), 1);
        const qint64 frames = stopped.first().first().toLongLong();
        QVERIFY2(step >= (backAt - goneAt - 1) * 48,
                 qPrintable(QStringLiteral("%1 frames at once for %2 ms away").arg(step).arg(backAt - goneAt)));
        QVERIFY2(frames <= (elapsed + 100) * 48, qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(elapsed)));
        mgr.stopAll();
    }
};

QTEST_GUILESS_MAIN(TestPipeWireEngine)
#include "tst_pipewireengine.moc"
