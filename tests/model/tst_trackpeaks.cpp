#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QStandardPaths>
#include <QTest>

namespace {

// Writes into a source behind the model's back, so that stored peaks and the
// samples disagree and a result shows which of the two it came from.
void poke(TrackModel& m, int track, int source, qint64 sample, float value)
{
    QMutexLocker lock(TrackModelProbe::mutex(m));
    const TrackModel::AudioSource& s = m.readTrack(track)->sources[source];
    const_cast<float*>(s.data())[sample] = value;
}

QList<float> floats(const QVariantList& l)
{
    QList<float> out;
    for (const QVariant& v : l)
        out << v.toFloat();
    return out;
}

} // namespace

class TestTrackPeaks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void storedPeaks()
    {
        TrackModel m;
        m.addTrack("A");
        QList<float> s(2 * 3000, 0.25f);
        s[2 * 2100 + 1] = -1.5f; // block 2, right channel, beyond full scale
        m.addSourceToTrack(0, s, 48000, 2);
        const TrackReadView t = m.readTrack(0);
        QCOMPARE(t->sources[0].peaks, (QList<float>{0.25f, 0.25f, 1.0f}));

        poke(m, 0, 0, 0, 0.5f);        // block 0
        poke(m, 0, 0, 2 * 2000, 0.6f); // block 1, outside the range below
        poke(m, 0, 0, 2 * 2500, 0.7f); // block 2
        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            auto& src = const_cast<TrackModel::AudioSource&>(t->sources[0]);
            m.updateSourcePeaksInRange(src, 1000, 1100); // touches blocks 0 and 1 only, wholly
            m.updateSourcePeaksInRange(src, 5000, 6000); // past the end: nothing
        }
        QCOMPARE(t->sources[0].peaks, (QList<float>{0.5f, 0.6f, 1.0f}));
    }

    void clipPeaksBuckets_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("buckets");
        QTest::addColumn<float>("first");
        QTest::newRow("stored blocks") << qint64(4096) << 0 << 4 << 0.5f;
        QTest::newRow("finer than blocks, from samples") << qint64(4096) << 8 << 8 << 0.9f;
        QTest::newRow("pixel cap (first bucket empty)") << qint64(4096) << 100000 << 12000 << 0.0f;
        QTest::newRow("bucket cap") << qint64(30'000'000) << 0 << 24000 << 0.9f;
    }
    void clipPeaksBuckets()
    {
        QFETCH(qint64, length);
        QFETCH(int, pixels);
        QFETCH(int, buckets);
        QFETCH(float, first);
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(4096, 0.5f), 48000, 1);
        poke(m, 0, 0, 0, 0.9f);
        m.addClipRaw(0, 0, 0, 0, 4096);
        // A window longer than its source is refused from outside; the
        // bucket cap is reached through a saved state.
        auto state = m.saveTrackAudioState(0).value<TrackModel::TrackAudioState>();
        state.clips[0].length = length;
        QVERIFY(m.restoreTrackAudioState(0, QVariant::fromValue(state)));
        const QList<float> p = floats(m.clipPeaks(0, 0, pixels));
        QCOMPARE(p.size(), buckets);
        QCOMPARE(p.first(), first);
    }

    void visibleAndLive()
    {
        TrackModel m;
        m.addTrack("A");
        QList<float> s(96000, 1.0f);
        m.addSourceToTrack(0, s, 48000, 1);
        m.addClipRaw(0, 0, 0, 0, 96000, 48000, 0);
        QVERIFY(m.clipPeaksVisible(0, 0, 0.8, 0.2, 100).isEmpty());
        QVERIFY(m.clipPeaksVisible(0, 0, 0.0, 1.0, 0).isEmpty());
        // The first bucket's middle is 480 frames into the 48000-frame fade.
        QList<float> v = floats(m.clipPeaksVisible(0, 0, 0.0, 1.0, 100));
        QCOMPARE(v.size(), 100);
        QVERIFY(qAbs(v[0] - 481.0f / 48000.0f) < 1e-6f);
        QCOMPARE(v[99], 1.0f);
        QCOMPARE(floats(m.clipPeaks(0, 0, 100))[0], 1.0f); // clipPeaks ignores fades
        // Second half only: all past the fade.
        poke(m, 0, 0, 48000 + 10, 0.0f);
        v = floats(m.clipPeaksVisible(0, 0, 0.5, 2.0, 10));
        QCOMPARE(v.size(), 10);
        QVERIFY(std::all_of(v.begin(), v.end(), [](float x) { return x == 1.0f; }));

        QVERIFY(m.clipPeaksLive(0, 0, 0.00001).isEmpty()); // 0.48 frames per pixel
        const QList<float> live = floats(m.clipPeaksLive(0, 0, 0.5));
        QCOMPARE(live.size(), 4);
    }

    // Every clip reader answers alike for what is not there: a track or a
    // clip outside the lists, a clip naming a source outside them; a clip
    // without length has no peak columns, while its stored list still reads.
    void clipReadersRefuse_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("clip");
        QTest::addColumn<int>("sourceIdx");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("columns");
        QTest::addColumn<bool>("stored");
        QTest::newRow("the clip itself") << 0 << 0 << 0 << qint64(4096) << true << true;
        QTest::newRow("track below") << -1 << 0 << 0 << qint64(4096) << false << false;
        QTest::newRow("track past the end") << 1 << 0 << 0 << qint64(4096) << false << false;
        QTest::newRow("clip below") << 0 << -1 << 0 << qint64(4096) << false << false;
        QTest::newRow("clip past the end") << 0 << 1 << 0 << qint64(4096) << false << false;
        QTest::newRow("source below") << 0 << 0 << -1 << qint64(4096) << false << false;
        QTest::newRow("source past the end") << 0 << 0 << 1 << qint64(4096) << false << false;
        QTest::newRow("no length") << 0 << 0 << 0 << qint64(0) << false << true;
    }
    void clipReadersRefuse()
    {
        QFETCH(int, track);
        QFETCH(int, clip);
        QFETCH(int, sourceIdx);
        QFETCH(qint64, length);
        QFETCH(bool, columns);
        QFETCH(bool, stored);
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(4096, 0.5f), 48000, 1);
        m.addClipRaw(0, 0, 0, 0, 4096);
        // Lists that disagree reach the model only through a saved state.
        auto state = m.saveTrackAudioState(0).value<TrackModel::TrackAudioState>();
        state.clips[0].sourceIdx = sourceIdx;
        state.clips[0].length = length;
        QVERIFY(m.restoreTrackAudioState(0, QVariant::fromValue(state)));
        QCOMPARE(!m.clipPeaks(track, clip, 0).isEmpty(), columns);
        QCOMPARE(!m.clipPeaks(track, clip, 100).isEmpty(), columns);
        QCOMPARE(!m.clipPeaksVisible(track, clip, 0.0, 1.0, 100).isEmpty(), columns);
        QCOMPARE(!m.clipPeaksLive(track, clip, 0.01).isEmpty(), columns);
        QCOMPARE(!m.clipRawPeaks(track, clip).isEmpty(), stored);
        if (!stored)
            QVERIFY(!m.clipMipmap(track, clip));
    }

    void trackPeaksOnTheTimeline()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(4096, 0.5f), 48000, 1);
        m.addClipRaw(0, 0, 2048, 0, 1024);
        QCOMPARE(floats(m.trackPeaks(0)), (QList<float>{0, 0, 0.5f}));
        QVERIFY(m.trackPeaks(4).isEmpty());
    }

    void levels()
    {
        TrackModel m;
        m.addTrack("A");
        m.updateTrackLevel(0, 0.3f, 1.4f);
        m.updateTrackLevel(-1, 1, 1);
        QCOMPARE(m.getTrackLevelLeft(0), 0.3f);
        QCOMPARE(m.getTrackLevelRight(0), 1.4f);
        QCOMPARE(m.getTrackLevelLeft(-1), 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestTrackPeaks)
#include "tst_trackpeaks.moc"
