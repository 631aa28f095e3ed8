/*
 * Checks how TrackModel merges clips, closes gaps, and copies and pastes through its clipboard.
 * Tracks are filled with addSourceToTrack() and addClipRaw(), an edit runs, and the clip layout is
 * compared as text through spans(), or the sound through mixOf(), where fades, gain and envelopes
 * must survive. A copy goes into the clipboard as entries per source track, which a paste lays out
 * from a given track and time, keeping the distances between them. Timeline positions count frames
 * at the track's rate, which is that of its first source.
 */
#include "TrackModel.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

QStringList spans(const TrackModel& m, int track)
{
    QStringList out;
    for (const auto& c : m.readTrack(track)->clips)
        out << QString("%1+%2@%3").arg(c.timelineStart).arg(c.length).arg(c.sourceOffset);
    return out;
}

QList<float> wave(qint64 frames, int channels, int seed)
{
    QList<float> v(frames * channels);
    for (qint64 i = 0; i < v.size(); ++i)
        v[i] = float((i * (seed * 2 + 7919)) % 2003) / 2003.0f - 0.5f;
    return v;
}

QList<float> mixOf(const TrackModel& m, int track, qint64 start, int frames)
{
    QList<float> out(2 * frames);
    m.readMixSegment(track, start, frames, out.data());
    return out;
}

