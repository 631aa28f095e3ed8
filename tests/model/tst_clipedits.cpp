/*
 * Exercises the clip edits of TrackModel: split, trim, delete with and without ripple, clear,
 * move, copy, fades, gain and envelopes. Tests lay out clips with exact frame numbers, call an
 * edit with times in seconds and compare the resulting layout, the signals and often the mix read
 * before and after. Edits work on clips and leave samples alone, except clearRegion(), which
 * silences source audio and so has to respect other holders of the same buffer. The last test
 * covers refusals, for indexes or ranges that make no sense and for a track that is recording.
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

// The value follows from the sample index and repeats after 9973 samples, so a read from a wrong
// place is very likely to differ from the expected one.
QList<float> ramp(qint64 frames, int channels)
{
    QList<float> v(frames * channels);
    for (qint64 i = 0; i < v.size(); ++i)
        v[i] = float(i % 9973) / 9973.0f;
    return v;
}

// Track 0 at 48 kHz (source 0), with a 44.1 kHz source 1 on the same track.
void mixedRateTrack(TrackModel& m)
{
    // The first source sets the track's rate; timeline positions count in 48 kHz frames even for
    // clips of source 1.
    m.addTrack("A");
    m.addSourceToTrack(0, ramp(500000, 2), 48000, 2);
    m.addSourceToTrack(0, ramp(500000, 2), 44100, 2);
}

QVariantList env(std::initializer_list<std::pair<double, double>> pts)
{
    QVariantList l;
    for (auto [x, y] : pts)
        l << QVariantMap{{"x", x}, {"y", y}};
    return l;
}

} // namespace

class TestClipEdits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Nearest frame for splits and trims, truncation for deletes, at the rate
    // each operation names.
    void rounding_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("clipSource");
        QTest::addColumn<double>("sec");
        QTest::addColumn<QStringList>("after");
        // 1.99999 s is frame 95999.52 at 48 kHz: a split takes the nearest, 96000, a delete cuts
        // down to 95999 and so removes one frame.
        QTest::newRow("split nearest at 48k") << "split" << 0 << 1.99999 << QStringList{"0+96000@0", "96000+104000@96000"};
        QTest::newRow("delete truncates at 48k") << "delete" << 0 << 1.99999 << QStringList{"0+95999@0", "95999+104000@96000"};
        // 2.5 frames at 48 kHz round to 3; counted at 44.1 kHz the same time would be 2.3 frames
        // and give 2.
        QTest::newRow("split uses the track's 48k on a 44.1k clip")
            << "split" << 1 << 2.5 / 48000 << QStringList{"0+3@0", "3+199997@3"};
        QTest::newRow("trim uses the clip's 44.1k, halves away")
            << "trim" << 1 << 2.5 / 44100 << QStringList{"3+199997@3"};
        // -2.5 goes to -3, away from zero, so the clip loses three frames at its end, not two.
        QTest::newRow("trim negative half away") << "trimEnd" << 1 << -2.5 / 44100 << QStringList{"0+199997@0"};
    }
    void rounding()
    {
        QFETCH(QString, op);
        QFETCH(int, clipSource);
        QFETCH(double, sec);
        QFETCH(QStringList, after);
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, clipSource, 0, 0, 200000);
        if (op == "split")
            m.splitClipsAt(0, sec);
        else if (op == "delete")
            QCOMPARE(m.deleteRegion(0, sec, 2.0), qint64(1));
        else if (op == "trim")
            QVERIFY(m.trimClip(0, 0, sec, 0));
        else
            QVERIFY(m.trimClip(0, 0, 0, sec));
        QCOMPARE(spans(m, 0), after);
    }

    void splitAllTracks()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addTrack("B");
        m.addSourceToTrack(1, ramp(200000, 2), 48000, 2);
        m.addTrack("no sources");
        m.addClipRaw(0, 0, 0, 0, 200000);
        m.addClipRaw(1, 0, 0, 0, 200000);
        m.toggleMute(1);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        m.splitClipsAt(-1, -0.5);
        QCOMPARE(clips.count(), 0);
        m.splitClipsAt(-1, 2.0);
        // One signal per track that was split, the muted one included; -1 names all tracks, and
        // unlike deleteRegion() a split does not pass over muted ones.
        QCOMPARE(clips.count(), 2); // the track without sources says nothing
        QCOMPARE(spans(m, 1), (QStringList{"0+96000@0", "96000+104000@96000"}));
    }

    // A start trim moves start, offset and length together, so the audio stays in place. Asked for
    // 48000 frames to the left with 24000 in the source, the clip gets 24000: start 76000, length
    // 72000, offset 0.
    void trim_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<double>("dStart");
        QTest::addColumn<double>("dEnd");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("after");
        // Clip at timeline 100000, 48000 frames, on a 48 kHz source of 500000 frames.
        QTest::newRow("start clamped at the source start") << qint64(24000) << -1.0 << 0.0 << true << "76000+72000@0";
        // At least one frame is kept: the start stops at 147999, one before the clip's end at
        // 148000.
        QTest::newRow("start past the end leaves one frame") << qint64(0) << 5.0 << 0.0 << true << "147999+1@47999";
        // 450000 plus 50000 reaches the source's 500000 frames, so the end grows by 2000 and not
        // by the 480000 asked for.
        QTest::newRow("end stops at the source end") << qint64(450000) << 0.0 << 10.0 << true << "100000+50000@450000";
        QTest::newRow("end already at the source end") << qint64(452000) << 0.0 << 1.0 << false << "100000+48000@452000";
        QTest::newRow("start absorbed by the clamp") << qint64(0) << -1.0 << 0.0 << false << "100000+48000@0";
        QTest::newRow("end shrinks to one frame at least") << qint64(0) << 0.0 << -9.0 << true << "100000+1@0";
    }
    void trim()
    {
        QFETCH(qint64, offset);
        QFETCH(double, dStart);
        QFETCH(double, dEnd);
        QFETCH(bool, changed);
        QFETCH(QString, after);
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 100000, offset, 48000);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        QCOMPARE(m.trimClip(0, 0, dStart, dEnd), changed);
        QCOMPARE(spans(m, 0).first(), after);
        // An edit the limits absorb whole returns false and sends nothing, so listeners do not
        // react to a no-op.
        QCOMPARE(clips.count(), changed ? 1 : 0);
    }

    void liveTrimAndEnvelopeFollowsTheAudio()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 96000, 0, 0, 1.0f, env({{0.25, 0.1}, {0.5, 0.5}, {1.5, 0.9}}));
        QSignalSpy trimmed(&m, &TrackModel::clipTrimmed);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        QList<float> before(2 * 1000);
        m.readMixSegment(0, 60000, 1000, before.data());
        // The last argument makes the trim live: clipTrimmed goes out in place of clipsChanged,
        // with the new start, 0.5 s, and length, 1.5 s.
        QVERIFY(m.trimClip(0, 0, 0.5, 0, true));
        QCOMPARE(clips.count(), 0);
        QCOMPARE(trimmed.count(), 1);
        QCOMPARE(trimmed.first().at(2).toDouble(), 0.5);
        QCOMPARE(trimmed.first().at(3).toDouble(), 1.5);
        // The points keep their place on the audio; the one now before the start goes.
        QCOMPARE(m.getEnvelopeNodes(0, 0), env({{0.0, 0.5}, {1.0, 0.9}}));
        QList<float> after(2 * 1000);
        // Frame 60000 lies 1.25 s in, between the points at 0.5 and 1.5, so points left unshifted
        // would change this stretch.
        m.readMixSegment(0, 60000, 1000, after.data());
        QCOMPARE(after, before);
    }

    void deletion_data()
    {
        QTest::addColumn<bool>("ripple");
        QTest::addColumn<QStringList>("after");
        // Frames 48000 to 96000 go. With ripple the rest moves left by 48000, so the clip at
        // 200000 lands on 152000; without it the hole stays open.
        QTest::newRow("ripple") << true << QStringList{"0+48000@0", "48000+48000@96000", "152000+1000@0"};
        QTest::newRow("no ripple") << false << QStringList{"0+48000@0", "96000+48000@96000", "200000+1000@0"};
    }
    void deletion()
    {
        QFETCH(bool, ripple);
        QFETCH(QStringList, after);
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 144000, 2000, 3000, 1.0f, env({{0.5, 0.2}, {2.0, 0.7}, {2.5, 0.3}}));
        m.addClipRaw(0, 0, 200000, 0, 1000);
        QList<float> tail(2 * 1000);
        // Read 4000 frames into what becomes the right piece: past the 2000-frame fade-in this
        // piece takes over, which would otherwise change the sound here.
        m.readMixSegment(0, 100000, 1000, tail.data());
        const qint64 n = ripple ? m.deleteRegion(0, 1.0, 2.0) : m.deleteRegionNoRipple(0, 1.0, 2.0);
        QCOMPARE(n, qint64(48000));
        QCOMPARE(spans(m, 0), after);
        const TrackModel::Clip& right = m.readTrack(0)->clips[1];
        // Both pieces come from one clip, and the right one keeps both of its fade lengths, the
        // fade-in too.
        QCOMPARE(right.fadeInLen, qint64(2000));
        QCOMPARE(right.fadeOutLen, qint64(3000));
        // The right piece's envelope moved with its start: what played at 2 s
        // into the old clip plays at the start of the piece.
        QCOMPARE(m.getEnvelopeNodes(0, 1), env({{0.0, 0.7}, {0.5, 0.3}}));
        QList<float> moved(2 * 1000);
        m.readMixSegment(0, ripple ? 100000 - 48000 : 100000, 1000, moved.data());
        QCOMPARE(moved, tail);
    }

    void deleteFromBeforeTheTimelineStart()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 48000);
        m.addClipRaw(0, 0, 60000, 0, 1000);
        TrackModel n;
        mixedRateTrack(n);
        n.addClipRaw(0, 0, 0, 0, 96000);
        // The part before 0 is cut off first, so 48000 frames go and not 96000; the clip at 60000
        // moves to 12000. Shifted by the full range it would land at -36000.
        QCOMPARE(m.deleteRegion(0, -1.0, 1.0), qint64(48000));
        QCOMPARE(spans(m, 0), QStringList{"12000+1000@0"});
        QCOMPARE(n.deleteRegionNoRipple(0, -1.0, 1.0), qint64(48000));
        QCOMPARE(spans(n, 0), QStringList{"48000+48000@48000"});
        QCOMPARE(m.deleteRegion(0, -2.0, -1.0), qint64(0));
        QCOMPARE(spans(m, 0), QStringList{"12000+1000@0"});
    }

    void deleteAcrossTracks()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 300000, 0, 1000); // nothing in the range: it still moves
        m.addTrack("muted");
        m.addSourceToTrack(1, ramp(500000, 2), 48000, 2);
        m.addClipRaw(1, 0, 0, 0, 400000);
        m.toggleMute(1);
        m.addTrack("slow");
        m.addSourceToTrack(2, ramp(500000, 2), 24000, 2);
        m.addClipRaw(2, 0, 0, 0, 400000);
        // Seconds become frames at each track's own rate: 1 s to 3 s is 96000 frames on track 0
        // and 48000 on the 24 kHz track. The muted track is passed over. The result is 96000, not
        // the 144000 of both tracks together.
        QCOMPARE(m.deleteRegion(-1, 1.0, 3.0), qint64(96000));
        QCOMPARE(spans(m, 0), QStringList{"204000+1000@0"});
        QCOMPARE(spans(m, 1), QStringList{"0+400000@0"});
        QCOMPARE(spans(m, 2), (QStringList{"0+24000@0", "24000+328000@72000"}));
    }

    void clearSilencesTheSharedBuffer()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 96000);
        m.addClipRaw(0, 0, 200000, 0, 96000); // plays the same source frames
        m.addClipRaw(0, 1, 400000, 499000, 5000); // window beyond its source: untouched
        const QVariant saved = m.saveTrackAudioState(0);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        // 0.5 s to 1 s hits source frames 24000 to 48000 through the first clip. The second clip
        // plays the same frames and falls silent from 224000 on, though the range did not touch
        // it.
        m.clearRegion(0, 0.5, 1.0);
        // 8.4 s is frame 403200, 3200 into the third clip and so source frame 502200, beyond the
        // 500000 the source has; there is nothing to write.
        m.clearRegion(0, 8.4, 8.5);
        // The clips themselves stay as they are, so clipsChanged is not sent; isSourceDirty()
        // tells of the changed audio.
        QCOMPARE(clips.count(), 0);
        QList<float> w(2 * 24000);
        m.readMixSegment(0, 200000 + 24000, 24000, w.data());
        QVERIFY(std::all_of(w.begin(), w.end(), [](float v) { return v == 0.0f; }));
        QVERIFY(m.isSourceDirty(0, 0));
        // The saved state holds the buffer too: it keeps the audio for undo.
        QCOMPARE(saved.value<TrackModel::TrackAudioState>().sources[0].samples->at(2 * 30000), ramp(30001, 2)[2 * 30000]);
        QCOMPARE(m.readTrack(0)->sources[0].peaks[30], 0.0f);
        QVERIFY(m.readTrack(0)->sources[1].data()[2 * 499500] != 0.0f);
    }

    // Silencing a range on one track reaches no other holder of the buffer:
    // a copy on another track (its mix cache built before), the clipboard, a
    // saved state.
    void clearLeavesOtherHoldersAlone_data()
    {
        // Half the threshold in stereo frames is exactly the threshold in floats, the smallest
        // source that gets mapped, so both kinds of storage are covered.
        QTest::addColumn<qint64>("frames");
        QTest::newRow("in memory") << qint64(96000);
        QTest::newRow("mapped") << TrackModel::kMapThresholdFloats / 2;
    }
    void clearLeavesOtherHoldersAlone()
    {
        QFETCH(qint64, frames);
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        m.addTrack("C");
        m.addSourceToTrack(0, ramp(frames, 2), 48000, 2);
        QCOMPARE(m.readTrack(0)->sources[0].isMapped(), 2 * frames >= TrackModel::kMapThresholdFloats);
        m.addClipRaw(0, 0, 0, 0, 48000);
        QCOMPARE(m.copyClipToTrack(0, {0}, 1, 0.0), 1);
        QVERIFY(m.copyClips({QVariantMap{{"track", 0}, {"clip", 0}}}));
        const QVariant saved = m.saveTrackAudioState(0);
        // Read before the clear, both to have something to compare with and to fill any cache kept
        // for the tracks; one left stale or rebuilt from silenced audio would then show.
        const QList<float> mixA = m.trackSamples(0);
        const QList<float> mixB = m.trackSamples(1);
        const QList<float> samplesB = m.trackSourceSamples(1, 0, nullptr, nullptr);
        const QVariantList peaksB = m.trackPeaks(1);
        const std::shared_ptr<AudioMipmap> pyramidB = m.clipMipmap(1, 0);
        pyramidB->waitForBuilds();
        const QList<AudioPeak> levelB = pyramidB->levels().value(0).peaks;
        QVERIFY(!levelB.isEmpty());

        m.clearRegion(0, 0.25, 0.5); // frames 12000 to 24000

        const QList<float> a = m.trackSamples(0);
        QCOMPARE(a[2 * 18000], 0.0f);
        QCOMPARE(a[2 * 30000], mixA[2 * 30000]);
        QCOMPARE(m.trackPeaks(0)[15].toFloat(), 0.0f);
        QCOMPARE(m.trackSamples(1), mixB);
        QList<float> read(2 * 48000);
        m.readMixSegment(1, 0, 48000, read.data());
        QCOMPARE(read, mixB);
        QCOMPARE(m.trackSourceSamples(1, 0, nullptr, nullptr), samplesB);
        QCOMPARE(m.trackPeaks(1), peaksB);
        // The pyramid is asked for again, since the model is free to hand out another one after
        // the clear; what counts is that its levels are the same.
        const std::shared_ptr<AudioMipmap> pyramidAfter = m.clipMipmap(1, 0);
        pyramidAfter->waitForBuilds();
        const QList<AudioPeak> levelAfter = pyramidAfter->levels().value(0).peaks;
        QCOMPARE(levelAfter.size(), levelB.size());
        for (qsizetype i = 0; i < levelB.size(); ++i)
            QVERIFY(levelAfter[i].max == levelB[i].max && levelAfter[i].min == levelB[i].min);
        // The cleared track needs levels of its own, or its waveform would show the old audio or
        // track B's would show the silence.
        QVERIFY(m.clipMipmap(0, 0) != pyramidB);
        QVERIFY(m.readTrack(0)->sources[0].isMapped() == m.readTrack(1)->sources[0].isMapped());

        // Pasting from the clipboard and restoring the saved state must both bring back the audio
        // from before the clear.
        QCOMPARE(m.pasteClipboardInternal(2, 0.0, false), 1);
        QCOMPARE(m.trackSamples(2), mixA);
        QVERIFY(m.restoreTrackAudioState(0, saved));
        QCOMPARE(m.trackSamples(0), mixA);
    }

    void move_data()
    {
        QTest::addColumn<double>("delta");
        QTest::addColumn<int>("dst");
        QTest::addColumn<QStringList>("srcAfter");
        QTest::addColumn<QStringList>("dstAfter");
        // 0.0005 s is 24 frames. Within a track a shift this small is ignored, while a move to
        // another track applies it: 24024.
        QTest::newRow("too small within the track") << 0.0005 << -1 << QStringList{"24000+100@0", "60000+100@0"} << QStringList{};
        QTest::newRow("same delta to another track") << 0.0005 << 1 << QStringList{"60000+100@0"} << QStringList{"24024+100@0"};
        // Moving left by 48000 from 24000 stops at 0.
        QTest::newRow("not before zero") << -1.0 << -1 << QStringList{"0+100@0", "60000+100@0"} << QStringList{};
        QTest::newRow("2.5 frames round up") << 2.5 / 48000 << 1 << QStringList{"60000+100@0"} << QStringList{"24003+100@0"};
        QTest::newRow("-2.5 frames round down") << -2.5 / 48000 << 1 << QStringList{"60000+100@0"} << QStringList{"23997+100@0"};
    }
    void move()
    {
        QFETCH(double, delta);
        QFETCH(int, dst);
        QFETCH(QStringList, srcAfter);
        QFETCH(QStringList, dstAfter);
        TrackModel m;
        mixedRateTrack(m);
        m.addTrack("B");
        m.addClipRaw(0, 0, 24000, 0, 100);
        m.addClipRaw(0, 0, 60000, 0, 100);
        m.moveClips(0, {0}, delta, dst);
        QCOMPARE(spans(m, 0), srcAfter);
        QCOMPARE(spans(m, 1), dstAfter);
    }

    void movingToAnotherTrackSharesOneRecord()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addTrack("B");
        m.addSourceToTrack(1, ramp(1000, 2), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 100000);
        m.addClipRaw(0, 1, 500000, 0, 100);
        // addClipRaw() keeps the order of adding, so this clip is index 2 although it starts
        // before clip 1. It overlaps clip 0 from 80000 to 100000.
        m.addClipRaw(0, 0, 80000, 200000, 120000);
        QList<float> before(2 * 200000);
        m.readMixSegment(0, 0, 200000, before.data());
        const QList<int> moved = m.moveClips(0, {0, 2, 2}, 0.0, 1); // clip 2 named twice
        QCOMPARE(moved, (QList<int>{0, 1}));
        QCOMPARE(m.trackSourceCount(0), 2);   // the source track keeps its records
        QCOMPARE(m.trackSourceCount(1), 2);   // one record for both clips, not one each
        QCOMPARE(spans(m, 0), QStringList{"500000+100@0"});
        const auto& b = m.readTrack(1)->clips;
        QCOMPARE(b[0].fadeOutLen, qint64(20000)); // overlap crossfade
        QCOMPARE(b[1].fadeInLen, qint64(20000));
        QCOMPARE(b[0].sourceIdx, 1);
        QCOMPARE(m.moveClips(1, {1}, 0.0, 0).size(), 1);
        QCOMPARE(m.trackSourceCount(0), 2); // back home: the original record is reused
        QCOMPARE(m.readTrack(0)->clips.first().sourceIdx, 0);
    }

    void crossfadeLimits()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addTrack("B");
        m.addClipRaw(0, 0, 0, 0, 30000, 15000);
        m.addClipRaw(0, 0, 10000, 0, 100000);
        m.addClipRaw(0, 0, 105000, 0, 10000);
        m.moveClips(0, {0, 1, 2}, 0.0, 1);
        const auto& c = m.readTrack(1)->clips;
        QCOMPARE(c[0].fadeOutLen, qint64(15000)); // 20000 overlap, limited by the 15000 fade-in
        QCOMPARE(c[1].fadeInLen, qint64(20000));
        QCOMPARE(c[1].fadeOutLen, qint64(5000));
        QCOMPARE(c[2].fadeInLen, qint64(5000));

        // A trim leaves a fade-in longer than the clip; the crossfade's limit
        // then leaves no room for a fade-out, never a negative one.
        m.addClipRaw(0, 0, 200000, 0, 48000, 40000);
        // The trim takes 24000 frames off and leaves a 24000-frame clip with its 40000-frame
        // fade-in.
        QVERIFY(m.trimClip(0, 0, 0.0, -0.5));
        m.addClipRaw(0, 0, 220000, 0, 10000);
        // 0.001 s is 48 frames, enough to count as a move, so the overlap runs from 220048 to
        // 224000: 3952 frames. The fade-out would have 24000 - 40000 frames of room and stops at
        // 0.
        QCOMPARE(m.moveClips(0, {1}, 0.001, -1).size(), 1);
        const auto& d = m.readTrack(0)->clips;
        QCOMPARE(d[0].fadeOutLen, qint64(0));
        QCOMPARE(d[1].fadeInLen, qint64(3952));
    }

    // The clips lie at 10 s and 12 s, and the first lands at the given time with the second 2 s
    // behind: 144000 and 240000 for 3 s.
    void copyToTrack_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<bool>("ripple");
        QTest::addColumn<QStringList>("dstAfter");
        QTest::newRow("keeps the distances") << 3.0 << false
                                             << QStringList{"0+480000@0", "144000+48000@0", "240000+48000@10"};
        QTest::newRow("negative time counts as zero") << -4.0 << false
                                                      << QStringList{"0+480000@0", "0+48000@0", "96000+48000@10"};
        // The copied span is 10 s to 13 s, 144000 frames. The long clip is cut at 144000 and its
        // right part moves to 288000, keeping source offset 144000.
        QTest::newRow("ripple cuts the spanning clip") << 3.0 << true
                                                       << QStringList{"0+144000@0", "144000+48000@0",
                                                                      "240000+48000@10", "288000+336000@144000"};
    }
    void copyToTrack()
    {
        QFETCH(double, at);
        QFETCH(bool, ripple);
        QFETCH(QStringList, dstAfter);
        TrackModel m;
        mixedRateTrack(m);
        m.addTrack("B");
        m.addSourceToTrack(1, ramp(600000, 2), 48000, 2);
        m.addClipRaw(1, 0, 0, 0, 480000);
        m.addClipRaw(0, 0, 480000, 0, 48000);  // 10 s
        m.addClipRaw(0, 0, 576000, 10, 48000); // 12 s
        m.setClipMuted(0, 0, true);
        QCOMPARE(m.copyClipToTrack(0, {0, 1, 1}, 1, at, ripple), 2); // a clip named twice is copied once
        QStringList got = spans(m, 1);
        QCOMPARE(got, dstAfter);
        QCOMPARE(m.trackSourceCount(1), 2);
        // A copy starts unmuted, even of a muted clip.
        for (const auto& c : m.readTrack(1)->clips)
            QVERIFY(!c.muted);
    }

    // Within one track the ripple re-times and re-indexes the very clips
    // being copied: the copy is of the clip as it was selected.
    void copyWithinATrackWithRipple()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, ramp(300000, 2), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 48000);
        m.addClipRaw(0, 0, 96000, 10, 48000);
        // The clip at 0 is cut at 24000, so index 1 would now name its right half. The original
        // moves on by 48000 to 144000, and the copy still has offset 10 and length 48000.
        QCOMPARE(m.copyClipToTrack(0, {1}, 0, 0.5, true), 1);
        QCOMPARE(spans(m, 0), (QStringList{"0+24000@0", "24000+48000@10", "72000+24000@24000", "144000+48000@10"}));
        QCOMPARE(m.trackSourceCount(0), 1);
    }

    void copyOfAMappedClipSoundsTheSame()
    {
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        m.addSourceToTrack(0, ramp(1'500'000, 2), 48000, 2); // large enough to be mapped
        QVERIFY(m.readTrack(0)->sources[0].isMapped());
        m.addClipRaw(0, 0, 48000, 1000, 96000, 100, 100, 0.7f);
        QCOMPARE(m.copyClipToTrack(0, {0}, 1, 1.0), 1);
        QList<float> a(2 * 96000), b(2 * 96000);
        m.readMixSegment(0, 48000, 96000, a.data());
        m.readMixSegment(1, 48000, 96000, b.data());
        QCOMPARE(a, b);
    }

    void fades_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<qint64>("fadeIn");
        QTest::addColumn<qint64>("fadeOut");
        // The fade-in is set first and the fade-out gets what is left: 48000 - 28800 = 19200.
        QTest::newRow("fade-in wins") << 0.6 << 0.6 << qint64(28800) << qint64(19200);
        QTest::newRow("fade-in fills the clip") << 2.0 << 0.3 << qint64(48000) << qint64(0);
        QTest::newRow("negative counts as zero") << -1.0 << 0.25 << qint64(0) << qint64(12000);
    }
    void fades()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(qint64, fadeIn);
        QFETCH(qint64, fadeOut);
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 48000);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        m.setClipFades(0, 0, in, out);
        m.setClipFades(0, 0, in, out); // unchanged still signals
        QCOMPARE(clips.count(), 2);
        QCOMPARE(m.readTrack(0)->clips[0].fadeInLen, fadeIn);
        QCOMPARE(m.readTrack(0)->clips[0].fadeOutLen, fadeOut);
        QCOMPARE(m.clipFadeInSec(0, 0), double(fadeIn) / 48000);
    }

    void gainAndMute()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 48000);
        QSignalSpy gain(&m, &TrackModel::clipGainChanged);
        m.setClipGain(0, 0, -3.0f);
        QCOMPARE(m.readTrack(0)->clips[0].gain, 0.0f);
        // Too small a change from 0 counts as none, and the clip is already unmuted, so neither
        // call adds a signal.
        m.setClipGain(0, 0, 0.00005f);
        m.setClipMuted(0, 0, false);
        QCOMPARE(gain.count(), 1);
        m.setClipGain(0, 0, 8.0f);
        m.setClipMuted(0, 0, true);
        QCOMPARE(gain.count(), 3);
        QCOMPARE(gain.last(), (QVariantList{0, 0}));
    }

    void envelopes()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addClipRaw(0, 0, 0, 0, 96000, 24000, 0, 0.8f);
        QList<float> before(2 * 96000);
        m.readMixSegment(0, 0, 96000, before.data());
        m.addEnvelopeNode(0, 0, 1.0, 0.8f);
        // The first point turns the fade-in and gain into points: 0 at the start, 0.8 where the
        // fade ended at 0.5 s, and 0.8 at the clip's end. The fade length drops to 0, since it
        // would otherwise apply twice.
        QCOMPARE(m.getEnvelopeNodes(0, 0), env({{0.0, 0.0}, {0.5, double(0.8f)}, {1.0, double(0.8f)}, {2.0, double(0.8f)}}));
        QCOMPARE(m.readTrack(0)->clips[0].fadeInLen, qint64(0));
        QList<float> after(2 * 96000);
        m.readMixSegment(0, 0, 96000, after.data());
        for (int i = 0; i < after.size(); i += 997) // the anchors keep the sound
            QVERIFY(qAbs(after[i] - before[i]) < 1e-4f);
        m.addEnvelopeNode(0, 0, 0.5, 0.1f, false); // same time: goes first
        QCOMPARE(m.getEnvelopeNodes(0, 0)[1].toMap().value("y").toFloat(), 0.1f);
        // The times are then 0.5, 0.5, 1, 1.5 and 2, which puts the moved point at index 3.
        m.setEnvelopeNode(0, 0, 0, 1.5, 0.3f); // past two points: re-sorted
        QCOMPARE(m.getEnvelopeNodes(0, 0)[3], QVariant(QVariantMap{{"x", 1.5}, {"y", double(0.3f)}}));
        // From the back, so that the indexes still to come stay valid.
        for (int i = 4; i >= 0; --i)
            m.removeEnvelopeNode(0, 0, i);
        QVERIFY(m.getEnvelopeNodes(0, 0).isEmpty());
        m.removeEnvelopeNode(0, 0, 0); // nothing left: no-op
    }

    // The automatic anchors keep the sound of any fades the clip carries,
    // also fades that together exceed it (kept through trims and cuts).
    void anchorsKeepTheSound_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("fadeIn");
        QTest::addColumn<qint64>("fadeOut");
        QTest::newRow("fades fit") << qint64(96000) << qint64(24000) << qint64(12000);
        // Together 96000 frames in a clip of 72000: from 24000 to 48000 both fades act at once, so
        // straight lines between the fade ends would miss the curve.
        QTest::newRow("fades overlap") << qint64(72000) << qint64(48000) << qint64(48000);
        QTest::newRow("fade-in past the end") << qint64(72000) << qint64(96000) << qint64(0);
        QTest::newRow("fade-out past the start") << qint64(72000) << qint64(0) << qint64(96000);
        QTest::newRow("both past") << qint64(72000) << qint64(96000) << qint64(100000);
        QTest::newRow("fade-out only, short") << qint64(72000) << qint64(0) << qint64(4800);
    }
    void anchorsKeepTheSound()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, fadeIn);
        QFETCH(qint64, fadeOut);
        TrackModel m;
        m.addTrack("A");
        // At a constant 0.5 on the source, twice a mixed sample is the gain at that frame.
        m.addSourceToTrack(0, QList<float>(2 * 200000, 0.5f), 48000, 2);
        // Snapshots take the fade lengths as given; setClipFades() would cut them to the clip's
        // length, and the overlapping rows could not be set up.
        QVERIFY(m.insertClipSnapshots(0, {QVariantMap{{"sourceIdx", 0}, {"timelineStart", 0}, {"length", length},
                                                      {"fadeInLen", fadeIn}, {"fadeOutLen", fadeOut}, {"gain", 1.0}}}));
        QList<float> before(2 * length);
        m.readMixSegment(0, 0, int(length), before.data());
        // A point laid on the current curve changes nothing audible.
        const qint64 at = 9600;
        // This is the gain at frame 9600, 0.2 s in: in the first row 9600 / 24000 = 0.4.
        m.addEnvelopeNode(0, 0, double(at) / 48000.0, 2.0f * before[2 * at]);
        const auto& envelope = m.readTrack(0)->clips[0].envelope;
        for (qsizetype i = 0; i < envelope.size(); ++i) {
            QVERIFY(envelope[i].timeSec >= 0.0 && envelope[i].timeSec <= double(length) / 48000.0);
            QVERIFY(i == 0 || envelope[i - 1].timeSec <= envelope[i].timeSec);
        }
        QList<float> after(2 * length);
        m.readMixSegment(0, 0, int(length), after.data());
        for (qint64 i = 0; i < after.size(); i += 97)
            QVERIFY2(qAbs(after[i] - before[i]) < 1e-3f, qPrintable(QString("frame %1").arg(i / 2)));
        // There the fade-in is complete and 14400 of the 48000 fade-out frames remain: 0.3.
        if (QTest::currentDataTag() == QByteArray("fades overlap"))
            QCOMPARE(2.0f * after[2 * 57600], 0.3f); // 1.2 s into a 1.5 s clip with 1 s fades
    }

    void badInputChangesNothing()
    {
        TrackModel m;
        mixedRateTrack(m);
        m.addTrack("B");
        m.addClipRaw(0, 0, 1000, 0, 48000);
        const QVariantList before = m.clipsOf(0);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        m.splitClipsAt(7, 0.5);
        QVERIFY(!m.trimClip(0, 5, 0.1, 0.1));
        QVERIFY(!m.trimClip(9, 0, 0.1, 0.1));
        QCOMPARE(m.deleteRegion(0, 2.0, 1.0), qint64(0));
        QCOMPARE(m.deleteRegion(0, 1.0, 1.0), qint64(0));
        QCOMPARE(m.deleteRegion(5, 0.0, 1.0), qint64(0));
        QCOMPARE(m.deleteRegionNoRipple(0, 3.0, -1.0), qint64(0));
        m.clearRegion(0, 1.0, 0.5);
        QVERIFY(m.moveClips(4, {0}, 1.0, 1).isEmpty());
        QVERIFY(m.moveClips(0, {0}, 1.0, 6).isEmpty());
        QVERIFY(m.moveClips(0, {}, 1.0, 1).isEmpty());
        QCOMPARE(m.copyClipToTrack(0, {3}, 1, 0.0), 0);
        QCOMPARE(m.copyClipToTrack(0, {0}, 8, 0.0), 0);
        m.setClipFades(0, 4, 1, 1);
        m.setClipGain(3, 0, 2);
        m.addEnvelopeNode(0, -1, 0.1, 1);
        m.setEnvelopeNode(0, 0, 3, 0.1, 1);
        QCOMPARE(m.clipsOf(0), before);
        QCOMPARE(clips.count(), 0);
        QCOMPARE(data.count(), 0);

        // A recording track refuses the edits that would move its take.
        m.beginRecording(0, 200000, 48000, 2);
        clips.clear();
        m.splitClipsAt(0, 0.5);
        QVERIFY(!m.trimClip(0, 0, 0.1, 0));
        QCOMPARE(m.deleteRegion(0, 0.0, 1.0), qint64(0));
        // Clip 0 is an ordinary clip, not the take, yet it may not move either.
        QVERIFY(m.moveClips(0, {0}, 1.0, 1).isEmpty());
        QCOMPARE(m.copyClipToTrack(1, {0}, 0, 0.0), 0);
        // The second entry is the take, empty so far and starting at 200000.
        QCOMPARE(spans(m, 0), (QStringList{"1000+48000@0", "200000+0@0"}));
        m.finishRecording(0);
    }
};

QTEST_GUILESS_MAIN(TestClipEdits)
#include "tst_clipedits.moc"
