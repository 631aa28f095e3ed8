// The heavy edits as jobs: the same document and history as the same edit
// made at once, the model lock never held for long meanwhile, the track they
// work on closed to other edits until they land, and their undo and redo
// swapping buffers instead of copying them.
#include "LockWatch.h"
#include "ModelMutex.h"
#include "JobRunner.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"
#include "UndoFixture.h"
#include "UndoManager.h"

#include "AudioTestFiles.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace {

constexpr int kRate = 48000;
// Long enough that any pass over the audio under the lock shows: an
// in-place copy of one source takes tens of milliseconds.
constexpr qint64 kFrames = qint64(kRate) * 120;
constexpr int kClipsOnTrack1 = 45;
// What the watcher may see on a slow, busy machine for an install that takes
// microseconds on a quiet one.
constexpr double kMaxHoldMs = 50.0;

// Speech-like material: 2.2 s of noise bursts, then 0.8 s of silence, and
// now and then a click, so every operation finds something to do.
QList<float> material(qint64 frames, quint32 seed)
{
    QList<float> v(frames * 2);
    quint32 x = 2463534242u ^ seed;
    for (qint64 f = 0; f < frames; ++f) {
        const qint64 inCycle = f % (3 * kRate);
        float s = 0.0f;
        if (inCycle < qint64(2.2 * kRate)) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = (float(x % 20001) - 10000.0f) / 10000.0f * (0.15f + 0.1f * float(seed % 3));
            if (inCycle == kRate)
                s = 0.95f;
        }
        v[f * 2] = s;
        v[f * 2 + 1] = 0.8f * s;
    }
    return v;
}

// Track 0: one clip over one long source. Track 1: the same length cut into
// 45 clips with small gaps. Track 2: a short one, left alone by the edits.
void build(TrackModel& m)
{
    for (int t = 0; t < 3; ++t)
        m.addTrack(QStringLiteral("Pista %1").arg(t + 1));
    m.addSourceToTrack(0, material(kFrames, 1), kRate, 2);
    m.addClipRaw(0, 0, 0, 0, kFrames);
    m.addSourceToTrack(1, material(kFrames, 2), kRate, 2);
    const qint64 piece = kFrames / kClipsOnTrack1;
    for (int c = 0; c < kClipsOnTrack1; ++c)
        m.addClipRaw(1, 0, c * piece + c * 480, c * piece, piece - 960, 240, 240, c % 2 ? 0.9f : 1.0f);
    m.addSourceToTrack(2, material(kRate * 5, 3), kRate, 2);
    m.addClipRaw(2, 0, 0, 0, kRate * 5);
    m.updateGain(0, 0.8f);
}

using Op = std::function<void(UndoManager&)>;

// Holds the runner's worker until released, so a job queued behind it is
// known to be waiting when the test acts.
struct Gate
{
    std::binary_semaphore open{0};
    void block(JobRunner& runner, int track)
    {
        JobRunner::Job j;
        j.label = QStringLiteral("Espera");
        j.tracks = {track};
        j.work = [this](JobContext&) { open.acquire(); };
        QVERIFY(runner.start(std::move(j)));
    }
};

} // namespace

class TestHeavyEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void jobMatchesTheEditMadeAtOnce_data();
    void jobMatchesTheEditMadeAtOnce();
    void resultsThatCallersWaitFor();
    void editsOfABusyTrackAreRefused();
    void installIsDroppedWhenTheTrackChanged();
    void landingsKeepTheLockFree();
};

void TestHeavyEdits::jobMatchesTheEditMadeAtOnce_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("text");
    QTest::newRow("normalise") << Op([](UndoManager& u) { u.normalizeTrack(0, -18.0); }) << "Normalizar pista";
    QTest::newRow("level all") << Op([](UndoManager& u) { u.autoLevelAllTracks(-20.0); }) << "Nivelar pistas";
    QTest::newRow("clip peak") << Op([](UndoManager& u) { u.normalizeClipPeak(1, 3, -1.0); })
                               << "Normalizar clip a pico";
    QTest::newRow("track peak") << Op([](UndoManager& u) { u.normalizeTrackPeak(1, -3.0); })
                                << "Normalizar pista a pico";
    QTest::newRow("dynamic track") << Op([](UndoManager& u) { u.dynamicNormalizeTrack(1, -16.0); })
                                   << "Normalización dinámica";
    QTest::newRow("dynamic listed twice")
        << Op([](UndoManager& u) { u.dynamicNormalizeTracks({0, 2, 0}, -20.0); }) << "Normalización dinámica";
    QTest::newRow("merge some") << Op([](UndoManager& u) { u.mergeClips(1, {2, 3, 4, 10}); }) << "Unir clips";
    QTest::newRow("merge all") << Op([](UndoManager& u) { u.mergeAllClips(1); }) << "Unir toda la pista";
    QTest::newRow("truncate") << Op([](UndoManager& u) { u.truncateSilence(0, -50.0f, 0.5, 0.2); })
                              << "Truncar silencio";
}

