#include "AudioEngine.h"
#include "FakeTrackSource.h"
#include "FloatWavFile.h"
#include "RecoveryWorker.h"
#include "Sanitizers.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

namespace {

QVector<float> block(int frames, float l, float r)
{
    return FakeTrackSource::constant(frames, l, r);
}

// Room for a slow, busy machine: the conditions waited on hold within a few
// seconds.
constexpr int kHoldDeadlineMs = 30000;

// True once the engine's update timer has run n more times.
bool waitForTicks(AudioEngine& e, int n)
{
    QSignalSpy ticks(&e, &AudioEngine::levelsChanged);
    return QTest::qWaitFor([&] { return ticks.count() >= n; }, 10000);
}

QString recoveryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
}

// Frame n of every take in these tests carries (n, -n).
bool numbered(const QList<float>& take, qint64* wrongAt)
{
    for (qint64 n = 0; n < take.size() / 2; ++n) {
        if (take[2 * n] != float(n) || take[2 * n + 1] != -float(n)) {
            *wrongAt = n;
            return false;
        }
    }
    return true;
}

// An input device on a wall clock: every period it has a block of numbered
// frames ready and hands it to the engine. A callback that comes back late
// makes it overrun, as hardware does: past its buffer of about a second the
// oldest frames are gone, and the numbering skips them. A second is far
// less than the holds of the document lock below, and enough for a busy
// machine that leaves the thread waiting for a core.
class ClockedInput
{
public:
    static constexpr int kBlock = 1024;
    static constexpr int kBufferBlocks = 48;

