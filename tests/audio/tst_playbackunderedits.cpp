#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "CounterDocument.h"
#include "ModelMutex.h"
#include "OutputProbe.h"
#include "PageCache.h"
#include "PipeWireBackend.h"
#include "PipeWireTestSession.h"
#include "ProjectIO.h"
#include "Sanitizers.h"
#include "TrackModel.h"
#include "UndoManager.h"
#include "WitnessStream.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <vector>

// Playback heard at the sink while the document is edited: the engine plays a
// frame counter into the private PipeWire session of scripts/test.sh, beside
// a witness stream, and the recording of the sink tells every frame the
// engine lost from what the machine did to both (WitnessStream.h).
using namespace witness;
using pwtest::sinkName;

namespace {

constexpr int kWaitMs = 30000;

// Strict once the audio threads no longer wait for the document; until then
// the measurement runs, says what it heard, and its checks are expected to
// fail (and fail the test when they pass: time to set the variable).
bool expectRealtime()
{
    return qEnvironmentVariable("RV_EXPECT_REALTIME") == QLatin1String("1");
}

// One stream of a made-up recording: `lead` silent frames, then the counter
// from `start`, with events at given positions of the output.
struct Event
{
    enum Kind { Replace, Insert, Skip, Repeat, Foreign, End } kind;
    qint64 at;
    qint64 length;
};

std::vector<float> stream(qint64 frames, qint64 lead, qint64 start, QList<Event> events)
{
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    std::vector<float> out(size_t(lead), 0.0f);
    qint64 n = start;
    qsizetype next = 0;
    while (qint64(out.size()) < frames) {
        if (next < events.size() && events[next].at <= qint64(out.size())) {
            const Event e = events[next++];
            switch (e.kind) {
            case Event::Replace: out.insert(out.end(), size_t(e.length), 0.0f); n += e.length; break;
            case Event::Insert: out.insert(out.end(), size_t(e.length), 0.0f); break;
            case Event::Skip: n += e.length; break;
            case Event::Repeat: n -= e.length; break;
            case Event::Foreign:
                for (qint64 i = 0; i < e.length; ++i)
                    out.push_back(counterSample(n++) * 0.5f);
                break;
            case Event::End: out.resize(size_t(frames), 0.0f); break;
            }
            continue;
        }
        out.push_back(counterSample(n++));
    }
    out.resize(size_t(frames));
    return out;
}

// The three tools of a measurement, stopped in reverse order however the
// test ends.
struct SinkSession
{
    QTemporaryDir dir;
    SinkRecorder recorder;
    WitnessPlayer witness;
    ~SinkSession()
    {
        recorder.stop();
        witness.stop();
    }
    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// A moment of the run, as the recorder's file length before and after it.
struct Span
{
    QString label;
    qint64 from = 0, to = 0;
};

} // namespace

Q_DECLARE_METATYPE(Event)

class TestPlaybackUnderEdits : public QObject
{
    Q_OBJECT
    std::unique_ptr<PipeWireBackend> backend;

