#include "AudioEngine.h"
#include "ClockedCounterSource.h"
#include "CoreAudioManager.h"
#include "PipeWireBackend.h"
#include "PipeWireTestSession.h"
#include "SharedCounterPlayer.h"
#include "TakeGrowth.h"
#include "TrackModel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The device layer on an audio server of this test's own that is killed and
// started again in the middle of a take. Skipped without pipewire.
using namespace pwtest;

namespace {

// Deadlines for what the server does within a second or two; a busy
// machine's server may take many times that.
constexpr int kWaitMs = 20000;
// Two takes of one voice further apart than this are heard as an echo, and
// a take's silence no more off than this is the time it was away.
constexpr qint64 kInStepFrames = 960; // 20 ms

void countEvent(AudioHardwareEvent, void* context)
{
    ++*static_cast<std::atomic<int>*>(context);
}

// Runs of counter frames in a recording in which the counter keeps one
// offset from the recording's frame: [from, to) frames, value - frame.
struct CounterRun
{
    qint64 from = 0, to = 0, offset = 0;
    qint64 firstValue() const { return from + offset; }
    qint64 lastValue() const { return to - 1 + offset; }
};

QList<CounterRun> counterRuns(const QList<float>& stereo)
{
    QList<CounterRun> runs;
    for (qint64 f = 0; f < stereo.size() / 2; ++f) {
        const qint64 v = takewitness::counterAt(stereo[2 * f], stereo[2 * f + 1]);
        if (v < 0)
            continue;
        if (!runs.isEmpty() && runs.last().offset == v - f && runs.last().to == f)
            runs.last().to = f + 1;
        else
            runs.append({f, f + 1, v - f});
    }
    return runs;
}

QString describeRuns(const QList<CounterRun>& runs)
{
    QStringList out;
    for (const CounterRun& r : runs.mid(0, 12))
        out << QStringLiteral("[%1..%2 %3]").arg(r.from).arg(r.to).arg(r.offset);
    return out.join(QLatin1Char(' ')) + (runs.size() > 12 ? QStringLiteral(" ...") : QString());
}

// The longest stretch without the counter between two runs: the index of
// the run before it, or -1.
int longestHole(const QList<CounterRun>& runs)
{
    int best = -1;
    for (int i = 0; i + 1 < runs.size(); ++i) {
        if (best < 0 || runs[i + 1].from - runs[i].to > runs[best + 1].from - runs[best].to)
            best = i;
    }
    return best;
}

// The run that holds the frame, or else the first after it (the last before
// it with before set); -1 when there is none.
int runAt(const QList<CounterRun>& runs, qint64 frame, bool before)
{
    for (int i = 0; i < runs.size(); ++i) {
        if (runs[i].to > frame)
            return before && runs[i].from > frame ? i - 1 : i;
    }
    return before ? int(runs.size()) - 1 : -1;
}

// The run of a recording that holds a counter value; -1 when none does.
int runWithValue(const QList<CounterRun>& runs, qint64 value)
{
    for (int i = 0; i < runs.size(); ++i) {
        if (runs[i].firstValue() <= value && value <= runs[i].lastValue())
            return i;
    }
    return -1;
}

} // namespace

class TestPipeWireRestart : public QObject
{
    Q_OBJECT
    // What one round of the two takes came to: by how many frames each take
    // left its place across the gap (the first against the second, or each
    // against the time), and whether a witness glitched.
    struct PairRound
    {
        QList<qint64> errors;
        bool witnessGlitched = false;
        QString text;
        bool inStep() const
        {
            return !errors.isEmpty()
                   && std::all_of(errors.begin(), errors.end(), [](qint64 e) { return std::abs(e) <= kInStepFrames; });
        }
    };

    // Discontinuities of a witness's counter past its own first half second
    // (pw-record's opening), but those listed in `except` (run indices after
    // which the step is known).
    static int glitches(const QList<CounterRun>& runs, const QList<int>& except = {})
    {
        int n = 0;
        for (int i = 0; i + 1 < runs.size(); ++i) {
            if (runs[i].to > 24000 && !except.contains(i))
                ++n;
        }
        return n;
    }

