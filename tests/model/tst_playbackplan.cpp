#include "ClipMixer.h"
#include "ModelMutex.h"
#include "PlaybackPlan.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QStandardPaths>
#include <QThread>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

constexpr int kRate = 48000;

// A stereo ramp whose every sample tells its source and frame apart.
QList<float> ramp(qint64 frames, float base)
{
    QList<float> v(2 * frames);
    for (qint64 i = 0; i < frames; ++i) {
        v[2 * i] = base + float(i % 1000) * 1e-4f;
        v[2 * i + 1] = -base - float(i % 777) * 1e-4f;
    }
    return v;
}

// A document of three tracks with a few clips each.
void fill(TrackModel& m)
{
    for (int t = 0; t < 3; ++t) {
        m.addTrack(QStringLiteral("T%1").arg(t));
        const int s = m.addSourceToTrack(t, ramp(kRate, 0.1f * float(t + 1)), kRate, 2);
        m.addClipRaw(t, s, 0, 0, kRate / 4);
        m.addClipRaw(t, s, kRate / 2, kRate / 4, kRate / 4, 100, 200, 0.8f);
    }
}

QList<float> planRead(const PlaybackPlan::Track& t, qint64 start, int frames)
{
    QList<float> out(2 * frames, -99.0f);
    t.readSegment(start, frames, out.data());
    return out;
}

QList<float> modelRead(const TrackModel& m, int track, qint64 start, int frames)
{
    QList<float> out(2 * frames, -99.0f);
    m.readMixSegment(track, start, frames, out.data());
    return out;
}

// The track as the document's records hold it, through a clip loop of the
// test's own: the model's reading functions read the plan, so they cannot be
// what the plan is checked against.
QList<float> documentRead(const TrackModel& m, int track, qint64 start, int frames)
{
    QList<float> out(2 * frames, 0.0f);
    const TrackReadView t = m.readTrack(track);
    if (!t)
        return out;
    for (const TrackModel::Clip& c : t->clips) {
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size() || !t->sources[c.sourceIdx].data())
            continue;
        const TrackModel::AudioSource& s = t->sources[c.sourceIdx];
        ClipMixer::Source src;
        src.data = s.data();
        src.frames = s.frameCount();
        src.channels = s.channels;
        src.sampleRate = s.sampleRate;
        ClipMixer::mixClip(c, src, start, frames, out.data(), 2);
    }
    return out;
}

// The published plan plays what the document holds, track by track, with
// the model's lengths, chains and mixer values, and the model's reading
// agrees with it.
QString planAgrees(TrackModel& m)
{
    const std::shared_ptr<const PlaybackPlan> plan = m.playbackPlan();
    if (plan->trackCount() != m.count())
        return QStringLiteral("%1 tracks planned, %2 in the document").arg(plan->trackCount()).arg(m.count());
    for (int i = 0; i < m.count(); ++i) {
        const PlaybackPlan::Track& t = *plan->track(i);
        if (t.frameCount() != m.trackFrameCount(i))
            return QStringLiteral("track %1: %2 frames planned, %3 in the document")
                .arg(i).arg(t.frameCount()).arg(m.trackFrameCount(i));
        if (t.chain != m.trackFxChain(i))
            return QStringLiteral("track %1: another chain").arg(i);
        if (t.live->gain.load() != m.mixerSnapshot(i).gain || t.live->muted.load() != m.mixerSnapshot(i).muted)
            return QStringLiteral("track %1: other mixer values").arg(i);
        // A slot the document let go holds nothing in the plan either, so
        // its buffer goes with the document's last hold on it.
        for (int s = 0; s < m.trackSourceCount(i); ++s) {
            const bool planned = size_t(s) < t.sources.size() && t.sources[size_t(s)].data;
            if (planned != (m.trackSourceView(i, s).data != nullptr))
                return QStringLiteral("track %1 source %2: %3 in the plan").arg(i).arg(s).arg(planned ? "held" : "missing");
        }
        const qint64 n = std::max<qint64>(t.frameCount(), 1) + 64;
        const QList<float> played = planRead(t, -32, int(n));
        if (played != documentRead(m, i, -32, int(n)))
            return QStringLiteral("track %1 plays other samples than the document holds").arg(i);
        if (played != modelRead(m, i, -32, int(n)))
            return QStringLiteral("track %1 plays other samples than the model reads").arg(i);
    }
    return {};
}

} // namespace

using Edit = std::function<void(TrackModel&)>;
Q_DECLARE_METATYPE(Edit)

