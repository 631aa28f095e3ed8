/*
 * Puts clips on a TrackModel's tracks in frames and checks what the clip edits and queries make of
 * them: maps in seconds, removal, ripple, insertion from snapshots, cutting, edge search and
 * sorting. Many cases fill a model through oneSourceTrack, run one edit and compare the clip list
 * as text from spans. Snapshots link the tests: a removed clip's map can be handed back to
 * insertClipSnapshots, which also lets a test set fades that addClipRaw would have fitted to the
 * clip. Every test builds its own model, so no state passes between them.
 */
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Gain, fades, mute and envelope are left out of the map, so an insertion has to manage with these
// four keys.
QVariantMap snap(qint64 start, qint64 length, int source = 0, qint64 offset = 0)
{
    return {{"sourceIdx", source}, {"timelineStart", start}, {"length", length}, {"sourceOffset", offset}};
}

// "start+length" of every clip, in list order.
QStringList spans(const TrackModel& m, int track)
{
    QStringList out;
    // The view keeps the model lock for the whole loop, so the clip list cannot change under it.
    // It is dereferenced unchecked, so the track must exist.
    const TrackReadView t = m.readTrack(track);
    for (const auto& c : t->clips)
        out << QString("%1+%2").arg(c.timelineStart).arg(c.length);
    return out;
}

// Interleaved stereo takes two floats per frame: the default of 500000 frames makes a list of
// 1000000 floats, about 10.4 s at 48 kHz.
void oneSourceTrack(TrackModel& m, qint64 frames = 500000)
{
    m.addTrack("A");
    m.addSourceToTrack(0, QList<float>(2 * frames, 0.1f), 48000, 2);
}

} // namespace

class TestTrackClips : public QObject
{
    Q_OBJECT
private slots:
    // Qt then resolves its standard locations to test directories, which keeps the user's own
    // settings and data out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void mapsUseTheReferenceRate()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(2 * 110250, 0.f), 44100, 2);
        // At 44100 Hz the start is 1 s, the length 2 s, the source offset 0.5 s and the fade 441 /
        // 44100 = 0.01 s. Offset plus length is 110250 frames, exactly the source's end.
        m.addClipRaw(0, 0, 44100, 22050, 88200, 441, 0, 0.5f, {QVariantMap{{"x", 0.25}, {"y", 0.7}}});
        const QVariantMap c = m.clipsOf(0).first().toMap();
        QCOMPARE(c.value("startSec").toDouble(), 1.0);
        QCOMPARE(c.value("endSec").toDouble(), 3.0);
        QCOMPARE(c.value("sourceOffsetSec").toDouble(), 0.5);
        QCOMPARE(c.value("fadeInSec").toDouble(), 0.01);
        QCOMPARE(c.value("sampleRate").toInt(), 44100);
        QCOMPARE(c.value("startFrame").toLongLong(), qint64(44100));
        QCOMPARE(c.value("envelope").toList().first().toMap().value("y").toDouble(), 0.7);
        // A snapshot is meant for reinsertion, so it must not carry the clip's index or the
        // derived end time.
        const QVariantMap s = m.clipSnapshot(0, 0);
        QVERIFY(!s.contains("clipIndex") && !s.contains("endSec"));
        QCOMPARE(s.value("length").toLongLong(), qint64(88200));