    void needServer()
    {
        if (sinkName().isEmpty())
            QSKIP("no private PipeWire session (RV_PW_SINK unset); run through scripts/test.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("pw-record")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pw-play")).isEmpty())
            QSKIP("pw-record or pw-play missing");
        if (!backend)
            backend = std::make_unique<PipeWireBackend>();
        if (!backend->isConnected())
            QSKIP("PipeWire server not reachable");
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    // The measurement itself, on made-up recordings: what counts against the
    // program and what the witness excuses.
    void theWitnessExcusesOnlyWhatItShows_data()
    {
        QTest::addColumn<QList<Event>>("ours");
        QTest::addColumn<QList<Event>>("witness");
        QTest::addColumn<bool>("clean");
        QTest::addColumn<qint64>("unmatched"); // longest glitch of ours not shared in time, frames
        QTest::addColumn<qint64>("beyond");    // longest of those beyond the witness's own, frames
        QTest::addColumn<qint64>("missing");
        QTest::addColumn<qint64>("repeated");
        QTest::addColumn<int>("dropouts");
        using E = Event;
        using L = QList<E>;
        auto row = [](const char* name, const L& ours, const L& witness, bool clean, qint64 unmatched, qint64 beyond,
                      qint64 missing, qint64 repeated, int dropouts) {
            QTest::newRow(name) << ours << witness << clean << unmatched << beyond << missing << repeated << dropouts;
        };
        row("clean", {}, {}, true, 0, 0, 0, 0, 0);
        row("5 ms lost to silence", {{E::Replace, 10000, 240}}, {}, false, 240, 240, 240, 0, 1);
        row("5 ms of silence inserted", {{E::Insert, 10000, 240}}, {}, false, 240, 240, 0, 0, 1);
        row("1 ms of silence inserted", {{E::Insert, 10000, 48}}, {}, true, 48, 48, 0, 0, 0);
        row("10 frames skipped", {{E::Skip, 10000, 10}}, {}, false, 10, 10, 10, 0, 0);
        row("512 frames again", {{E::Repeat, 10000, 512}}, {}, false, 512, 512, 0, 512, 0);
        row("other samples", {{E::Foreign, 10000, 100}}, {}, false, 100, 100, 100, 0, 0);
        row("the same dropout in both", {{E::Replace, 20000, 4800}}, {{E::Replace, 20000, 4800}}, true, 0, 0, 0, 0, 0);
        row("a dropout a cycle apart", {{E::Replace, 20000, 480}}, {{E::Replace, 21000, 480}}, true, 0, 0, 0, 0, 0);
        // The machine drops a block of either stream now and then.
        row("a hiccup no longer than the witness's", {{E::Replace, 10000, 240}}, {{E::Replace, 40000, 480}}, true, 240,
            0, 0, 0, 0);
        row("more hiccups than the witness's", {{E::Replace, 10000, 240}, {E::Replace, 20000, 240}, {E::Replace, 30000, 240}},
            {{E::Replace, 45000, 480}}, false, 240, 0, 0, 0, 0);
        row("a dropout longer than the witness's elsewhere", {{E::Replace, 10000, 480}}, {{E::Replace, 40000, 240}},
            false, 480, 480, 480, 0, 1);
        row("longer than the witness's", {{E::Replace, 20000, 9600}}, {{E::Replace, 20000, 480}}, false, 9120, 9120,
            9600, 0, 1);
        // A stall of ours across many short hiccups of the witness.
        row("longer than the witness's many", {{E::Replace, 10000, 24000}},
            {{E::Replace, 12000, 240}, {E::Replace, 20000, 240}, {E::Replace, 28000, 240}}, false, 24000 - 720,
            24000 - 720, 24000, 0, 1);
        row("silent to the end", {{E::End, 40000, 0}}, {}, false, 20000, 20000, 0, 0, 1);
    }

    void theWitnessExcusesOnlyWhatItShows()
    {
        QFETCH(QList<Event>, ours);
        QFETCH(QList<Event>, witness);
        QFETCH(bool, clean);
        QFETCH(qint64, unmatched);
        QFETCH(qint64, beyond);
        QFETCH(qint64, missing);
        QFETCH(qint64, repeated);
        QFETCH(int, dropouts);
        constexpr qint64 frames = 60000;
        // Each stream starts at its own moment and from its own frame number;
        // ours wraps around the counter's period on the way.
        const std::vector<float> l = stream(frames, 300, kPeriod - 5000, ours);
        const std::vector<float> r = stream(frames, 100, 0, witness);
        std::vector<float> rec(size_t(frames) * 2);
        for (size_t i = 0; i < size_t(frames); ++i) {
            rec[2 * i + kOursChannel] = l[i];
            rec[2 * i + kWitnessChannel] = r[i];
        }
        const Verdict v = compare(rec.data(), frames);
        QVERIFY2(v.problem.isEmpty(), qPrintable(v.describe()));
        QCOMPARE(v.from, qint64(300));
        QCOMPARE(v.clean(), clean);
        QCOMPARE(v.longestUnmatchedFrames(), unmatched);
        QCOMPARE(v.longestUnwitnessedFrames(), beyond);
        QCOMPARE(v.unwitnessedMissing(), missing);
        QCOMPARE(v.unwitnessedRepeated(), repeated);
        QCOMPARE(v.unwitnessedDropouts(), dropouts);
    }