class TestPlaybackPlan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Every kind of change the document signals reaches the plan by the
    // time the change returns.
    void planFollowsEveryKindOfChange_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("track added") << Edit([](TrackModel& m) { m.addTrack(QStringLiteral("new")); });
        QTest::newRow("track inserted") << Edit([](TrackModel& m) { m.insertTrackAt(1, QStringLiteral("new")); });
        QTest::newRow("track removed") << Edit([](TrackModel& m) { m.removeTrack(0); });
        QTest::newRow("track moved") << Edit([](TrackModel& m) { m.moveTrack(0, 2); });
        QTest::newRow("document reset") << Edit([](TrackModel& m) { m.reset(); });
        QTest::newRow("document replaced") << Edit([](TrackModel& m) {
            QList<TrackModel::PreparedTrack> doc(2);
            for (auto& t : doc) {
                TrackModel::PreparedSource s;
                s.samples = ramp(kRate / 3, 0.7f);
                t.sources << s;
                TrackModel::Clip c;
                c.sourceIdx = 0;
                c.timelineStart = 1000;
                c.length = kRate / 4;
                t.clips << c;
            }
            m.replaceTracks(std::move(doc));
        });
        QTest::newRow("source and clip added") << Edit([](TrackModel& m) {
            const int s = m.addSourceToTrack(1, ramp(kRate, 0.5f), kRate, 2);
            m.addClipRaw(1, s, kRate, 0, kRate / 2);
        });
        QTest::newRow("clip gain") << Edit([](TrackModel& m) { m.setClipGain(0, 1, 0.25f); });
        QTest::newRow("clip fades") << Edit([](TrackModel& m) { m.setClipFades(2, 0, 0.01, 0.02); });
        QTest::newRow("clip muted") << Edit([](TrackModel& m) { m.setClipMuted(1, 0, true); });
        QTest::newRow("envelope") << Edit([](TrackModel& m) { m.addEnvelopeNode(0, 0, 0.05, 0.3f); });
        QTest::newRow("trim") << Edit([](TrackModel& m) { m.trimClip(0, 1, 0.01, -0.02); });
        QTest::newRow("split") << Edit([](TrackModel& m) { m.splitClipsAt(1, 0.1); });
        QTest::newRow("region deleted") << Edit([](TrackModel& m) { m.deleteRegion(2, 0.1, 0.6); });
        QTest::newRow("clips moved") << Edit([](TrackModel& m) { m.moveClips(0, {0}, 0.9, 1); });
        QTest::newRow("gain baked") << Edit([](TrackModel& m) {
            m.updateGain(1, 0.5f);
            m.bakeGainIntoSamples(1);
        });
        QTest::newRow("clips merged") << Edit([](TrackModel& m) { m.mergeAllClips(2); });
        QTest::newRow("audio cleared") << Edit([](TrackModel& m) { m.clearAudio(0); });
        QTest::newRow("state restored") << Edit([](TrackModel& m) {
            const QVariant before = m.saveTrackAudioState(0);
            m.clearAudio(0);
            m.restoreTrackAudioState(0, before);
        });
        QTest::newRow("unused source let go") << Edit([](TrackModel& m) {
            const int s = m.addSourceToTrack(0, ramp(kRate, 0.9f), kRate, 2);
            m.addClipRaw(0, s, 2 * kRate, 0, 1000);
            m.removeClips(0, {2});
            QVERIFY(!m.releaseUnusedSources().isEmpty());
        });
        QTest::newRow("mixer values") << Edit([](TrackModel& m) {
            m.updateGain(2, 0.3f);
            m.toggleMute(0);
        });
    }
    void planFollowsEveryKindOfChange()
    {
        QFETCH(Edit, edit);
        TrackModel m;
        fill(m);
        QString why = planAgrees(m);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const std::shared_ptr<const PlaybackPlan> before = m.playbackPlan();
        const QList<float> heard = planRead(*before->track(0), 0, kRate);
        edit(m);
        why = planAgrees(m);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The plan held from before plays what it played, whatever changed.
        QCOMPARE(planRead(*before->track(0), 0, kRate), heard);
    }

    // Publishing is the lock's release planning the tracks a write reached:
    // readers publish nothing, and a write made through any access to a
    // track's lists is published, even one no edit function makes.
    void writesArePublishedAndReadsAreNot()
    {
        TrackModel m;
        fill(m);
        const PlanPublisher& publisher = m.planPublisher();
        const quint64 published = publisher.publishedCount();
        const std::shared_ptr<const PlaybackPlan> plan = m.playbackPlan();
        {
            const TrackReadView t = m.readTrack(1);
            QVERIFY(t && t->clips.size() == 2);
        }
        QVERIFY(!m.trackSamples(1).isEmpty());
        QVERIFY(m.mixCopy(1).track);
        QVERIFY(m.snapshotAudio({0, 1, 2}).part(2));
        QVERIFY(m.trackSourceView(0, 0).data);
        QCOMPARE(publisher.publishedCount(), published);
        QCOMPARE(m.playbackPlan(), plan);

        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            TrackModelProbe::source(m, 1, 0).sampleRate = kRate / 2;
        }
        QCOMPARE(publisher.publishedCount(), published + 1);
        QCOMPARE(m.playbackPlan()->track(1)->sources[0].sampleRate, kRate / 2);
        QCOMPARE(m.playbackPlan()->track(0), plan->track(0));
        const QString why = planAgrees(m);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A plan a reader holds keeps its samples and chain through edits that
    // rewrite the samples, remove the track or replace the document, and is
    // freed only once let go, by a thread that is no reader.
    void oldPlansStayValidWhileHeld()
    {
        TrackModel m;
        fill(m);
        m.trackFxChain(1)->trimGain->setEnabled(true);
        const QList<float> expected = modelRead(m, 1, 0, kRate);
        std::atomic<int> phase{0};
        std::atomic<bool> same{false};
        std::atomic<const void*> chainSeen{nullptr};
        std::thread reader([&] {
            ModelMutex::AudioThreadScope audio;
            PlanPublisher::Reader r(m.planPublisher());
            phase = 1;
            while (phase.load() < 2)
                std::this_thread::yield();
            const PlaybackPlan::Track& t = *r.plan()->track(1);
            same = planRead(t, 0, kRate) == expected;
            // The chain is still there to run.
            chainSeen = t.chain;
            same = same && t.chain->hasActiveEffects();
            phase = 3;
            while (phase.load() < 4)
                std::this_thread::yield();
        });
        QTRY_VERIFY(phase.load() == 1);
        const quint64 audioBefore = ModelMutex::audioThreadAcquisitions();
        m.updateGain(1, 0.5f);
        m.bakeGainIntoSamples(1);
        m.removeTrack(1);
        m.reset();
        fill(m);
        QCOMPARE(m.planPublisher().retiredCount() > 0, true);
        phase = 2;
        QTRY_VERIFY(phase.load() == 3);
        QVERIFY(same.load());
        QVERIFY(chainSeen.load());
        phase = 4;
        reader.join();
        QCOMPARE(ModelMutex::audioThreadAcquisitions(), audioBefore);
        // The reader let go; the event loop frees what it held.
        QTRY_COMPARE(m.planPublisher().retiredCount(), 0);
    }

    // Retired plans are freed on the publishing thread, never on a reader's,
    // even when a reader is the last to let one go.
    void retiredPlansAreFreedOffTheReader()
    {
        PlanPublisher pub;
        std::atomic<Qt::HANDLE> freedOn{nullptr};
        auto makePlan = [&](bool watched) {
            auto plan = std::make_shared<PlaybackPlan>();
            auto t = std::make_shared<PlaybackPlan::Track>();
            t->live = std::make_shared<TrackLive>();
            if (watched)
                t->keep = std::shared_ptr<const void>(new int(1), [&](const void* p) {
                    freedOn = QThread::currentThreadId();
                    delete static_cast<const int*>(p);
                });
            plan->tracks.push_back(t);
            return plan;
        };
        pub.publish(makePlan(true));
        std::atomic<int> phase{0};
        std::atomic<bool> gotPlan{false};
        std::thread reader([&] {
            ModelMutex::AudioThreadScope audio;
            {
                PlanPublisher::Reader r(pub);
                gotPlan = r.plan() != nullptr;
                phase = 1;
                while (phase.load() < 2)
                    std::this_thread::yield();
            }
            phase = 3;
        });
        while (phase.load() < 1)
            std::this_thread::yield();
        pub.publish(makePlan(false));
        QCOMPARE(pub.retiredCount(), 1);
        QVERIFY(!freedOn.load());
        phase = 2;
        reader.join();
        QVERIFY(gotPlan.load());
        QVERIFY(!freedOn.load());
        QCOMPARE(pub.reclaim(), 0);
        QCOMPARE(freedOn.load(), QThread::currentThreadId());

        // Readers on many threads while plans are swapped all along: each
        // sees a whole plan (TSan checks the rest).
        std::atomic<bool> run{true};
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int k = 0; k < 4; ++k)
            readers.emplace_back([&] {
                while (run) {
                    PlanPublisher::Reader r(pub);
                    if (!r.plan() || r.plan()->trackCount() != 1 || !r.plan()->track(0)->live)
                        ++bad;
                }
            });
        for (int i = 0; i < 2000; ++i)
            pub.publish(makePlan(false));
        run = false;
        for (auto& t : readers)
            t.join();
        QCOMPARE(bad.load(), 0);
        QCOMPARE(pub.reclaim(), 0);
    }

    // An open take's new frames play from the plan without a new plan per
    // block, and the writes are not published from the input thread.
    void aGrowingTakePlaysWithoutRepublishing()
    {
        TrackModel m;
        m.addTrack(QStringLiteral("Voz"));
        m.beginRecording(0, 1000, kRate, 2);
        const quint64 published = m.planPublisher().publishedCount();
        const QList<float> block = ramp(480, 0.3f);
        // Not marked as an audio thread: the writes themselves leave the
        // plan alone.
        std::thread input([&] {
            for (int i = 0; i < 20; ++i)
                m.writeSamplesAt(0, 1000 + 480 * i, block.constData(), 480, kRate, 2);
        });
        input.join();
        QCOMPARE(m.planPublisher().publishedCount(), published);
        PlanPublisher::Reader r(m.planPublisher());
        const PlaybackPlan::Track& t = *r.plan()->track(0);
        QCOMPARE(t.frameCount(), qint64(1000 + 20 * 480));
        QCOMPARE(planRead(t, 0, 1000 + 20 * 480), modelRead(m, 0, 0, 1000 + 20 * 480));
        m.finishRecording(0);
        const QString why = planAgrees(m);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackPlan)
#include "tst_playbackplan.moc"