    void twoSourcesRound(PrivateServer& server, bool restart, int n, PairRound* out)
    {
        using takewitness::SharedCounterPlayer;
        *out = PairRound();
        QTemporaryDir dir;
        const QStringList names{QStringLiteral("rv-pair-%1-0").arg(n), QStringLiteral("rv-pair-%1-1").arg(n)};
        // The restarted server needs a player whose counter goes on by the
        // time it was away, and that asks for the inputs' block itself, so
        // the graph's block does not change when they come back.
        SharedCounterPlayer player(restart ? SharedCounterPlayer::Kind::Clocked : SharedCounterPlayer::Kind::File,
                                   names, dir.path(), 60);
        QVERIFY(player.start());
        QList<int> before{restart ? player.witness(0) : -1, player.witness(1)};
        PipeWireBackend backend;
        TrackModel model;
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, &backend);
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        for (int i = 0; i < 2; ++i) {
            model.addTrack(QStringLiteral("Voz %1").arg(i + 1));
            model.updateInputDevice(i, names[i], names[i]);
        }
        QVERIFY(mgr.start());
        for (int i = 0; i < 2; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(mgr.deviceChannelCount(names[i]), 2, kWaitMs);
        model.setArmed(0, true);
        model.setArmed(1, true);
        // Each input already delivers the counter.
        QTRY_VERIFY_WITH_TIMEOUT(model.getTrackLevelLeft(0) > 0 && model.getTrackLevelLeft(1) > 0, kWaitMs);
        engine.record();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > 3 * 48000, kWaitMs);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        if (restart) {
            server.stopServer();
            player.serverGone();
            QTRY_COMPARE_WITH_TIMEOUT(mgr.missingInputTracks(), QList<int>({0, 1}), kWaitMs);
        } else {
            QVERIFY(player.unplug(0));
            QTRY_COMPARE_WITH_TIMEOUT(mgr.missingInputTracks(), QList<int>({0}), kWaitMs);
        }
        QElapsedTimer away;
        away.start();
        QTRY_VERIFY_WITH_TIMEOUT(away.elapsed() >= 2000, kWaitMs);
        QList<int> after;
        if (restart) {
            QVERIFY(server.startServer());
            QVERIFY(player.start());
            after << player.witness(0) << player.witness(1);
        } else {
            QVERIFY(player.plug(0));
            after << player.witness(0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(mgr.missingInputTracks().isEmpty(), kWaitMs);
        const qint64 resumed = engine.samplesRecorded();
        QTRY_VERIFY_WITH_TIMEOUT(engine.samplesRecorded() > resumed + 2 * 48000, kWaitMs);
        engine.stop();
        mgr.stopAll();
        player.stopWitnesses();

        int rate = 0, channels = 0;
        QList<QList<CounterRun>> takes;
        for (int i = 0; i < 2; ++i)
            takes << counterRuns(model.trackSourceSamples(i, 0, &rate, &channels));
        out->text = QStringLiteral("take 1 %1; take 2 %2").arg(describeRuns(takes[0]), describeRuns(takes[1]));
        QList<QList<CounterRun>> witnessed;
        for (int w : before + after) {
            witnessed << (w >= 0 ? counterRuns(player.witnessed(w)) : QList<CounterRun>());
            out->text += QStringLiteral("; witness %1").arg(describeRuns(witnessed.last()));
        }
        // The gap: the longest stretch without the counter in a take whose
        // input went, with a second of it on either side at least.
        QList<int> holes;
        for (int i = 0; i < (restart ? 2 : 1); ++i) {
            const QList<CounterRun>& t = takes[i];
            const int h = longestHole(t);
            QVERIFY2(h >= 0 && t[h + 1].from - t[h].to > 72000 && t[h].to > 48000 && t.last().to - t[h + 1].from > 48000,
                     qPrintable(out->text));
            holes << h;
        }
        if (restart) {
            // Each take against the time: its counter steps on across the gap
            // by as many frames as the take's silence holds.
            for (int i = 0; i < 2; ++i)
                out->errors << takes[i][holes[i] + 1].offset - takes[i][holes[i]].offset;
            for (const QList<CounterRun>& w : std::as_const(witnessed))
                out->witnessGlitched = out->witnessGlitched || glitches(w) > 0;
        } else {
            // The first take against the second across the first one's gap.
            const QList<CounterRun>& first = takes[0];
            const QList<CounterRun>& second = takes[1];
            const qint64 gapFrom = first[holes[0]].to, gapTo = first[holes[0] + 1].from;
            const int b = runAt(second, gapFrom - 1, true), a = runAt(second, gapTo, false);
            QVERIFY2(b >= 0 && a > b, qPrintable(out->text));
            qint64 aside = 0;
            QList<int> witnessedSteps;
            const QList<CounterRun>& w = witnessed[1];
            for (int i = b; i < a; ++i) {
                // Near where the first source went, and the same in its
                // source's witness, between the same counter values.
                if (std::abs(second[i].to - gapFrom) > 24000)
                    continue;
                const int wa = runWithValue(w, second[i].lastValue()), wb = runWithValue(w, second[i + 1].firstValue());
                const qint64 step = second[i + 1].offset - second[i].offset;
                if (wa >= 0 && wb > wa && w[wb].offset - w[wa].offset == step) {
                    aside += step;
                    for (int k = wa; k < wb; ++k)
                        witnessedSteps << k;
                }
            }
            out->errors << (first[holes[0] + 1].offset - first[holes[0]].offset)
                               - (second[a].offset - second[b].offset - aside);
            out->witnessGlitched = glitches(w, witnessedSteps) > 0 || glitches(witnessed[2]) > 0;
            out->text += QStringLiteral("; the second take's step set aside: %1").arg(aside);
        }
        QStringList errors;
        for (qint64 e : std::as_const(out->errors))
            errors << QString::number(e);
        out->text += QStringLiteral("; frames out of step: %1").arg(errors.join(QLatin1Char(' ')));
        if (out->witnessGlitched)
            out->text += QStringLiteral(" (a witness glitched)");
    }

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


    // One player speaks into two virtual sources, as one voice reaches two
    // microphones in a room, and each of two armed tracks records one of
    // them; nothing plays, so the inputs take blocks of 2048 frames. Three
    // seconds in, the first source is taken away and made again two seconds
    // later, wired to the player again, or the whole audio server is killed
    // and started again: across the gap the two takes stay in step. Where the
    // server hands the graph to the source that stayed, that track gets a
    // step of its own (zeros, and its source's frames a cycle later), which
    // pw-record of its source shows too: that step is set aside. After a
    // restart nothing stays, and the player's counter keeps the time: each
    // take's silence is the time it ran.
    void twoSourcesOfOnePlayerStayInStepAcrossAGap_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("one source unplugged and made again") << false;
        QTest::newRow("server restarted") << true;
    }
    void twoSourcesOfOnePlayerStayInStepAcrossAGap()
    {
        QFETCH(bool, restart);
        PrivateServer server;
        if (!server.startServer())
            QSKIP("the private PipeWire server did not come up");
        PairRound round;
        twoSourcesRound(server, restart, 0, &round);
        if (QTest::currentTestFailed())
            return;
        // A spell of the server's own trouble on a busy machine shows in the
        // witnesses as well: only then is the round taken once more, and the
        // second counts. A take that goes out of step by itself does so with
        // witnesses that kept every frame.
        if (!round.inStep() && round.witnessGlitched) {
            qInfo("first round: %s", qPrintable(round.text));
            twoSourcesRound(server, restart, 1, &round);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(round.inStep(), qPrintable(round.text));
        qInfo("%s", qPrintable(round.text.mid(round.text.indexOf(QStringLiteral("frames out of step")))));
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