    ClockedInput(AudioEngine& engine, int track, bool report) : m_engine(engine)
    {
        m_thread = std::thread([this, track, report] { run(track, report); });
    }
    ~ClockedInput() { stop(); }
    void stop()
    {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 produced() const { return m_produced; } // by the clock, lost frames included
    qint64 slowestMs() const { return m_slowestMs; }

private:
    void run(int track, bool report)
    {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        const auto period = nanoseconds(qint64(kBlock) * 1000000000 / AudioEngine::kSampleRate);
        std::vector<float> buf(2 * kBlock);
        qint64 handed = 0; // blocks
        while (m_run) {
            const qint64 due = (steady_clock::now() - start) / period;
            handed = std::max(handed, due - kBufferBlocks);
            if (handed >= due) {
                std::this_thread::sleep_until(start + period * (handed + 1));
                continue;
            }
            const qint64 first = handed * kBlock;
            for (int i = 0; i < kBlock; ++i) {
                buf[size_t(2 * i)] = float(first + i);
                buf[size_t(2 * i + 1)] = -float(first + i);
            }
            const auto t0 = steady_clock::now();
            m_engine.onAudioInput(track, buf.data(), kBlock);
            m_slowestMs = std::max<qint64>(m_slowestMs, duration_cast<milliseconds>(steady_clock::now() - t0).count());
            ++handed;
            m_produced = handed * kBlock;
            if (report) {
                std::printf("in %lld\n", static_cast<long long>(m_produced.load()));
                std::fflush(stdout);
            }
        }
    }

    AudioEngine& m_engine;
    std::thread m_thread;
    std::atomic<bool> m_run{true};
    std::atomic<qint64> m_produced{0};
    std::atomic<qint64> m_slowestMs{0};
};

// The child process: records one track from a clocked input while the main
// thread holds the document lock for holdMs, then stops and checks that the
// take holds every frame the clock produced and that its recovery copy equals
// it. The parent may kill it at any moment; its line "hold" says the lock is
// held.
int childTake(qint64 reserveFrames, int holdMs)
{
    QStandardPaths::setTestModeEnabled(true);
    TrackModel model;
    model.addTrack(QStringLiteral("Voz"));
    model.setArmed(0, true);
    AudioEngine e;
    e.setTakeReserveFrames(reserveFrames);
    e.setTrackModel(&model);
    e.record();
    ClockedInput input(e, 0, true);
    QThread::msleep(300);
    TrackModelProbe::mutex(model)->lock(); // a long edit on the GUI thread
    std::printf("hold\n");
    std::fflush(stdout);
    QThread::msleep(holdMs);
    TrackModelProbe::mutex(model)->unlock();
    QThread::msleep(300);
    input.stop();
    e.stop();
    model.stopRecoveryWorker(); // writes the copy out
    int rate = 0, channels = 0;
    const QList<float> take = model.trackSourceSamples(0, 0, &rate, &channels);
    qint64 wrong = -1;
    if (take.size() / 2 != input.produced() || !numbered(take, &wrong)) {
        std::printf("take of %lld frames, %lld produced, wrong from %lld\n", static_cast<long long>(take.size() / 2),
                    static_cast<long long>(input.produced()), static_cast<long long>(wrong));
        return 1;
    }
    QList<float> copy;
    if (!FloatWavFile::readWavFloat32(RecoveryWorker::copyPath(recoveryFolder(), 0, 0), copy, rate, channels)
        || copy != take) {
        std::printf("copy of %lld frames differs from the take\n", static_cast<long long>(copy.size() / 2));
        return 2;
    }
    std::printf("ok\n");
    return 0;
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
        QTest::addColumn<qint64>("reserve");
        QTest::newRow("track document") << true << qint64(8 * 48000);
        QTest::newRow("fake document") << false << qint64(8 * 48000);
        // The hold outlasts what the take keeps allocated ahead four times.
        QTest::newRow("track document, short reserve") << true << qint64(48000 / 2);
        QTest::newRow("fake document, short reserve") << false << qint64(48000 / 2);
    }
    void noFrameIsLostWhileTheDocumentIsLockedForLong()
    {
        QFETCH(bool, realDocument);
        QFETCH(qint64, reserve);
        FakeTrackSource doc;
        TrackModel model;
        AudioEngine e;
        e.setTakeReserveFrames(reserve);
        std::function<void()> lockDoc = [&] { doc.mutex.lock(); };
        std::function<void()> unlockDoc = [&] { doc.mutex.unlock(); };
        if (realDocument) {
            model.addTrack(QStringLiteral("Voz"));
            model.setArmed(0, true);
            e.setTrackModel(&model);
            lockDoc = [&] { TrackModelProbe::mutex(model)->lock(); };
            unlockDoc = [&] { TrackModelProbe::mutex(model)->unlock(); };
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
        // A long edit on the GUI thread: held until the input has delivered
        // two seconds of frames past it (four times the short reserve), which
        // an input that waited for the lock never would.
        lockDoc();
        const qint64 atLock = delivered;
        QElapsedTimer held;
        held.start();
        while (delivered < atLock + 2 * 48000 && held.elapsed() < kHoldDeadlineMs)
            QThread::msleep(10);
        const qint64 heldMs = held.elapsed();
        const qint64 duringHold = delivered - atLock;
        unlockDoc();
        QTest::qWait(200);
        run = false;
        input.join();
        e.stop();
        QVERIFY2(duringHold >= 2 * 48000, qPrintable(QStringLiteral("%1 frames in %2 ms of hold").arg(duringHold).arg(heldMs)));
        int rate = 0, channels = 0;
        const QList<float> take = realDocument ? model.trackSourceSamples(0, 0, &rate, &channels) : doc.tracks[0].take;
        QCOMPARE(qint64(take.size() / 2), delivered.load());
        for (qint64 n = 0; n < delivered; ++n) {
            if (take[2 * n] != float(n % 100000))
                QFAIL(qPrintable(QStringLiteral("frame %1 wrong").arg(n)));
        }
        // No block waited for the lock: one that did would have sat through
        // the hold, until the deadline.
        QVERIFY2(slowest < 1000, qPrintable(QStringLiteral("%1 ms in a %2 ms hold").arg(slowest.load()).arg(heldMs)));
    }

    // Killed in the middle of a long hold of the document lock, the process
    // leaves a recovery copy that holds all it captured but what its writer
    // had not taken yet: the last block, and on a busy machine, whose writer
    // waits for a core, a few more; never the hold, which is over a second.
    void aKillDuringAHeldLockLosesOnlyWhatWasInFlight()
    {
        QDir(recoveryFolder()).removeRecursively();
        QProcess child;
        // The child holds the lock until it is killed.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child-take"), QString::number(8 * 48000), QString::number(kHoldDeadlineMs)});
        QVERIFY(child.waitForStarted());
        // Killed once the input has captured 1.5 s into the hold, and over
        // two seconds in all, by the child's count of frames.
        QByteArray out;
        qint64 seen = 0, atHold = -1;
        QElapsedTimer waited;
        waited.start();
        while (atHold < 0 || seen <= std::max<qint64>(atHold + 3 * 48000 / 2, 2 * 48000)) {
            QVERIFY2(child.state() == QProcess::Running, out.constData());
            QVERIFY2(waited.elapsed() < kHoldDeadlineMs, qPrintable(QStringLiteral("%1 frames, %2 at the hold").arg(seen).arg(atHold)));
            child.waitForReadyRead(20);
            while (child.canReadLine()) {
                const QByteArray line = child.readLine();
                out += line;
                if (line.startsWith("in "))
                    seen = line.mid(3).trimmed().toLongLong();
                else if (line == "hold\n")
                    atHold = seen;
            }
        }
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        out += child.readAllStandardOutput();
        qint64 captured = 0;
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("in "))
                captured = line.mid(3).toLongLong();
        }
        QList<float> copy;
        int rate = 0, channels = 0;
        QVERIFY(FloatWavFile::readWavFloat32(RecoveryWorker::copyPath(recoveryFolder(), 0, 0), copy, rate, channels));
        qint64 wrong = -1;
        QVERIFY2(numbered(copy, &wrong), qPrintable(QString::number(wrong)));
        // What was in flight grows with the writer's slowdown under a
        // sanitizer, and stays well short of the 1.5 s of the hold.
        QVERIFY2(copy.size() / 2 >= captured - 12 * kSanitizerSlowdown * ClockedInput::kBlock,
                 qPrintable(QStringLiteral("%1 of %2 frames").arg(copy.size() / 2).arg(captured)));
        QVERIFY(captured > 2 * 48000); // the hold was well under way
    }

    // A hold four times longer than what the take keeps allocated ahead: the
    // input never waits, the device never overruns, and the take and its
    // copy end holding every frame.
    void aHoldLongerThanTheReserveLosesNoFrame()
    {
        QDir(recoveryFolder()).removeRecursively();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child-take"), QString::number(48000 / 2), QStringLiteral("2000")});
        QVERIFY(child.waitForFinished(kHoldDeadlineMs));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 out.trimmed().split('\n').last().constData()); // the child's verdict
    }

    // One NaN or infinity from the device is recorded as silence: the meters,
    // the take and the track's filters that play it stay normal.
    // A keeper that falls behind by more than the take's reserve (kept off
    // its core, or waiting in the kernel) costs the blocks that found no
    // room, counted and logged when the take ends; the input thread never
    // waits for it, and the frames that did fit are all in the take, in
    // order.
    void aKeeperBehindByMoreThanTheReserveCostsCountedBlocksNotAWait()
    {
        TrackModel model;
        model.addTrack(QStringLiteral("Voz"));
        model.setArmed(0, true);
        AudioEngine e;
        e.setTrackModel(&model);
        e.setTakeReserveFrames(4096);
        e.holdTakeKeeperForTests(true);
        e.record();
        constexpr int kBlock = 480;
        constexpr qint64 kDelivered = 100 * kBlock;
        std::atomic<bool> done{false};
        std::thread input([&] {
            std::vector<float> buf(2 * kBlock);
            for (qint64 first = 0; first < kDelivered; first += kBlock) {
                for (int i = 0; i < kBlock; ++i)
                    buf[size_t(2 * i)] = float(first + i), buf[size_t(2 * i + 1)] = -float(first + i);
                e.onAudioInput(0, buf.data(), kBlock);
            }
            done = true;
        });
        // An input that waited for the keeper would still be waiting.
        const bool returned = QTest::qWaitFor([&] { return done.load(); }, 10000);
        e.holdTakeKeeperForTests(false);
        input.join();
        QVERIFY2(returned, "the input waited for a held keeper");
        const qint64 kept = e.samplesRecorded();
        QVERIFY(kept > 0 && kept < kDelivered);
        QCOMPARE(kept % kBlock, 0); // whole blocks only
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("La toma perdió %1 frames de entrada").arg(kDelivered - kept)));
        e.stop();
        int rate = 0, channels = 0;
        const QList<float> take = model.trackSourceSamples(0, 0, &rate, &channels);
        QCOMPARE(qint64(take.size() / 2), kept);
        qint64 wrong = -1;
        QVERIFY2(numbered(take, &wrong), qPrintable(QString::number(wrong)));
    }

    void aNonFiniteInputSampleBecomesSilence_data()
    {
        QTest::addColumn<float>("bad");
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity();
    }
    void aNonFiniteInputSampleBecomesSilence()
    {
        QFETCH(float, bad);
        TrackModel model;
        model.addTrack(QStringLiteral("Voz"));
        model.setArmed(0, true);
        model.trackFxChain(0)->highPassFilter->setEnabled(true);
        AudioEngine e;
        e.setTrackModel(&model);
        e.record();
        constexpr int kFrames = 1024;
        QVector<float> sine(2 * kFrames);
        auto tone = [&](int b) {
            for (int i = 0; i < kFrames; ++i)
                sine[2 * i] = sine[2 * i + 1] = 0.5f * std::sin(float(b * kFrames + i) * 0.0576f);
        };
        for (int b = 0; b < 6; ++b) {
            tone(b);
            if (b == 1 || b == 3)
                sine[2 * 100] = sine[2 * 101 + 1] = bad;
            e.onAudioInput(0, sine.constData(), kFrames);
            QVERIFY(std::isfinite(model.getTrackLevelLeft(0)) && std::isfinite(model.getTrackLevelRight(0)));
            if (b == 1) {
                // Reported by the tick, once for the track, not once a block.
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pista 0 trae muestras no finitas"));
                QVERIFY(waitForTicks(e, 1));
                QTest::failOnWarning(QRegularExpression("no finitas"));
            }
        }
        QVERIFY(waitForTicks(e, 3));
        e.stop();
        int rate = 0, channels = 0;
        const QList<float> take = model.trackSourceSamples(0, 0, &rate, &channels);
        QCOMPARE(take.size(), 6 * 2 * kFrames);
        QVERIFY(std::all_of(take.begin(), take.end(), [](float v) { return std::isfinite(v); }));
        QCOMPARE(take[2 * (kFrames + 100)], 0.0f);
        QCOMPARE(take[2 * (kFrames + 101) + 1], 0.0f);
        QCOMPARE(take[2 * (kFrames + 102)], 0.5f * std::sin(float(kFrames + 102) * 0.0576f));

        // Played through the track's high-pass: every block is sound.
        e.seekTime(0);
        e.play();
        QVector<float> out(2 * kFrames);
        for (int b = 0; b < 6; ++b) {
            e.playbackMix(out.data(), kFrames);
            float peak = 0;
            for (float v : out) {
                QVERIFY2(std::isfinite(v), qPrintable(QStringLiteral("block %1").arg(b)));
                peak = std::max(peak, std::fabs(v));
            }
            QVERIFY2(peak > 0.1f, qPrintable(QStringLiteral("block %1: %2").arg(b).arg(peak)));
        }
        e.stop();
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--child-take") == 0)
        return childTake(QByteArray(argv[2]).toLongLong(), QByteArray(argv[3]).toInt());
    TestRecording tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_recording.moc"
