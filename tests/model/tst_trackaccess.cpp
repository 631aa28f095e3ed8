#include "PlaybackPlan.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QStandardPaths>
#include <QTest>

#include <thread>
#include <type_traits>

namespace {

constexpr int kRate = 48000;

// Whether another thread could take the model lock right now.
bool lockFreeElsewhere(const TrackModel& m)
{
    bool free = false;
    std::thread probe([&] {
        ModelMutex* mutex = TrackModelProbe::mutex(m);
        free = mutex->tryLock(0);
        if (free)
            mutex->unlock();
    });
    probe.join();
    return free;
}

// A view ends with the scope that took it: it cannot be copied, moved,
// assigned or made on the heap, so no caller can keep it (and the lock).
template <typename Model>
concept ViewOnHeap = requires(const Model& m) { new auto(m.readTrack(0)); };
static_assert(!std::is_copy_constructible_v<TrackReadView>);
static_assert(!std::is_move_constructible_v<TrackReadView>);
static_assert(!std::is_copy_assignable_v<TrackReadView>);
static_assert(!std::is_move_assignable_v<TrackReadView>);
static_assert(!ViewOnHeap<TrackModel>);

} // namespace

class TestTrackAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The view holds the lock while it lives and lets it go when it ends,
    // whether it found a track or not, and however deep the reader nested it.
    void viewHoldsTheLockOnlyWhileItLives_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("track") << 0;
        QTest::newRow("no track") << 5;
        QTest::newRow("negative row") << -1;
    }
    void viewHoldsTheLockOnlyWhileItLives()
    {
        QFETCH(int, row);
        TrackModel m;
        m.addTrack(QStringLiteral("A"));
        m.addClipRaw(0, m.addSourceToTrack(0, QList<float>(2 * kRate, 0.5f), kRate, 2), 0, 0, kRate);
        QVERIFY(lockFreeElsewhere(m));
        {
            const TrackReadView view = m.readTrack(row);
            QCOMPARE(bool(view), row == 0);
            if (view)
                QCOMPARE(view->clips.size(), 1);
            QVERIFY(!lockFreeElsewhere(m));
            {
                const TrackReadView inner = m.readTrack(row);
                QCOMPARE(inner.identity(), view.identity());
            }
            QVERIFY(!lockFreeElsewhere(m));
        }
        QVERIFY(lockFreeElsewhere(m));
        // Read within one expression: the lock is gone once it is done.
        const qsizetype clips = m.readTrack(row) ? m.readTrack(row)->clips.size() : 0;
        QCOMPARE(clips, row == 0 ? 1 : 0);
        QVERIFY(lockFreeElsewhere(m));
    }

    // Changes made while the lock is held stay out of the plan the audio
    // threads read until the outermost holder lets it go; then all of them
    // arrive in one plan.
    void changesReachReadersOnlyAtThePublication()
    {
        TrackModel m;
        m.addTrack(QStringLiteral("A"));
        m.addClipRaw(0, m.addSourceToTrack(0, QList<float>(2 * kRate, 0.5f), kRate, 2), 0, 0, kRate);
        const quint64 published = m.planPublisher().publishedCount();
        quint64 generation = 0;
        quint64 lineage = 0;
        {
            PlanPublisher::Reader r(m.planPublisher());
            QVERIFY(r.plan() && r.plan()->trackCount() == 1);
            generation = r.plan()->track(0)->generation;
            lineage = r.plan()->track(0)->lineage;
        }

        ModelMutex* lock = TrackModelProbe::mutex(m);
        lock->lock();
        m.setClipGain(0, 0, 0.25f);
        m.addTrack(QStringLiteral("B"));
        {
            PlanPublisher::Reader r(m.planPublisher());
            QCOMPARE(r.plan()->trackCount(), 1);
            QCOMPARE(r.plan()->track(0)->generation, generation);
            QCOMPARE(r.plan()->track(0)->clips[0].gain, 1.0f);
        }
        QCOMPARE(m.planPublisher().publishedCount(), published);
        lock->unlock();

        QCOMPARE(m.planPublisher().publishedCount(), published + 1);
        PlanPublisher::Reader r(m.planPublisher());
        QCOMPARE(r.plan()->trackCount(), 2);
        QCOMPARE(r.plan()->track(0)->clips[0].gain, 0.25f);
        QVERIFY(r.plan()->track(0)->generation != generation);
        // The same track's record still: a reader's earlier renders may stand in.
        QCOMPARE(r.plan()->track(0)->lineage, lineage);
    }
};

QTEST_GUILESS_MAIN(TestTrackAccess)
#include "tst_trackaccess.moc"