void TestHeavyEdits::jobMatchesTheEditMadeAtOnce()
{
    QFETCH(Op, op);
    QFETCH(QString, text);

    // The edit made at once, without a runner: the reference.
    fixture::Picture expected;
    int announcedAtOnce = 0;
    {
        TrackModel m;
        build(m);
        UndoManager u;
        u.setTrackModel(&m);
        QSignalSpy announced(&u, &UndoManager::dynNormClipApplied);
        op(u);
        QCOMPARE(u.undoText(), text);
        expected = fixture::picture(m);
        announcedAtOnce = int(announced.count());
    }

    TrackModel m;
    build(m);
    const fixture::Picture before = fixture::picture(m);
    const TrackModel::SourceView original0 = m.trackSourceView(0, 0);
    const TrackModel::SourceView original1 = m.trackSourceView(1, 0);
    JobRunner runner;
    UndoManager u;
    u.setTrackModel(&m);
    u.setJobRunner(&runner);
    m.setJobRunner(&runner);
    QSignalSpy announced(&u, &UndoManager::dynNormClipApplied);
    {
        LockWatch watch(TrackModelProbe::mutex(m));
        op(u);
        // Queued, not done: the call came back before the work.
        QVERIFY(runner.busy());
        QVERIFY(!u.canUndo());
        runner.waitForIdle();
        const double held = watch.stop();
        QVERIFY2(held <= kMaxHoldMs, qPrintable(QStringLiteral("lock held %1 ms").arg(held)));
    }
    QCOMPARE(u.undoText(), text);
    QCOMPARE(int(announced.count()), announcedAtOnce);
    const fixture::Picture after = fixture::picture(m);
    QVERIFY2(after == expected, qPrintable(after.diff(expected)));

    // Undo and redo swap the kept buffers: the samples of before come back
    // as the very buffers they were in.
    {
        LockWatch watch(TrackModelProbe::mutex(m));
        u.undo();
        const double held = watch.stop();
        QVERIFY2(held <= kMaxHoldMs, qPrintable(QStringLiteral("undo held the lock %1 ms").arg(held)));
    }
    QVERIFY2(fixture::picture(m) == before, qPrintable(fixture::picture(m).diff(before)));
    QCOMPARE(m.trackSourceView(0, 0).data, original0.data);
    QCOMPARE(m.trackSourceView(1, 0).data, original1.data);
    {
        LockWatch watch(TrackModelProbe::mutex(m));
        u.redo();
        const double held = watch.stop();
        QVERIFY2(held <= kMaxHoldMs, qPrintable(QStringLiteral("redo held the lock %1 ms").arg(held)));
    }
    QVERIFY2(fixture::picture(m) == expected, qPrintable(fixture::picture(m).diff(expected)));
}

void TestHeavyEdits::resultsThatCallersWaitFor()
{
    // Silence truncation and de-click give their counts later, the same
    // counts the call made at once returns.
    int truncatedAtOnce = 0, clicksAtOnce = 0;
    {
        TrackModel m;
        build(m);
        UndoManager u;
        u.setTrackModel(&m);
        truncatedAtOnce = u.truncateSilence(0, -50.0f, 0.5, 0.2);
        clicksAtOnce = m.deClickSelection(1, 10.0, 14.0, -30.0f, 0.8);
    }
    QVERIFY(truncatedAtOnce > 20);
    QVERIFY(clicksAtOnce > 0);

    TrackModel m;
    build(m);
    JobRunner runner;
    UndoManager u;
    u.setTrackModel(&m);
    u.setJobRunner(&runner);
    m.setJobRunner(&runner);
    QSignalSpy truncated(&u, &UndoManager::silenceTruncated);
    QSignalSpy declicked(&m, &TrackModel::deClickDone);
    LockWatch watch(TrackModelProbe::mutex(m));
    QCOMPARE(u.truncateSilence(0, -50.0f, 0.5, 0.2), -1);
    QCOMPARE(m.deClickSelection(1, 10.0, 14.0, -30.0f, 0.8), -1);
    // A track with nothing to scan answers at once.
    QCOMPARE(u.truncateSilence(7, -50.0f, 0.5, 0.2), 0);
    runner.waitForIdle();
    const double held = watch.stop();
    QVERIFY2(held <= kMaxHoldMs, qPrintable(QStringLiteral("lock held %1 ms").arg(held)));
    QCOMPARE(truncated.count(), 1);
    QCOMPARE(truncated.at(0).at(0).toInt(), 0);
    QCOMPARE(truncated.at(0).at(1).toInt(), truncatedAtOnce);
    QCOMPARE(declicked.count(), 1);
    QCOMPARE(declicked.at(0).at(0).toInt(), 1);
    QCOMPARE(declicked.at(0).at(1).toInt(), clicksAtOnce);
    QCOMPARE(u.undoText(), QStringLiteral("Truncar silencio"));
}