        // A track with clips but no source: no clip maps; snapshots at 48 kHz.
        TrackModel n;
        n.addTrack("B");
        n.addSourceToTrack(0, QList<float>(100, 0.f), 44100, 2);
        n.addClipRaw(0, 0, 48000, 0, 10);
        // The saved state is a value: its sources can be cleared and the rest restored, which
        // leaves the clip without a source to take a rate from.
        QVariant empty = n.saveTrackAudioState(0);
        auto st = empty.value<TrackModel::TrackAudioState>();
        st.sources.clear();
        n.restoreTrackAudioState(0, QVariant::fromValue(st));
        QVERIFY(n.clipsOf(0).isEmpty());
        // 48000 frames read as 1.0 s at the 48 kHz fallback; at the old source's 44100 Hz they
        // would be about 1.088 s.
        QCOMPARE(n.clipSnapshot(0, 0).value("startSec").toDouble(), 1.0);
        QVERIFY(n.clipSnapshot(0, 1).isEmpty());
    }

    // The waveform items' window query gives what the snapshot gives, in the
    // track's reference rate, and leaves its outputs alone for a bad index.
    void clipWindowMatchesTheSnapshot()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(2 * 110250, 0.f), 44100, 2);
        m.addClipRaw(0, 0, 44100, 22050, 88200);
        m.addClipRaw(0, 0, 176400, 0, 4410);
        for (int c = 0; c < 2; ++c) {
            double start = -1, offset = -1, length = -1;
            QVERIFY(m.clipWindow(0, c, &start, &offset, &length));
            const QVariantMap s = m.clipSnapshot(0, c);
            QCOMPARE(start, s.value("startSec").toDouble());
            QCOMPARE(offset, s.value("sourceOffsetSec").toDouble());
            QCOMPARE(length, s.value("lengthSec").toDouble());
        }
        double start = -1, offset = -1, length = -1;
        // Fixed numbers as well, because the loop above would also pass if both queries were wrong
        // in the same way.
        QVERIFY(m.clipWindow(0, 0, &start, &offset, &length));
        QCOMPARE(start, 1.0);
        QCOMPARE(offset, 0.5);
        QCOMPARE(length, 2.0);
        // Two clips exist, so clip 2 is the first index past the end; track 1 is the same for the
        // single track.
        for (const auto& [t, c] : {std::pair{0, 2}, std::pair{0, -1}, std::pair{1, 0}, std::pair{-1, 0}}) {
            // No valid clip here yields -7, so a value written before the index check would show.
            start = offset = length = -7;
            QVERIFY(!m.clipWindow(t, c, &start, &offset, &length));
            QVERIFY(start == -7 && offset == -7 && length == -7);
        }
    }

    void removeClipsTwiceNamed()
    {
        TrackModel m;
        oneSourceTrack(m);
        for (int i = 0; i < 4; ++i)
            m.addClipRaw(0, 0, i * 1000, 0, 100 + i);
        // Index 2 is named twice and 9 and -1 do not exist. Each real clip goes once, and the maps
        // come back in ascending index order rather than in the order asked for.
        const QVariantList removed = m.removeClips(0, {2, 0, 2, 9, -1});
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed[0].toMap().value("length").toLongLong(), qint64(100));
        QCOMPARE(removed[1].toMap().value("length").toLongLong(), qint64(102));
        QCOMPARE(spans(m, 0), (QStringList{"1000+101", "3000+103"}));
        // The clip had the default gain, and the map leaves that key out.
        QVERIFY(!removed[0].toMap().contains("gain"));
    }

    void rippleRemove_data()
    {
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<QList<qint64>>("lengths");
        QTest::addColumn<int>("remove");
        QTest::addColumn<QStringList>("after");
        // Removing 48000+48000 pulls the clip at 72000 left by the removed length, to 24000. It
        // may land on top of the earlier clip, which does not move.
        QTest::newRow("later clip moves, earlier stays")
            << QList<qint64>{24000, 48000, 72000} << QList<qint64>{100, 48000, 100} << 1
            << QStringList{"24000+100", "24000+100"};
        // The later clip would go to 60000 - 96000 = -36000 and is held at 0 instead.
        QTest::newRow("never below zero") << QList<qint64>{48000, 60000} << QList<qint64>{96000, 100} << 0
                                          << QStringList{"0+100"};
    }
    void rippleRemove()
    {
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<qint64>, lengths);
        QFETCH(int, remove);
        QFETCH(QStringList, after);
        TrackModel m;
        oneSourceTrack(m);
        for (int i = 0; i < starts.size(); ++i)
            m.addClipRaw(0, 0, starts[i], 0, lengths[i]);
        // The last argument asks for the ripple; without it the other clips keep their places.
        m.removeClips(0, {remove}, true);
        QCOMPARE(spans(m, 0), after);
    }

    void insertWithRipple()
    {
        TrackModel m;
        oneSourceTrack(m);
        m.addClipRaw(0, 0, 48000, 0, 144000);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        // The rows reach from 96000 to 144000, a span of 48000 frames. The second names a source
        // that does not exist and the third has no length. The whole batch must signal the change
        // once.
        QVERIFY(m.insertClipSnapshots(0, {snap(96000, 48000, 0, 5), snap(100000, 44000, 7), snap(120000, 0)}, true));
        QCOMPARE(clips.count(), 1);
        // Cut at 96000; the right part moves by the span; the bad rows still
        // widened the span but were not inserted.
        QCOMPARE(spans(m, 0), (QStringList{"48000+48000", "96000+48000", "144000+96000"}));
        // The right part starts 48000 frames into the old clip, so its source offset grows by the
        // same amount. The ripple moves its place on the timeline, not its audio.
        QCOMPARE(m.readTrack(0)->clips[2].sourceOffset, qint64(48000));
        QVERIFY(!m.insertClipSnapshots(0, {}));
        QVERIFY(!m.insertClipSnapshots(3, {snap(0, 10)}));
    }

    void snapshotsRoundTrip()
    {
        TrackModel m;
        oneSourceTrack(m);
        m.addClipRaw(0, 0, 100, 10, 1000, 50, 60, 0.7f, {QVariantMap{{"x", 0.0}, {"y", 0.5}}});
        m.setClipMuted(0, 0, true);
        const QVariantMap s = m.clipSnapshot(0, 0);
        m.removeClips(0, {0});
        QVERIFY(m.insertClipSnapshots(0, {s}));
        const TrackModel::Clip& c = m.readTrack(0)->clips.first();
        QVERIFY(c.muted); // an undo must not unmute clips
        QCOMPARE(c.gain, 0.7f);
        QCOMPARE(c.fadeInLen, qint64(50));
        QCOMPARE(c.fadeOutLen, qint64(60));
        QCOMPARE(c.envelope.size(), 1);
        // Comparing whole maps also covers fields not checked singly above, such as the envelope's
        // values.
        QCOMPARE(m.clipSnapshot(0, 0), s);
    }

    void cutting_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<qint64>("leftFadeIn");
        QTest::addColumn<qint64>("rightFadeOut");
        // The left part is 4000 frames long, so the 10000-frame fade-in is shortened to 4000. The
        // right part has 8000 frames and keeps its 3000-frame fade-out.
        QTest::newRow("inside") << qint64(4000) << QStringList{"0+4000", "4000+8000"} << qint64(4000) << qint64(3000);
        // A cut on a clip's edge would leave an empty part, so the clip stays whole and its fades
        // untouched.
        QTest::newRow("at start") << qint64(0) << QStringList{"0+12000"} << qint64(10000) << qint64(3000);
        QTest::newRow("at end") << qint64(12000) << QStringList{"0+12000"} << qint64(10000) << qint64(3000);
    }
    void cutting()
    {
        QFETCH(qint64, at);
        QFETCH(QStringList, after);
        QFETCH(qint64, leftFadeIn);
        QFETCH(qint64, rightFadeOut);
        TrackModel m;
        oneSourceTrack(m);
        // Points at 0 s, at the cut (4000 frames = 1/12 s) and after it.
        m.addClipRaw(0, 0, 0, 0, 12000, 10000, 2000, 1.0f,
                     {QVariantMap{{"x", 0.0}, {"y", 1.0}}, QVariantMap{{"x", 4000.0 / 48000}, {"y", 0.5}},
                      QVariantMap{{"x", 0.2}, {"y", 0.1}}});
        // Both fades set raw, past what addClipRaw would let through.
        QVariantMap s = m.clipSnapshot(0, 0);
        // 10000 + 3000 frames of fade are more than the clip's 12000.
        s["fadeOutLen"] = 3000;
        m.removeClips(0, {0});
        m.insertClipSnapshots(0, {s});
        {
            // The mutex is held around the cut, and the braces release it before the results are
            // read.
            QMutexLocker lock(TrackModelProbe::mutex(m));
            m.splitClipsAtLocked(0, at);
        }
        QCOMPARE(spans(m, 0), after);
        const auto& clips = m.readTrack(0)->clips;
        QCOMPARE(clips.first().fadeInLen, leftFadeIn);
        QCOMPARE(clips.last().fadeOutLen, rightFadeOut);
        // The edge rows leave one clip and have no inner fades or divided envelope to check.
        if (clips.size() == 2) {
            QCOMPARE(clips[0].fadeOutLen, qint64(0));
            QCOMPARE(clips[1].fadeInLen, qint64(0));
            QCOMPARE(clips[1].sourceOffset, qint64(4000));
            // The point at the cut belongs to both parts: the left has those at 0 and 1/12 s, the
            // right those at 1/12 and 0.2 s, counted from its own start.
            QCOMPARE(clips[0].envelope.size(), 2);
            QCOMPARE(clips[1].envelope.size(), 2);
            QCOMPARE(clips[1].envelope[0].timeSec, 0.0);
            QCOMPARE(clips[1].envelope[0].gain, 0.5);
            QVERIFY(qAbs(clips[1].envelope[1].timeSec - (0.2 - 4000.0 / 48000)) < 1e-12);
        }
    }

    void nearestEdge_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("result");
        // The edges at 1.75 s and 2.25 s are both 0.25 s away from 2.0; the tie goes to the one
        // found first.
        QTest::newRow("first met at equal distance") << 2.0 << 0.5 << 1.75;
        // An edge has to be strictly nearer than the threshold. With none in range the time comes
        // back unchanged.
        QTest::newRow("exactly at threshold not taken") << 2.0 << 0.25 << 2.0;
        QTest::newRow("closest start") << 2.3 << 0.5 << 2.25;
    }
    void nearestEdge()
    {
        QFETCH(double, time);
        QFETCH(double, threshold);
        QFETCH(double, result);
        TrackModel m;
        oneSourceTrack(m);
        m.addClipRaw(0, 0, 0, 0, 84000);      // ends at 1.75 s
        m.addClipRaw(0, 0, 108000, 0, 48000); // starts at 2.25 s
        QCOMPARE(m.findNearestClipEdge(time, threshold), result);
    }

    void sortKeepsTheRecordingClip()
    {
        TrackModel m;
        oneSourceTrack(m);
        m.addClipRaw(0, 0, 50000, 0, 100);
        // The take is appended behind the existing clip, hence index 1, although it starts earlier
        // on the timeline.
        const int rec = m.beginRecording(0, 1000, 48000, 2);
        QCOMPARE(rec, 1);
        // Sorting by start swaps the two clips, so the remembered recording index has to follow
        // the take from 1 to 0.
        m.sortClips(0);
        QCOMPARE(m.recordingClipIndex(0), 0);
        QCOMPARE(m.readTrack(0)->clips[0].timelineStart, qint64(1000));
        // Edits that would move or replace the take are refused meanwhile.
        QVERIFY(m.removeClips(0, {1}).isEmpty());
        QVERIFY(!m.insertClipSnapshots(0, {snap(0, 10)}, true));
        QVERIFY(!m.clearAudio(0));
        QVERIFY(!m.restoreTrackAudioState(0, m.saveTrackAudioState(0)));
        QVERIFY(!m.removeTrack(0));
        // Appending a track is still allowed, since it leaves the recording track's index alone;
        // the move and the insertion at 0 would shift it.
        m.addTrack("B");
        QVERIFY(!m.moveTrack(1, 0));
        QVERIFY(!m.insertTrackAt(0, "C"));
        QCOMPARE(m.readTrack(0)->clips.size(), 2);
        // Once the take is finished, the removal and the move that were refused must go through.
        m.finishRecording(0);
        QVERIFY(m.removeClips(0, {0}).size() == 1);
        QVERIFY(m.moveTrack(1, 0));
    }
};

// No window system is needed: this main creates a QCoreApplication. The moc include must follow,
// as the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTrackClips)
#include "tst_trackclips.moc"