QVariantList env(std::initializer_list<std::pair<double, double>> pts)
{
    QVariantList l;
    for (auto [x, y] : pts)
        l << QVariantMap{{"x", x}, {"y", y}};
    return l;
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT
private slots:
    // Sends QStandardPaths to its test folders before the first test, so files the model may write
    // there stay out of the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The merged clip must sound like the clips it replaces.
    void mergeRendersWhatPlays()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, wave(200000, 2, 1), 48000, 2);
        m.addSourceToTrack(0, wave(200000, 1, 2), 48000, 1); // mono take in a stereo track
        // The arguments run track, source, start, source offset, length, fade-in, fade-out, gain,
        // envelope. The first two clips overlap from 30000 to 48000, so the merge has to render
        // them together.
        m.addClipRaw(0, 0, 0, 0, 48000, 4, 4000, 0.5f);
        m.addClipRaw(0, 0, 30000, 5000, 40000, 0, 0, 1.0f, env({{0.0, 0.2}, {0.5, 1.0}}));
        m.addClipRaw(0, 1, 96000, 100, 20000, 1000, 1000);
        m.addClipRaw(0, 0, 120000, 0, 10000, 0, 0, 2.0f);
        m.setClipMuted(0, 3, true);
        m.sortClips(0);
        const QList<float> before = mixOf(m, 0, 0, 140000);
        QCOMPARE(m.mergeAllClips(0), 1);
        // The muted clip, 120000 to 130000, adds no sound but still counts towards the span. The
        // rendered audio becomes a third source and the two old ones stay.
        QCOMPARE(spans(m, 0), QStringList{"0+130000@0"});
        QCOMPARE(m.trackSourceCount(0), 3);
        const TrackModel::Clip& c = m.readTrack(0)->clips.first();
        // Gain, fades and envelope are already in the rendered samples; left on the clip they
        // would apply twice.
        QCOMPARE(c.gain, 1.0f);
        QCOMPARE(c.fadeInLen + c.fadeOutLen, qint64(0));
        QVERIFY(c.envelope.isEmpty());
        const QList<float> after = mixOf(m, 0, 0, 140000);
        for (int i = 0; i < after.size(); ++i)
            QVERIFY2(qAbs(after[i] - before[i]) < 1e-6f, qPrintable(QString::number(i)));
    }

    void mergeRefusals()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, wave(1000, 2, 1), 48000, 2);
        for (int i = 0; i < 3; ++i)
            m.addClipRaw(0, 0, i * 100, 0, 50);
        // None of these calls names two different clips that exist, so nothing may change, the
        // source count included.
        QCOMPARE(m.mergeClips(0, {2, 2}), 0);
        QCOMPARE(m.mergeClips(0, {0, 9}), 0);
        QCOMPARE(m.mergeClips(4, {0, 1}), 0);
        QCOMPARE(m.readTrack(0)->clips.size(), 3);
        QCOMPARE(m.trackSourceCount(0), 1);
        m.addTrack("one");
        m.addSourceToTrack(1, wave(100, 2, 1), 48000, 2);
        m.addClipRaw(1, 0, 0, 0, 50);
        QCOMPARE(m.mergeAllClips(1), 1);
        QCOMPARE(m.trackSourceCount(1), 1);
        QCOMPARE(m.mergeClips(0, {0, 2}), 1);
        // Clips 0 and 2 span 0 to 250 and become one, while clip 1, not named, stays where it was,
        // now overlapped by the merged one.
        QCOMPARE(spans(m, 0), (QStringList{"0+250@0", "100+50@0"}));
    }

    void removeGaps_data()
    {
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<QList<qint64>>("lengths");
        QTest::addColumn<qint64>("removed");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("leading gap and one between") << QList<qint64>{10000, 50000} << QList<qint64>{10000, 10000} << qint64(40000)
                                  << QStringList{"0+10000@0", "10000+10000@0"};
        // The gaps are 0 to 10000 and 25000 to 40000, 25000 in all. The second clip moves by the
        // first gap alone and so keeps its 5000-frame overlap.
        QTest::newRow("overlapping clips stay overlapped")
            << QList<qint64>{10000, 15000, 40000} << QList<qint64>{10000, 10000, 10000} << qint64(25000)
            << QStringList{"0+10000@0", "5000+10000@0", "15000+10000@0"};
        // The gap starts at the furthest end so far, 100000, not at the end of the previous clip,
        // 20000; taken from there the last clip would slide under the long one.
        QTest::newRow("clip inside a longer one")
            << QList<qint64>{0, 10000, 150000} << QList<qint64>{100000, 10000, 10000} << qint64(50000)
            << QStringList{"0+100000@0", "10000+10000@0", "100000+10000@0"};
        QTest::newRow("already closed") << QList<qint64>{0, 100} << QList<qint64>{100, 100} << qint64(0)
                                        << QStringList{"0+100@0", "100+100@0"};
    }
    void removeGaps()
    {
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<qint64>, lengths);
        QFETCH(qint64, removed);
        QFETCH(QStringList, after);
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, wave(200000, 2, 1), 48000, 2);
        for (int i = 0; i < starts.size(); ++i)
            m.addClipRaw(0, 0, starts[i], 0, lengths[i]);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        QCOMPARE(m.removeGaps(0), removed);
        QCOMPARE(spans(m, 0), after);
        QCOMPARE(clips.count(), removed > 0 ? 1 : 0);
        // No clip may end up over one it did not overlap before.
        const auto& c = m.readTrack(0)->clips;
        for (int i = 1; i < c.size(); ++i)
            QVERIFY(c[i].timelineStart >= c[i - 1].timelineStart);
    }

    void removeGapsEveryTrack()
    {
        TrackModel m;
        for (int t = 0; t < 2; ++t) {
            m.addTrack("T");
            m.addSourceToTrack(t, wave(1000, 2, 1), 48000, 2);
            m.addClipRaw(t, 0, 500, 0, 100);
        }
        m.toggleMute(1);
        // -1 means all tracks. The muted one is closed up as well, and the result is the sum, 500
        // from each.
        QCOMPARE(m.removeGaps(-1), qint64(1000));
    }

    void copyClipsKeys()
    {
        TrackModel m;
        for (int t = 0; t < 3; ++t) {
            m.addTrack(QString("T%1").arg(t));
            m.addSourceToTrack(t, wave(1000, 2, t), 48000, 2);
            m.addClipRaw(t, 0, 0, 0, 100);
        }
        QSignalSpy has(&m, &TrackModel::hasClipboardChanged);
        // Both key spellings name the same clip, which is copied once.
        QVERIFY(m.copyClips({QVariantMap{{"track", 1}, {"clip", 0}}, QVariantMap{{"sourceTrack", 1}, {"clipIndex", 0}}}));
        QCOMPARE(m.clipboardTrackCount(), 1);
        QCOMPARE(m.clipboard().first().clips.size(), 1);
        QVERIFY(!m.copyClips({QVariantMap{{"track", 7}, {"clip", 0}}}));
        QVERIFY(m.copyClips({QVariantMap{{"clip", 5}}})); // track 0, past its clips: an empty entry
        QCOMPARE(m.clipboard().first().sourceTrack, 0);
        QVERIFY(m.clipboard().first().clips.isEmpty());
        QVERIFY(!m.copyTracks({}));
        QCOMPARE(has.count(), 4);
        QVERIFY(!m.copyTrackRegions({{"1", QVariantMap{{"start", 2.0}, {"end", 1.0}}}}));
        // Track 2 named twice counts once, 9 does not exist, and the entries come out in track
        // order, so index 1 is track 2.
        QVERIFY(m.copyTracks({2, 0, 2, 9}));
        QCOMPARE(m.clipboardTrackCount(), 2);
        QCOMPARE(m.clipboard()[1].sourceTrack, 2);
        m.reset();
        QVERIFY(m.hasClipboard()); // the clipboard outlives the document
    }

    void copyRegionPieces()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, wave(200000, 2, 1), 48000, 2);
        m.addClipRaw(0, 0, 24000, 0, 48000, 4800, 4800); // 0.5 s to 1.5 s
        m.addTrack("empty range");
        m.addSourceToTrack(1, wave(200000, 2, 1), 48000, 2);
        m.addClipRaw(1, 0, 0, 0, 1000);
        // The region is 48000 to 96000 and the clip ends at 72000, leaving 24000 frames from
        // source frame 24000. The fade-in belongs to the part cut off and goes; the fade-out
        // stays. Track 1 has no clip in the range and gets no entry.
        QVERIFY(m.copyRegion(1.0, 2.0, {}));
        QCOMPARE(m.clipboardTrackCount(), 1);
        const TrackModel::Clip& p = m.clipboard().first().clips.first();
        QCOMPARE(p.timelineStart, qint64(48000));
        QCOMPARE(p.sourceOffset, qint64(24000));
        QCOMPARE(p.length, qint64(24000));
        QCOMPARE(p.fadeInLen, qint64(0));
        QCOMPARE(p.fadeOutLen, qint64(4800));
        QVERIFY(!m.copyRegion(3.0, 4.0, {}));
        QVERIFY(m.copyTrackRegions({{"0", QVariantMap{{"start", 0.0}, {"end", 1.0}}}, {"x", QVariantMap{}}}));
        QCOMPARE(m.clipboard().first().clips.first().length, qint64(24000));
    }

    // Start and length of a piece round separately; from half a frame in, both
    // round up, and the piece must still end where its clip ends.
    void copyRegionPieceEndsWithItsClip()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, wave(3, 2, 1), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 3);
        // Start 0.5 rounds to 1 and the length 2.5 to 3, which would reach frame 4 of a 3-frame
        // clip; the length is held at 2.
        QVERIFY(m.copyRegion(0.5 / 48000.0, 1.0, {}));
        const TrackModel::Clip& p = m.clipboard().first().clips.first();
        QCOMPARE(p.sourceOffset, qint64(1));
        QCOMPARE(p.length, qint64(2));
    }

    // The clipboard holds a clip from track 2 at 4 s and one from track 3 at 6 s. A paste puts the
    // first at the given time and the second one track down and 2 s later: 480000 and 576000 for
    // 10 s. A negative time counts as 0, and an entry whose track would lie past the last is
    // dropped.
    void paste_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<double>("sec");
        QTest::addColumn<bool>("ripple");
        QTest::addColumn<int>("pasted");
        QTest::addColumn<QList<QStringList>>("after");
        const QStringList base{"0+480000@0"};
        QTest::newRow("at track 0, 10 s")
            << 0 << 10.0 << false << 2
            << QList<QStringList>{{"0+480000@0", "480000+48000@0"}, {"0+480000@0", "576000+48000@100"}, base, base, base};
        QTest::newRow("negative time")
            << 0 << -3.0 << false << 2
            << QList<QStringList>{{"0+480000@0", "0+48000@0"}, {"0+480000@0", "96000+48000@100"}, base, base, base};
        QTest::newRow("last track: second entry skipped")
            << 4 << 10.0 << false << 1 << QList<QStringList>{base, base, base, base, {"0+480000@0", "480000+48000@0"}};
        // The span runs from 4 s to 7 s, so both tracks are cut at 240000 and open by 144000,
        // which puts the right halves at 384000 though a pasted clip fills just 48000 of it.
        QTest::newRow("ripple by the whole span")
            << 0 << 5.0 << true << 2
            << QList<QStringList>{{"0+240000@0", "240000+48000@0", "384000+240000@240000"},
                                  {"0+240000@0", "336000+48000@100", "384000+240000@240000"}, base, base, base};
    }
    void paste()
    {
        QFETCH(int, at);
        QFETCH(double, sec);
        QFETCH(bool, ripple);
        QFETCH(int, pasted);
        QFETCH(QList<QStringList>, after);
        TrackModel m;
        for (int t = 0; t < 5; ++t) {
            m.addTrack(QString("T%1").arg(t));
            m.addSourceToTrack(t, wave(600000, 2, t), 48000, 2);
            m.addClipRaw(t, 0, 0, 0, 480000);
        }
        // Clips at 4 s on track 2 and at 6 s on track 3, copied, then removed.
        m.addClipRaw(2, 0, 192000, 0, 48000);
        m.addClipRaw(3, 0, 288000, 100, 48000);
        QVERIFY(m.copyClips({QVariantMap{{"track", 2}, {"clip", 1}}, QVariantMap{{"track", 3}, {"clip", 1}}}));
        m.removeClips(2, {1});
        m.removeClips(3, {1});
        QCOMPARE(m.pasteClipboardInternal(at, sec, ripple), pasted);
        for (int t = 0; t < 5; ++t)
            QCOMPARE(spans(m, t), after[t]);
    }

    void pasteReusesSourcesAndPlaysTheSame()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, wave(100000, 2, 3), 44100, 2); // another rate than the destination
        m.addClipRaw(0, 0, 44100, 500, 20000, 100, 200, 0.8f);
        m.addTrack("B");
        m.addSourceToTrack(1, wave(100, 2, 1), 48000, 2);
        QVERIFY(m.copyClips({QVariantMap{{"track", 0}, {"clip", 0}}}));
        QCOMPARE(m.pasteClipboardInternal(1, 2.0, false), 1);
        QCOMPARE(m.pasteClipboardInternal(1, 4.0, false), 1);
        QCOMPARE(m.trackSourceCount(1), 2); // the second paste reuses the first one's record
        const auto& c = m.readTrack(1)->clips;
        QCOMPARE(c[0].timelineStart, qint64(96000));
        QCOMPARE(c[1].timelineStart, qint64(192000));
        QCOMPARE(c[0].length, qint64(20000)); // the source's own frames, played one for one
        // Equal sample for sample: fades and gain travel with the clip, and the 44.1 kHz source is
        // not resampled. The start does change rate: 2 s is frame 96000 on track B.
        QCOMPARE(mixOf(m, 1, 96000, 20000), mixOf(m, 0, 44100, 20000));
    }
};

QTEST_GUILESS_MAIN(TestClipboard)
#include "tst_clipboard.moc"
