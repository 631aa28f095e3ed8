// The history as a whole: track selectors, captured forms, merging, the undo
// limit, the stack's clean state, the document changing beneath the history,
// and a seeded random walk of edits, undos and redos.
#include "AudioEngine.h"
#include "AudioTestFiles.h"
#include "LambdaCommand.h"
#include "TrackModelProbe.h"
#include "UndoFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

QList<int> ints(std::initializer_list<int> l) { return QList<int>(l); }
QVariantMap sel(int t, int c) { return {{"track", t}, {"clip", c}}; }

// The index of the clip of the track that starts at `frame`, -1 if none.
int clipAt(TrackModel& m, int track, qint64 frame)
{
    QMutexLocker lock(TrackModelProbe::mutex(m));
    const auto& clips = m.readTrack(track)->clips;
    for (int c = 0; c < clips.size(); ++c)
        if (clips[c].timelineStart == frame)
            return c;
    return -1;
}

struct Doc
{
    TrackModel m;
    ChapterModel chapters;
    UndoManager u;
    explicit Doc(int tracks = 3)
    {
        fixture::build(m, &chapters, tracks);
        u.setTrackModel(&m);
        u.setChapterModel(&chapters);
    }
    fixture::Picture pic(bool mix = true) { return fixture::picture(m, &chapters, mix); }
    int clipCount(int t)
    {
        QMutexLocker lock(TrackModelProbe::mutex(m));
        return int(m.readTrack(t)->clips.size());
    }
};

} // namespace

class TestUndoHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void trackList_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QList<int>>("tracks");
        const QList<int> all = ints({0, 1, 2});
        QTest::newRow("invalid") << QVariant() << all;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << all;
        QTest::newRow("-1 means all") << QVariant(-1) << all;
        QTest::newRow("empty list") << QVariant(QVariantList{}) << all;
        QTest::newRow("text no number") << QVariant("abc") << all;
        QTest::newRow("int") << QVariant(1) << ints({1});
        QTest::newRow("double") << QVariant(1.0) << ints({1});
        QTest::newRow("text digit") << QVariant("1") << ints({1});
        QTest::newRow("list keeps repeats") << QVariant(QVariantList{2, 7, 0, 2}) << ints({2, 0, 2});
        QTest::newRow("list out of range") << QVariant(QVariantList{7}) << QList<int>();
        QTest::newRow("single out of range selects none") << QVariant(7) << QList<int>();
        QTest::newRow("single negative selects none") << QVariant(-3) << QList<int>();
    }
    void trackList()
    {
        QFETCH(QVariant, value);
        QFETCH(QList<int>, tracks);
        QCOMPARE(parseTrackList(value, 3), tracks);
    }

    // A stale single index must not become an edit of every track.
    void splitWithOutOfRangeTrackChangesNothing()
    {
        Doc d;
        const auto before = d.pic();
        d.u.splitAt(0.3, 5);
        QVERIFY(d.pic() == before);
    }

    // A source nothing plays any more is let go by the document and held by
    // the step alone: undo plays it again, redo lets it go again, and once
    // the step falls off the history its mapped file goes too.
    void unplayedSourceLivesInItsStep()
    {
        const auto files = [] {
            return QDir(MmapAudioBuffer::privateFolder()).entryList({"morv_mmap_*"}, QDir::Files).size();
        };
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, fixture::tone(48000, 2, 1), 48000, 2);
        const qsizetype filesBefore = files();
        QCOMPARE(m.addSourceToTrack(0, fixture::tone(TrackModel::kMapThresholdFloats / 2, 2, 2), 48000, 2), 1);
        QCOMPARE(files(), filesBefore + 1);
        m.addClipRaw(0, 0, 0, 0, 48000);
        m.addClipRaw(0, 1, 60000, 1000, 48000);
        UndoManager u;
        u.setTrackModel(&m);
        const fixture::Picture before = fixture::picture(m);
        u.deleteClipsInTrack(0, {1});
        QCOMPARE(m.trackSourceCount(0), 2); // the place stays, for the indices steps hold
        QVERIFY(!m.trackSourceView(0, 1).data);
        QVERIFY(m.trackSourceView(0, 0).data);
        const fixture::Picture cut = fixture::picture(m);
        u.undo();
        QVERIFY2(fixture::picture(m) == before, qPrintable(fixture::picture(m).diff(before)));
        u.redo();
        QVERIFY2(fixture::picture(m) == cut, qPrintable(fixture::picture(m).diff(cut)));
        QCOMPARE(files(), filesBefore + 1);
        for (int i = 0; i < 30; ++i)
            u.toggleMute(0);
        QCOMPARE(u.stack().count(), 30);
        QCOMPARE(files(), filesBefore);
    }

    // A range cut from a clip that another clip overlaps leaves the list in
    // start order, so the clip index a later step captured still names its
    // clip when an undo puts a clip list back (in start order).
    void regionDeleteOverOverlapsKeepsLaterIndices()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, fixture::tone(192000, 2, 1), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 144000);                        // 0 .. 3 s
        m.addClipRaw(0, 0, 24000, 150000, 24000, 0, 0, 0.6f);    // 0.5 .. 1 s, inside the first
        m.sortClips(0);
        UndoManager u;
        u.setTrackModel(&m);
        QList<fixture::Picture> states{fixture::picture(m)};
        u.deleteRegion(1.5, 2.0, false, 0); // the right piece starts at 2 s
        states << fixture::picture(m);
        u.setClipGain(0, 1, 0.3f);
        states << fixture::picture(m);
        u.deleteClipsInTrack(0, {2});
        for (qsizetype k = states.size() - 1; k >= 0; --k) {
            u.undo();
            const fixture::Picture now = fixture::picture(m);
            QVERIFY2(now == states[k], qPrintable(QString("undo to state %1\n").arg(k) + now.diff(states[k])));
        }
    }

    void clipMapKeepsFramesAndMute()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, fixture::tone(1000, 2, 1), 48000, 2);
        m.addClipRaw(0, 0, 27, 13, 541, 27, 53);
        m.setClipMuted(0, 0, true);
        const QVariantMap map = m.clipsOf(0).first().toMap();
        const QVariantMap s = clipMapToSnapshot(map, 48000.0);
        QCOMPARE(s.value("timelineStart").toLongLong(), 27);
        QCOMPARE(s.value("sourceOffset").toLongLong(), 13);
        QCOMPARE(s.value("length").toLongLong(), 541);
        QCOMPARE(s.value("fadeInLen").toLongLong(), 27);
        QCOMPARE(s.value("fadeOutLen").toLongLong(), 53);
        QCOMPARE(s.value("muted").toBool(), true);
        // Seconds alone (a map from elsewhere) still land on the frame.
        QVariantMap secs = map;
        secs.remove("startFrame");
        secs.remove("lengthFrame");
        QCOMPARE(clipMapToSnapshot(secs, 48000.0).value("timelineStart").toLongLong(), 27);
    }

    // Fades travel as frames: 27 frames come back as 27, not 26.
    void fadeUndoKeepsFrames()
    {
        Doc d;
        d.m.addClipRaw(0, 0, 170000, 0, 10000, 27, 0);
        d.m.sortClips(0);
        const int c = d.clipCount(0) - 1;
        d.u.clear();
        const auto before = d.pic();
        d.u.setClipFades(0, c, 0.01, 0.02);
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    // Points sharing a time keep their order through an undo.
    void envelopeUndoKeepsOrderOfEqualTimes()
    {
        Doc d;
        d.m.addEnvelopeNode(0, 1, 0.3, 0.2f, false);
        d.m.addEnvelopeNode(0, 1, 0.3, 0.9f, false);
        d.u.clear();
        const auto before = d.pic();
        d.u.clearClipEnvelope(0, 1);
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void gainDragIsOneStep()
    {
        Doc d;
        for (float g = 0.95f; g >= 0.5f; g -= 0.05f)
            d.u.setGain(0, g);
        d.u.setGain(0, 0.5f);
        QCOMPARE(d.u.stack().count(), 1);
        QCOMPARE(d.u.undoText(), QString("Cambiar volumen"));
        d.u.undo();
        QCOMPARE(d.m.getTrackData(0)["gain"].toFloat(), 1.0f);
        d.u.redo();
        QCOMPARE(d.m.getTrackData(0)["gain"].toFloat(), 0.5f);
        d.u.setPan(0, 0.5f);
        d.u.setGain(0, 0.4f);
        d.u.setGain(1, 0.4f);
        QCOMPARE(d.u.stack().count(), 4);
    }

    // Different kinds never merge, even where the numbers of their targets
    // would give the same id.
    void kindsNeverMerge()
    {
        Doc d;
        for (int i = 0; i < 6; ++i)
            d.m.addClipRaw(1, 0, 150000 + i * 1000, 0, 500);
        d.m.sortClips(1);
        d.m.addEnvelopeNode(0, 2, 0.1, 0.5f, false);
        for (int i = 0; i < 6; ++i)
            d.m.addEnvelopeNode(0, 2, 0.2 + 0.01 * i, 0.5f, false);
        d.u.clear();
        d.u.setClipGain(1, 5, 0.3f);          // track 1, clip 5
        d.u.setEnvelopeNode(0, 2, 5, 0.15, 0.4f); // same number with the old arithmetic... or not; kinds differ
        QCOMPARE(d.u.stack().count(), 2);
        QCOMPARE(d.u.undoText(), QString("Modificar envolvente"));
    }

    // A point dragged past its neighbour changes index; the drag stays one
    // step, and dragging another point is a new one.
    void envelopeDragFollowsThePoint()
    {
        Doc d;
        d.m.addEnvelopeNode(0, 1, 0.2, 0.5f, false);
        d.m.addEnvelopeNode(0, 1, 0.5, 0.6f, false);
        d.m.addEnvelopeNode(0, 1, 0.8, 0.7f, false);
        d.u.clear();
        const auto before = d.pic();
        d.u.setEnvelopeNode(0, 1, 0, 0.6, 0.5f); // now index 1
        d.u.setEnvelopeNode(0, 1, 1, 0.9, 0.5f); // now index 2
        d.u.setEnvelopeNode(0, 1, 2, 0.95, 0.4f);
        QCOMPARE(d.u.stack().count(), 1);
        d.u.setEnvelopeNode(0, 1, 0, 0.1, 0.4f); // the point that was at 0.5
        QCOMPARE(d.u.stack().count(), 2);
        d.u.undo();
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void chapterDragIsOneStep()
    {
        Doc d;
        const auto before = d.pic();
        // The dragged chapter passes the others; its row changes on the way.
        int row = 0;
        for (double s = 0.5; s <= 3.0; s += 0.5) {
            d.u.moveChapterToSec(row, s);
            for (int i = 0; i < d.chapters.count(); ++i)
                if (d.chapters.chapterTitle(i) == "Intro")
                    row = i;
        }
        QCOMPARE(d.u.stack().count(), 1);
        QCOMPARE(d.chapters.chapterTitle(2), QString("Intro"));
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void mergeAfterUndoDiscardsThenMerges()
    {
        Doc d;
        d.u.setGain(2, 0.9f);
        d.u.toggleMute(0);
        d.u.undo();
        d.u.setGain(2, 0.8f);
        QCOMPARE(d.u.stack().count(), 1);
        d.u.undo();
        QCOMPARE(d.m.getTrackData(2)["gain"].toFloat(), 1.0f);
    }

    // The history never marks a clean state, so nothing but the key decides
    // a merge; the stack counts as clean only when it is empty.
    void cleanState()
    {
        Doc d;
        QVERIFY(d.u.stack().isClean());
        d.u.setPan(1, 0.1f);
        QVERIFY(!d.u.stack().isClean());
        d.u.undo();
        QVERIFY(d.u.stack().isClean());
        d.u.redo();
        d.u.setPan(1, 0.2f);
        QCOMPARE(d.u.stack().count(), 1);
        d.u.clear();
        QVERIFY(d.u.stack().isClean());
        QVERIFY(!d.u.canUndo() && !d.u.canRedo());
        QCOMPARE(d.u.undoText(), QString());
    }

    void undoLimit()
    {
        Doc d;
        for (int i = 0; i < 35; ++i)
            d.u.toggleMute(0);
        QCOMPARE(d.u.stack().count(), 30);
        // A large project lowers the limit, but only on an empty stack.
        d.m.addClipRaw(2, 0, 28'900'000, 0, 1000);
        d.u.mergeClips(0, {0, 1});
        QCOMPARE(d.u.stack().undoLimit(), 30);
        d.u.clear();
        d.u.mergeClips(0, {0, 7}); // fails, and still applies the rule
        QCOMPARE(d.u.stack().undoLimit(), 15);
        QCOMPARE(d.u.stack().count(), 0);
        for (int i = 0; i < 20; ++i)
            d.u.toggleSolo(1);
        QCOMPARE(d.u.stack().count(), 15);
    }

    // A perform-then-push step is on the stack already done.
    void mergeIsPerformedOnce()
    {
        Doc d;
        d.u.mergeClips(0, {0, 1});
        QCOMPARE(d.u.stack().count(), 1);
        QCOMPARE(d.clipCount(0), 2);
        QCOMPARE(d.m.trackSourceCount(0), 2);
        d.u.undo();
        QCOMPARE(d.clipCount(0), 3);
        d.u.redo();
        QCOMPARE(d.clipCount(0), 2);
        d.u.mergeClips(0, {0});
        QCOMPARE(d.u.stack().count(), 1);
    }

    // ---- the document changing beneath the history

    // A take is one step on the same history: undo takes it out, and the
    // steps before it still find the document they were made on.
    void takeAfterEditIsOneStep()
    {
        Doc d;
        const auto start = d.pic();
        d.u.splitAt(0.3);
        const auto split = d.pic();
        const QList<float> block = fixture::tone(4800, 2, 9);
        QCOMPARE(d.m.beginRecording(0, 180000, 48000, 2) >= 0, true);
        d.m.writeSamplesAt(0, 180000, block.constData(), 4800, 48000, 2);
        d.u.undo(); // refused while the take is open
        QVERIFY(d.m.recordingClipIndex(0) >= 0);
        d.m.finishRecording(0);
        QCoreApplication::processEvents();
        const auto withTake = d.pic();
        QCOMPARE(d.u.undoText(), QStringLiteral("Grabar toma"));
        d.u.undo();
        QVERIFY2(d.pic() == split, qPrintable(d.pic().diff(split)));
        d.u.undo();
        QVERIFY2(d.pic() == start, qPrintable(d.pic().diff(start)));
        d.u.redo();
        d.u.redo();
        QVERIFY2(d.pic() == withTake, qPrintable(d.pic().diff(withTake)));
    }

    // Edit, record through the engine, then two edits more: one on the take's
    // clip by its index, one that moves another clip (its undo puts the
    // clips back in start order, where the first one must find the take
    // again). Each step undoes and redoes to the document as it was, with
    // one or two tracks recording, after the clips or among them.
    void editRecordEdit_data()
    {
        QTest::addColumn<QList<int>>("armed");
        QTest::addColumn<double>("at");
        QTest::newRow("one track, after its clips") << ints({1}) << 4.5;
        QTest::newRow("one track, among its clips") << ints({1}) << 0.5;
        QTest::newRow("two tracks, one step") << ints({0, 2}) << 0.5;
    }
    void editRecordEdit()
    {
        QFETCH(QList<int>, armed);
        QFETCH(double, at);
        Doc d;
        AudioEngine engine;
        engine.setTrackModel(&d.m);
        for (int t : armed)
            d.m.setArmed(t, true);
        QList<fixture::Picture> states{d.pic()};
        d.u.moveClips(armed.first(), {1}, 0.25, -1);
        states << d.pic();
        engine.seekTime(at);
        engine.record();
        QVERIFY(engine.isRecording());
        for (int b = 0; b < 6; ++b)
            for (int t : armed) {
                const QList<float> block = fixture::tone(1024, 2, 10 * b + t);
                engine.onAudioInput(t, block.constData(), 1024);
            }
        engine.stop();
        QTRY_VERIFY(!engine.isRecording());
        QCoreApplication::processEvents(); // the blocks' queued signals
        for (int t : armed)
            QCOMPARE(d.m.trackSourceCount(t), 2);
        QCOMPARE(d.u.undoText(), QStringLiteral("Grabar toma"));
        states << d.pic();
        const int take = clipAt(d.m, armed.last(), qint64(at * 48000));
        QVERIFY(take >= 0);
        d.u.setClipFades(armed.last(), take, 0.01, 0.02);
        states << d.pic();
        d.u.moveClips(armed.last(), {take == 0 ? 1 : 0}, 0.1, -1);
        states << d.pic();
        QCOMPARE(d.u.stack().count(), 4);
        for (int k = 3; k >= 0; --k) {
            d.u.undo();
            QVERIFY2(d.pic() == states[k], qPrintable(QString("undo to %1\n").arg(k) + d.pic().diff(states[k])));
        }
        QVERIFY(!d.u.canUndo());
        for (int k = 1; k <= 4; ++k) {
            d.u.redo();
            QVERIFY2(d.pic() == states[k], qPrintable(QString("redo to %1\n").arg(k) + d.pic().diff(states[k])));
        }
    }

    // An import is one step too, the track made for it included; the steps
    // around it stay, as for a take.
    void editImportEdit_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<double>("at");
        QTest::newRow("into a track, after its clips") << 1 << 3.5;
        QTest::newRow("into a track, among its clips") << 1 << 0.5;
        QTest::newRow("into a new track") << -1 << 0.5;
    }
    void editImportEdit()
    {
        QFETCH(int, track);
        QFETCH(double, at);
        QTemporaryDir dir;
        const QString wav = dir.filePath("pickup.wav");
        QVERIFY(testaudio::writeFloatWav(wav, fixture::tone(24000, 2, 11), 48000, 2));
        Doc d;
        QList<fixture::Picture> states{d.pic()};
        d.u.setClipGain(1, 0, 0.5f);
        states << d.pic();
        QVERIFY(d.u.importAudioFile(track, wav, at));
        const int into = track >= 0 ? track : 3;
        QCOMPARE(d.m.count(), track >= 0 ? 3 : 4); // a new track is there at once
        QTRY_COMPARE_WITH_TIMEOUT(d.m.trackSourceCount(into), track >= 0 ? 2 : 1, 20000);
        QCOMPARE(d.u.undoText(), QStringLiteral("Importar audio"));
        states << d.pic();
        const int clip = clipAt(d.m, into, qint64(at * 48000));
        QVERIFY(clip >= 0);
        d.u.setClipFades(into, clip, 0.05, 0.1);
        states << d.pic();
        d.u.moveClips(1, {clip == 0 ? 1 : 0}, 0.1, -1);
        states << d.pic();
        QCOMPARE(d.u.stack().count(), 4);
        for (int k = 3; k >= 0; --k) {
            d.u.undo();
            QVERIFY2(d.pic() == states[k], qPrintable(QString("undo to %1\n").arg(k) + d.pic().diff(states[k])));
        }
        QCOMPARE(d.m.count(), 3);
        for (int k = 1; k <= 4; ++k) {
            d.u.redo();
            QVERIFY2(d.pic() == states[k], qPrintable(QString("redo to %1\n").arg(k) + d.pic().diff(states[k])));
        }
    }

    // A file that cannot be imported leaves neither a track nor a step; a
    // track made for an import undone before its audio lands takes the
    // audio with it.
    void importThatNeverLands()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath("late.wav");
        QVERIFY(testaudio::writeFloatWav(wav, fixture::tone(24000, 2, 12), 48000, 2));
        Doc d;
        d.u.setGain(0, 0.5f);
        QVERIFY(!d.u.importAudioFile(-1, dir.filePath("missing.wav"), 0.0));
        QCOMPARE(d.m.count(), 3);
        QCOMPARE(d.u.stack().count(), 1);
        const auto before = d.pic();
        QVERIFY(d.u.importAudioFile(-1, wav, 0.0));
        d.u.undo(); // the decoded audio lands on the event loop, after this
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
        QCOMPARE(d.u.undoText(), QStringLiteral("Cambiar volumen"));
    }

    void undoAndRedoWaitWhileRecording()
    {
        Doc d;
        d.u.setGain(1, 0.3f);
        d.u.toggleMute(2);
        d.u.undo();
        QVERIFY(d.m.beginRecording(0, 0, 48000, 2) >= 0);
        const auto during = d.pic(false);
        d.u.undo();
        d.u.redo();
        QVERIFY(d.pic(false) == during);
        // An edit the model refuses on the open take is no step.
        const int steps = d.u.stack().count();
        d.u.splitAt(0.1, 0);
        d.u.moveTrack(1, 2);
        d.u.removeTrack(2);
        QCOMPARE(d.u.stack().count(), steps);
        d.m.finishRecording(0);
    }

    void reorderOutsideThenUndo()
    {
        Doc d;
        d.u.deleteRegion(0.1, 0.9, true, 0);
        d.m.moveTrack(0, 2); // a header drag
        const auto moved = d.pic();
        d.u.undo();
        QVERIFY2(d.pic() == moved, qPrintable(d.pic().diff(moved)));
        QVERIFY(!d.u.canUndo());
    }

    void importOutsideThenUndo()
    {
        Doc d;
        d.u.addTrack(QString());
        d.m.addTrack("Importada"); // an import with its new track
        d.m.addSourceToTrack(4, fixture::tone(9600, 2, 7), 48000, 2);
        d.m.addClipRaw(4, 0, 0, 0, 9600);
        const auto imported = d.pic();
        d.u.undo();
        QVERIFY2(d.pic() == imported, qPrintable(d.pic().diff(imported)));
    }

    void importIntoTrackThenUndo()
    {
        Doc d;
        d.u.moveClips(1, {0}, 2.0, -1);
        d.m.addSourceToTrack(1, fixture::tone(9600, 2, 8), 48000, 2);
        d.m.addClipRaw(1, 1, 190000, 0, 9600);
        const auto imported = d.pic();
        d.u.undo();
        QVERIFY2(d.pic() == imported, qPrintable(d.pic().diff(imported)));
    }

    // Clip-level edits elsewhere leave the history usable.
    void clipMuteOutsideKeepsHistory()
    {
        Doc d;
        d.u.setGain(0, 0.5f);
        d.m.setClipMuted(1, 0, true);
        QVERIFY(d.u.canUndo());
    }

    void removedTrackChainFreed()
    {
        Doc d;
        QPointer<TrackFxChain> chain = d.m.trackFxChain(1);
        d.u.removeTrack(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(chain); // the step may still bring it back
        d.u.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!chain);
        QPointer<TrackFxChain> second = d.m.trackFxChain(0);
        d.u.removeTrack(0);
        d.u.undo();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!second);
    }

    // ---- selections and chapters

    void selectionNamingAClipTwice_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("deleteClipsInTrack") << "deleteClipsInTrack";
        QTest::newRow("deleteMultipleClips") << "deleteMultipleClips";
        QTest::newRow("moveMultipleClips") << "moveMultipleClips";
        QTest::newRow("moveClips") << "moveClips";
    }
    void selectionNamingAClipTwice()
    {
        QFETCH(QString, op);
        Doc d;
        const auto before = d.pic();
        if (op == "deleteClipsInTrack")
            d.u.deleteClipsInTrack(0, {1, 1});
        else if (op == "deleteMultipleClips")
            d.u.deleteMultipleClips({sel(0, 1), sel(0, 1)});
        else if (op == "moveMultipleClips")
            d.u.moveMultipleClips({sel(0, 1), sel(0, 1)}, 0.2, 1);
        else
            d.u.moveClips(0, {1, 1}, 0.2, 1);
        const int after = d.clipCount(0);
        QCOMPARE(after, 2);
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void chaptersSharingAStart()
    {
        Doc d;
        d.chapters.addChapter(1500, "Segundo");
        d.chapters.setChapterArtwork(1, "/a.png");
        d.chapters.setChapterArtwork(2, "/b.png");
        const auto before = d.pic();
        // Rows 1 and 2 both start at 1500 ms.
        d.u.renameChapter(2, "Otro");
        d.u.removeChapter(2);
        d.u.moveChapterToSec(1, 0.5);
        d.u.undo();
        d.u.undo();
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
        d.u.addChapterAtSec(1.5, "Nuevo");
        QCOMPARE(d.chapters.chapterTitle(1), QString("Nuevo"));
        d.u.renameChapter(2, "X");
        d.u.undo();
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void clipMoveShiftsBackItsOwnChapters()
    {
        Doc d;
        d.chapters.clear();
        d.m.addClipRaw(0, 0, 480000, 0, 192000); // 10 s to 14 s
        d.m.sortClips(0);
        d.chapters.addChapter(12000, "A");
        d.chapters.addChapter(21000, "B");
        d.u.clear();
        const auto before = d.pic();
        d.u.moveClips(0, {3}, 2.0, -1);
        QCOMPARE(d.chapters.chapterStartSec(0), 14.0);
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
        // A chapter held at 0 by the move comes back too.
        d.u.moveClips(0, {3}, -15.0, -1);
        QCOMPARE(d.chapters.chapterStartSec(0), 0.0);
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void pasteRedoReplaysThePastedClips()
    {
        Doc d;
        QVERIFY(d.m.copyRegion(0.1, 0.6, {0}));
        d.u.pasteClipboard(2, 3.0, false);
        const auto pasted = d.pic();
        d.u.undo();
        QVERIFY(d.m.copyRegion(1.0, 2.9, {1, 2}));
        d.u.redo();
        QVERIFY2(d.pic() == pasted, qPrintable(d.pic().diff(pasted)));
    }

    void pastePlacesAndAddsTracks()
    {
        Doc d(4);
        const auto before = d.pic();
        const QVariantMap s = d.m.clipSnapshot(1, 1);
        const QVariantList from{QVariantMap{{"sourceTrack", 2}, {"snapshot", s}},
                                QVariantMap{{"sourceTrack", 4}, {"snapshot", s}}};
        d.u.pasteMultipleClipSnapshots(5, from, 1.5);
        QCOMPARE(d.m.count(), 8);
        for (int t = 4; t < 8; ++t)
            QCOMPARE(d.m.getTrackData(t)["name"].toString(), QString("Pista %1").arg(t + 1));
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
        // Each destination aligned on its own to the paste time; -1 is track 0.
        d.u.pasteMultipleClipSnapshots(-1, from, 1.5);
        QCOMPARE(d.m.count(), 4);
        QCOMPARE(d.clipCount(0), 4);
        QCOMPARE(d.clipCount(2), 4);
        QCOMPARE(d.m.clipSnapshot(0, 2)["timelineStart"].toLongLong(), 72000);
        QCOMPARE(d.m.clipSnapshot(2, 2)["timelineStart"].toLongLong(), 72000);
        d.u.undo();
        QVERIFY2(d.pic() == before, qPrintable(d.pic().diff(before)));
    }

    void noModelsNoSteps()
    {
        UndoManager u;
        u.splitAt(1.0);
        u.setGain(0, 0.5f);
        u.addChapterAtSec(1.0);
        u.clearChapters();
        QCOMPARE(u.stack().count(), 0);
    }

    // ---- random walk

    void randomWalk()
    {
        Doc d;
        QRandomGenerator rng(20261215);
        struct Step
        {
            fixture::Picture before, after;
        };
        QList<Step> done, undone;
        const auto top = [&] { return d.u.stack().index() > 0 ? d.u.stack().command(d.u.stack().index() - 1) : nullptr; };
        int undos = 0;
        for (int i = 0; i < 3000; ++i) {
            const int r = int(rng.bounded(100));
            if (r < 22 && !done.isEmpty()) {
                d.u.undo();
                ++undos;
                const Step st = done.takeLast();
                // The mix is compared on some steps only, to keep the walk quick.
                const auto now = d.pic(!st.before.mixes.isEmpty());
                QVERIFY2(now == st.before, qPrintable(QString("undo at step %1\n").arg(i) + now.diff(st.before)));
                undone << st;
                continue;
            }
            if (r < 32 && !undone.isEmpty()) {
                d.u.redo();
                const Step st = undone.takeLast();
                const auto now = d.pic(false);
                QVERIFY2(now == st.after, qPrintable(QString("redo at step %1\n").arg(i) + now.diff(st.after)));
                done << st;
                continue;
            }
            const int nTracks = d.m.count();
            const int t = int(rng.bounded(nTracks));
            const int nc = std::max(1, d.clipCount(t));
            const int c = int(rng.bounded(nc));
            const double sec = rng.bounded(4.0);
            const QUndoCommand* oldTop = top();
            const int oldIndex = d.u.stack().index();
            Step s;
            s.before = d.pic(i % 41 == 0);
            const fixture::Picture plain = d.pic(false);
            switch (rng.bounded(16)) {
            case 0: d.u.splitAt(sec, int(rng.bounded(2)) ? QVariant(t) : QVariant()); break;
            case 1: d.u.deleteRegion(sec, sec + rng.bounded(1.0), rng.bounded(2) == 1, t); break;
            case 2: d.u.moveClips(t, {c}, rng.bounded(2.0) - 1.0, int(rng.bounded(nTracks))); break;
            case 3: d.u.moveMultipleClips({sel(t, c), sel((t + 1) % nTracks, 0)}, rng.bounded(1.0), int(rng.bounded(3)) - 1); break;
            case 4: d.u.deleteMultipleClips({sel(t, c)}, rng.bounded(2) == 1); break;
            case 5: d.u.trimClip(t, c, rng.bounded(0.2), -rng.bounded(0.2)); break;
            case 6: d.u.removeGaps(t); break;
            case 7: d.u.setClipGain(t, c, float(rng.bounded(2.0))); break;
            case 8: d.u.setClipFades(t, c, rng.bounded(0.2), rng.bounded(0.2)); break;
            case 9: d.u.addEnvelopeNode(t, c, rng.bounded(0.5), float(rng.bounded(1.0))); break;
            case 10: d.u.setEnvelopeNode(t, c, int(rng.bounded(3)), rng.bounded(0.5), float(rng.bounded(1.0))); break;
            case 11: d.u.setGain(t, float(rng.bounded(2.0))); break;
            case 12: d.u.moveTrack(t, int(rng.bounded(nTracks))); break;
            case 13: d.u.mergeClips(t, {0, c}); break;
            case 14: d.u.addChapterAtSec(sec); break;
            case 15:
                if (d.chapters.count() > 0)
                    d.u.moveChapterToSec(int(rng.bounded(d.chapters.count())), sec);
                break;
            }
            // Steps address clips by their place in the start order.
            for (int k = 0; k < d.m.count(); ++k) {
                QMutexLocker lock(TrackModelProbe::mutex(d.m));
                const auto& clips = d.m.readTrack(k)->clips;
                for (qsizetype j = 1; j < clips.size(); ++j)
                    QVERIFY2(clips[j - 1].timelineStart <= clips[j].timelineStart, qPrintable(QString("step %1").arg(i)));
            }
            const bool newStep = top() != oldTop || d.u.stack().index() != oldIndex;
            if (!d.u.canRedo())
                undone.clear();
            if (newStep) {
                undone.clear();
                s.after = d.pic(false);
                // Kept within the undo limit: the oldest steps are gone.
                done << s;
                while (done.size() > d.u.stack().index())
                    done.removeFirst();
            } else if (!(d.pic(false) == plain)) {
                // Merged into the step on top; anything else that changes the
                // document without a step is a fault.
                QVERIFY2(!done.isEmpty() && oldTop && oldTop->id() >= 0, qPrintable(QString("step %1").arg(i)));
                undone.clear();
                done.last().after = d.pic(false);
            }
        }
        QVERIFY(undos > 300);
    }

    // A walk through the edits that add sources (merges, pastes, copies and
    // moves to other tracks), leave them unplayed (deletes, merges, moves
    // away), bake levels and remove tracks: every undo and redo gives back
    // the document it left, mix included.
    void randomWalkOverSources_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 2") << 2u;
    }
    void randomWalkOverSources()
    {
        QFETCH(quint32, seed);
        Doc d;
        QRandomGenerator rng(seed);
        struct Step
        {
            fixture::Picture before, after;
        };
        QList<Step> done, undone;
        const auto top = [&] { return d.u.stack().index() > 0 ? d.u.stack().command(d.u.stack().index() - 1) : nullptr; };
        for (int i = 0; i < 1200; ++i) {
            const int r = int(rng.bounded(100));
            if (r < 25 && !done.isEmpty()) {
                d.u.undo();
                const Step st = done.takeLast();
                const auto now = d.pic();
                QVERIFY2(now == st.before, qPrintable(QString("undo at step %1\n").arg(i) + now.diff(st.before)));
                undone << st;
                continue;
            }
            if (r < 37 && !undone.isEmpty()) {
                d.u.redo();
                const Step st = undone.takeLast();
                const auto now = d.pic();
                QVERIFY2(now == st.after, qPrintable(QString("redo at step %1\n").arg(i) + now.diff(st.after)));
                done << st;
                continue;
            }
            const int t = int(rng.bounded(d.m.count()));
            const int o = int(rng.bounded(d.m.count()));
            const int c = int(rng.bounded(std::max(1, d.clipCount(t))));
            const double sec = rng.bounded(4.0);
            const QUndoCommand* oldTop = top();
            const int oldIndex = d.u.stack().index();
            Step s;
            s.before = d.pic();
            switch (rng.bounded(16)) {
            case 0: d.u.splitAt(sec, t); break;
            case 1: d.u.deleteRegion(sec, sec + rng.bounded(1.0), rng.bounded(2) == 1, t); break;
            case 2: d.u.deleteClipsInTrack(t, {c}, rng.bounded(2) == 1); break;
            case 3: d.u.moveClips(t, {c}, rng.bounded(2.0) - 1.0, o); break;
            case 4: d.u.copyClipToTrack(t, {c}, o, sec, rng.bounded(2) == 1); break;
            case 5:
                d.m.copyClips({sel(t, c)});
                d.u.pasteClipboard(o, sec, rng.bounded(2) == 1);
                break;
            case 6: d.u.mergeClips(t, {0, c}); break;
            case 7: d.u.mergeAllClips(t); break;
            case 8: d.u.normalizeTrack(t, -30.0 + rng.bounded(20.0)); break;
            case 9: d.u.normalizeClipPeak(t, c, -10.0 + rng.bounded(9.0)); break;
            case 10: d.u.trimClip(t, c, rng.bounded(0.3) - 0.1, rng.bounded(0.3) - 0.2); break;
            case 11: d.u.removeGaps(t); break;
            case 12: d.u.moveTrack(t, o); break;
            case 13: d.u.deleteMultipleClips({sel(t, c), sel(o, 0)}, rng.bounded(2) == 1); break;
            case 14:
                if (d.m.count() < 5)
                    d.u.addTrack("Pista");
                else
                    d.u.removeTrack(t);
                break;
            case 15:
                d.u.copyMultipleClipsToTrack({QVariantMap{{"sourceTrack", t}, {"clipIndex", c}}}, o, sec,
                                             rng.bounded(2) == 1);
                break;
            }
            if (top() != oldTop || d.u.stack().index() != oldIndex) {
                undone.clear();
                s.after = d.pic();
                done << s;
                while (done.size() > d.u.stack().index())
                    done.removeFirst();
            } else if (!(d.pic() == s.before)) {
                QVERIFY2(!done.isEmpty() && oldTop && oldTop->id() >= 0, qPrintable(QString("step %1").arg(i)));
                undone.clear();
                done.last().after = d.pic();
            }
        }
    }
};

QTEST_MAIN(TestUndoHistory)
#include "tst_undohistory.moc"