    void aRecordingThatCannotTellSaysSo()
    {
        constexpr qint64 frames = 60000;
        const std::vector<float> counter = stream(frames, 100, 0, {});
        const std::vector<float> ended = stream(frames, 100, 0, {{Event::End, 30000, 0}});
        std::vector<float> rec(size_t(frames) * 2, 0.0f);
        for (size_t i = 0; i < size_t(frames); ++i)
            rec[2 * i + kWitnessChannel] = counter[i];
        QVERIFY(!compare(rec.data(), frames).problem.isEmpty()); // we never played
        for (size_t i = 0; i < size_t(frames); ++i) {
            rec[2 * i + kOursChannel] = counter[i];
            rec[2 * i + kWitnessChannel] = ended[i];
        }
        const Verdict v = compare(rec.data(), frames);
        QVERIFY2(v.problem.contains(QLatin1String("witness ended")), qPrintable(v.describe()));
        QVERIFY(!v.clean());
    }

    // What the measurement rests on, on the real server: the sink does not
    // wait for a stream that is late, so a player that stops shows as silence
    // in its channel, the counters arrive exact, and the witness stays clean.
    void aStalledPlayerShowsAsADropoutBeyondTheWitness()
    {
        needServer();
        SinkSession s;
        QVERIFY(s.dir.isValid());
        QVERIFY(writeCounterWav(s.file("ours.wav"), 30 * kRate, kOursChannel));
        QVERIFY(writeCounterWav(s.file("witness.wav"), 30 * kRate, kWitnessChannel));
        QVERIFY(s.recorder.start(sinkName(), s.file("sink.wav")));
        QVERIFY(s.recorder.waitForData(kWaitMs));
        QVERIFY(s.witness.start(sinkName(), s.file("witness.wav")));
        QProcess player;
        player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), sinkName(), s.file("ours.wav")});
        QVERIFY(player.waitForStarted());
        auto stopPlayer = qScopeGuard([&] {
            ::kill(pid_t(player.processId()), SIGCONT);
            player.kill();
            player.waitForFinished(5000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(tailHasCounter(s.file("sink.wav"), kOursChannel)
                                     && tailHasCounter(s.file("sink.wav"), kWitnessChannel),
                                 kWaitMs);
        // The stall itself lasts a fixed time; what follows waits on the sink.
        const qint64 before = s.recorder.mark();
        ::kill(pid_t(player.processId()), SIGSTOP);
        QThread::msleep(400);
        ::kill(pid_t(player.processId()), SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(s.recorder.mark() > before + kRate * 8 && tailHasCounter(s.file("sink.wav"), kOursChannel),
                                 kWaitMs);
        QVERIFY(s.recorder.stop());
        Recording rec;
        QString why;
        QVERIFY2(rec.open(s.file("sink.wav"), &why), qPrintable(why));
        const Verdict v = compare(rec.data(), rec.frames());
        const QString what = v.describe();
        QVERIFY2(v.problem.isEmpty(), qPrintable(what));
        QVERIFY2(v.unwitnessedForeign() == 0, qPrintable(what));
        // pw-play keeps a tenth of a second queued in the server.
        QVERIFY2(v.unwitnessedDropouts() >= 1 && v.longestUnwitnessedFrames() >= kRate / 5, qPrintable(what));
        // The paused player resumes where it stopped.
        QVERIFY2(v.unwitnessedMissing() == 0 && v.unwitnessedRepeated() == 0, qPrintable(what));
    }

private:
    // One round of heavy edits while a ten-minute document plays: what the
    // sink heard against the witness, and the document locks the audio
    // threads took meanwhile.
    void heavyEditsRound(Verdict* verdict, QString* description, quint64* audioLocksTaken)
    {
        constexpr qint64 kTrackFrames = qint64(10) * 60 * kRate;
        TrackModel model;
        UndoManager undo;
        undo.setTrackModel(&model);
        AudioEngine engine;
        CoreAudioManager mgr(nullptr, backend.get());
        counterdoc::Jobs jobs(model, undo);
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
        mgr.setOutputDeviceId(sinkName());

        // Track 0 plays the counter, cut in 45 clips end to end (the merge
        // renders what they play); track 1 is the edited voice, muted, so the
        // sink hears the counter alone.
        model.addTrack(QStringLiteral("Contador"));
        model.addTrack(QStringLiteral("Voz"));
        QVERIFY(counterdoc::addCounterClips(model, 0, kTrackFrames, 45));
        QVERIFY(counterdoc::addBurstClip(model, 1, kTrackFrames, 0.05f));
        model.toggleMute(1);
        QCOMPARE(model.clipsOf(0).size(), 45);

        SinkSession s;
        QVERIFY(s.dir.isValid());
        // Longer than the test may run.
        QVERIFY(writeCounterWav(s.file("witness.wav"), qint64(600) * kRate, kWitnessChannel));
        const QString sink = s.file("sink.wav");
        QVERIFY(mgr.start());
        QVERIFY(s.recorder.start(sinkName(), sink));
        QVERIFY(s.recorder.waitForData(kWaitMs));
        QVERIFY(s.witness.start(sinkName(), s.file("witness.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(tailHasCounter(sink, kWitnessChannel), kWaitMs);

        const quint64 audioLocksBefore = ModelMutex::audioThreadAcquisitions();
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(tailHasCounter(sink, kOursChannel), kWaitMs);
        // The playhead moves on: the output thread is mixing.
        auto playOn = [&](qint64 frames) {
            const qint64 from = engine.playheadFrame();
            return QTest::qWaitFor([&] { return engine.playheadFrame() > from + frames; }, kWaitMs);
        };
        QVERIFY(playOn(kRate));
        // Measured from here: how a new stream starts in the server is not
        // what this test is about.
        const qint64 settled = s.recorder.mark();

        QList<Span> edits;
        const int steps = undo.stack().count();
        auto edit = [&](const char* label, auto&& run) {
            Span e{QLatin1String(label), s.recorder.mark(), 0};
            run();
            jobs.settle();
            e.to = s.recorder.mark();
            edits.append(e);
            return playOn(kRate / 2);
        };
        QVERIFY(edit("normalise", [&] { undo.dynamicNormalizeTrack(1, -16.0); }));
        QVERIFY(edit("gain bake", [&] { undo.normalizeTrack(1, -20.0); }));
        QVERIFY(edit("merge", [&] { undo.mergeAllClips(0); }));
        QCOMPARE(model.clipsOf(0).size(), 1);
        const qint64 voiceBefore = model.trackFrameCount(1);
        QVERIFY(edit("truncation", [&] { undo.truncateSilence(1, -40.0f, 1.0, 0.2); }));
        // Each edit did its work and is one step of the history.
        QCOMPARE(undo.stack().count(), steps + 4);
        QVERIFY2(model.trackFrameCount(1) < voiceBefore - 50 * kRate, qPrintable(QString::number(model.trackFrameCount(1))));
        QVERIFY(playOn(kRate));

        QVERIFY(s.recorder.stop());
        QVERIFY(engine.isPlaying()); // the counter plays for longer than the test
        engine.stop();
        const quint64 audioLocks = ModelMutex::audioThreadAcquisitions() - audioLocksBefore;
        s.witness.stop();
        mgr.stopAll();

        Recording rec;
        QString why;
        QVERIFY2(rec.open(sink, &why), qPrintable(why));
        const Verdict v = compare(rec.data(), rec.frames(), rec.frameAtMark(settled));
        // Names the edit that ran at a frame of the recording, or the one that
        // had just begun or ended (the marks are the recorder's file length).
        const QString what = v.describe([&](qint64 at) {
            const Span* near = nullptr;
            qint64 nearest = kRate / 2;
            for (const Span& e : edits) {
                const qint64 a = rec.frameAtMark(e.from), b = rec.frameAtMark(e.to);
                const qint64 off = at < a ? a - at : at > b ? at - b : 0;
                if (off <= nearest) {
                    near = &e;
                    nearest = off;
                }
            }
            if (!near)
                return QStringLiteral(" (no edit running)");
            return QStringLiteral(" (%1, %2 s)")
                .arg(near->label, QString::number(double(rec.frameAtMark(near->to) - rec.frameAtMark(near->from)) / kRate, 'f', 1));
        });
        qInfo().noquote() << "[tst_playbackunderedits]" << what << "\n  document lock taken on audio threads:" << audioLocks;
        *verdict = v;
        *description = what;
        *audioLocksTaken = audioLocks;
    }

private slots:
    // A ten-minute document, the counter playing, and on the GUI thread a
    // loudness normalisation, a gain bake, a merge of 45 clips and a silence
    // truncation one after the other: the sink hears every frame of the
    // counter once, in order, with no dropout the witness does not share.
    void playbackGoesOnThroughHeavyEdits()
    {
        needServer();
        Verdict v;
        QString what;
        quint64 audioLocks = 0;
        heavyEditsRound(&v, &what, &audioLocks);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(v.problem.isEmpty(), qPrintable(what));
        if (!expectRealtime())
            QEXPECT_FAIL("", "the output thread still takes the document's lock", Continue);
        QVERIFY2(audioLocks == 0, qPrintable(QStringLiteral("%1 acquisitions on the audio threads").arg(audioLocks)));
        // Under a sanitizer the output path runs instrumented, several times
        // slower, beside an uninstrumented witness: the edits and the lock
        // count above still say what they say, the glitch count does not.
        RV_SKIP_UNDER_SANITIZER("its real-time verdict compares instrumented playback with an uninstrumented witness");
        if (!expectRealtime())
            QEXPECT_FAIL("", "playback still waits for the document's lock while it is edited", Continue);
        // A spell of the server's own trouble on a shared machine can fall on
        // our stream and spare the witness, so a round with a dropout beyond
        // the witness is played once more, and the second counts. Playback
        // that waits for an edit waits in every round.
        if (expectRealtime() && !v.clean()) {
            qInfo().noquote() << "first round:" << what;
            heavyEditsRound(&v, &what, &audioLocks);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(v.problem.isEmpty(), qPrintable(what));
            QVERIFY2(audioLocks == 0, qPrintable(QStringLiteral("%1 acquisitions on the audio threads").arg(audioLocks)));
        }
        QVERIFY2(v.clean(), qPrintable(what));
    }

    // Eight tracks playing while their sources are pushed out of the page
    // cache every few hundred milliseconds, and a save and a crash-recovery
    // backup write the whole document meanwhile: the output thread never
    // waits for the disk (not one major page fault while it mixes) and the
    // sink hears no gap the witness does not share.
    void playbackNeverWaitsForTheDisk()
    {
        needServer();
        constexpr qint64 kTrackFrames = qint64(4) * 60 * kRate;
        TrackModel model;
        ProjectIO io;
        AudioEngine engine;
        counterdoc::Jobs jobs(model, io);
        io.setTrackModel(&model);
        engine.setTrackModel(&model);

        // The counter on track 0; the seven others play digital silence
        // (x + 0 keeps the counter) from sources that are on the disk.
        std::vector<std::shared_ptr<MmapAudioBuffer>> sources(1);
        model.addTrack(QStringLiteral("Contador"));
        QVERIFY(counterdoc::addCounterClips(model, 0, kTrackFrames, 3, &sources[0]));
        for (int t = 1; t < 8; ++t) {
            model.addTrack(QStringLiteral("Pista %1").arg(t));
            auto quiet = counterdoc::quietSource(kTrackFrames, 1);
            QVERIFY(quiet);
            const int s = model.addMappedSourceToTrack(t, quiet, kRate, 1);
            QVERIFY(s >= 0);
            model.addClipRaw(t, s, 0, 0, kTrackFrames);
            sources.push_back(quiet);
        }
        for (int t = 0; t < 8; ++t)
            model.clipMipmap(t, 0)->waitForBuilds();
        auto evict = [&] {
            bool ok = true;
            for (const auto& b : sources)
                ok = pagecache::drop(*b) && ok;
            return ok;
        };
        QVERIFY(evict());
        for (const auto& b : sources)
            QVERIFY2(pagecache::residentShare(*b) < 0.05, qPrintable(QString::number(pagecache::residentShare(*b))));

        SinkSession s;
        QVERIFY(s.dir.isValid());
        QVERIFY(writeCounterWav(s.file("witness.wav"), qint64(300) * kRate, kWitnessChannel));
        const QString sink = s.file("sink.wav");
        QVERIFY(s.recorder.start(sinkName(), sink));
        QVERIFY(s.recorder.waitForData(kWaitMs));
        QVERIFY(s.witness.start(sinkName(), s.file("witness.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(tailHasCounter(sink, kWitnessChannel), kWaitMs);

        OutputProbe output;
        QVERIFY(output.start(*backend, sinkName(), engine));
        engine.seekTime(20.0);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(tailHasCounter(sink, kOursChannel), kWaitMs);
        auto playOn = [&](qint64 frames) {
            const qint64 from = engine.playheadFrame();
            return QTest::qWaitFor([&] { return engine.playheadFrame() > from + frames; }, kWaitMs);
        };
        QVERIFY(playOn(kRate));
        const qint64 settled = s.recorder.mark();
        output.resetCounts();

        QTimer pushOut;
        pushOut.setInterval(300);
        QObject::connect(&pushOut, &QTimer::timeout, [&] { evict(); });
        pushOut.start();
        QVERIFY(playOn(4 * kRate));
        QVERIFY2(io.save(s.file("episodio.morvproj")), qPrintable(io.lastError()));
        QVERIFY(playOn(2 * kRate));
        QMetaObject::invokeMethod(&io, "saveRecoveryBackup", Qt::DirectConnection);
        jobs.settle();
        QTRY_VERIFY_WITH_TIMEOUT(io.hasRecoveryProject(), kWaitMs);
        QVERIFY(playOn(4 * kRate));
        pushOut.stop();

        QVERIFY(s.recorder.stop());
        QVERIFY(engine.isPlaying());
        engine.stop();
        output.stop();
        s.witness.stop();

        Recording rec;
        QString why;
        QVERIFY2(rec.open(sink, &why), qPrintable(why));
        const Verdict v = compare(rec.data(), rec.frames(), rec.frameAtMark(settled));
        const AudioEngine::ReadAheadStats r = engine.readAheadStats();
        const QString what = v.describe()
                             + QStringLiteral("\n  output thread: %1 major page faults, %2 minor, longest mix %3 ms; "
                                              "reader: %4 frames missed in %5 stalls")
                                   .arg(output.majorFaults())
                                   .arg(output.minorFaults())
                                   .arg(output.longestMixMs(), 0, 'f', 2)
                                   .arg(r.missedFrames)
                                   .arg(r.missedStalls);
        qInfo().noquote() << "[tst_playbackunderedits]" << what;
        QVERIFY2(v.problem.isEmpty(), qPrintable(what));
        QVERIFY2(output.majorFaults() == 0, qPrintable(what));
        RV_SKIP_UNDER_SANITIZER("its real-time verdict compares instrumented playback with an uninstrumented witness");
        QVERIFY2(v.longestUnwitnessedFrames() < kRate / 50, qPrintable(what));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackUnderEdits)
#include "tst_playbackunderedits.moc"