void TestHeavyEdits::editsOfABusyTrackAreRefused()
{
    TrackModel m;
    build(m);
    JobRunner runner;
    UndoManager u;
    u.setTrackModel(&m);
    u.setJobRunner(&runner);
    u.setGain(2, 0.5f); // a step to undo
    Gate gate;
    gate.block(runner, 9);
    u.normalizeTrack(0, -18.0);
    QVERIFY(runner.isTrackBusy(0));

    QSignalSpy refusedEdits(&u, &UndoManager::editRefused);
    QSignalSpy refusedJobs(&runner, &JobRunner::refused);
    const fixture::Picture held = fixture::picture(m, nullptr, false);
    // Plain edits and heavy ones on the busy track, and the history itself.
    u.setClipGain(0, 0, 0.3f);
    u.splitAt(30.0, 0);
    u.setGain(0, 2.0f);
    u.undo();
    QCOMPARE(refusedEdits.count(), 4);
    QVERIFY2(refusedEdits.at(0).at(0).toString().contains(QStringLiteral("1")),
             qPrintable(refusedEdits.at(0).at(0).toString()));
    QCOMPARE(u.truncateSilence(0, -50.0f, 0.5, 0.2), 0);
    QCOMPARE(refusedEdits.count(), 5);
    QCOMPARE(fixture::picture(m, nullptr, false), held);
    QCOMPARE(u.undoText(), QStringLiteral("Cambiar volumen"));
    // Another track takes edits meanwhile; a second heavy edit of it queues.
    u.splitAt(2.0, 2);
    QCOMPARE(m.clipsOf(2).size(), 2);
    u.mergeAllClips(2);
    QVERIFY(runner.isTrackBusy(2));
    QCOMPARE(refusedJobs.count(), 0);

    gate.open.release();
    runner.waitForIdle();
    QVERIFY(!runner.isTrackBusy(0));
    QCOMPARE(u.undoText(), QStringLiteral("Unir toda la pista"));
    u.undo();
    QCOMPARE(u.undoText(), QStringLiteral("Normalizar pista"));
    u.setClipGain(0, 0, 0.3f);
    QCOMPARE(refusedEdits.count(), 5);
}

void TestHeavyEdits::installIsDroppedWhenTheTrackChanged()
{
    TrackModel m;
    build(m);
    JobRunner runner;
    UndoManager u;
    u.setTrackModel(&m);
    u.setJobRunner(&runner);
    Gate gate;
    gate.block(runner, 9);
    u.mergeAllClips(1);
    // Past the history, as a take or another window could: the merge read
    // the clips as they were and must not land over the change.
    m.setClipFades(1, 4, 0.1, 0.1);
    const fixture::Picture changed = fixture::picture(m, nullptr, false);
    gate.open.release();
    runner.waitForIdle();
    QCOMPARE(fixture::picture(m, nullptr, false), changed);
    QVERIFY(u.undoText() != QStringLiteral("Unir toda la pista"));
}

void TestHeavyEdits::landingsKeepTheLockFree()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(testaudio::writeFloatWav(wav, material(kFrames, 5), kRate, 2));

    TrackModel m;
    build(m);
    JobRunner runner;
    UndoManager u;
    u.setTrackModel(&m);
    u.setJobRunner(&runner);
    QSignalSpy landed(&m, &TrackModel::importLanded);
    QVERIFY(m.noiseProfileCapture(0, 0, 0.0, 2.0));

    LockWatch watch(TrackModelProbe::mutex(m));
    QVERIFY(u.importAudioFile(2, wav, 10.0));
    const void* before = m.trackSourceView(0, 0).identity;
    QVERIFY(u.noiseReduce(0, 0, 12.0f, 6.0f));
    QTRY_COMPARE_WITH_TIMEOUT(landed.count(), 1, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(m.trackSourceView(0, 0).identity != before, 120000);
    const double held = watch.stop();
    QVERIFY2(held <= kMaxHoldMs, qPrintable(QStringLiteral("lock held %1 ms").arg(held)));
    QCOMPARE(landed.at(0).at(1).toInt(), 1);
    QCOMPARE(m.clipsOf(2).size(), 2);
    QCOMPARE(u.undoText(), QStringLiteral("Importar audio"));
    // The landed source came with its pyramid built and its peaks measured.
    QVERIFY(m.clipMipmap(2, 1) && m.clipMipmap(2, 1)->isReady());
    QCOMPARE(m.clipRawPeaks(2, 1).size(), (kFrames + 1023) / 1024);
}

QTEST_GUILESS_MAIN(TestHeavyEdits)
#include "tst_heavyedits.moc"
