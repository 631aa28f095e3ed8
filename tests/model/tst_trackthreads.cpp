#include "TrackModel.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Every track plays a constant it was made with, so a window read while the
// list changes must hold 0 or one of those constants and nothing else.
bool plausible(const QList<float>& w)
{
    for (float v : w) {
        const float k = v * 8.0f;
        if (v != 0.0f && (k < 0.5f || k > 40.5f || std::abs(k - std::round(k)) > 1e-4f))
            return false;
    }
    return true;
}

void addPlayingTrack(TrackModel& m, int k)
{
    m.addTrack(QString("T%1").arg(k));
    const int t = m.rowCount() - 1;
    m.addSourceToTrack(t, QList<float>(2 * 20000, float(k % 40 + 1) / 8.0f), 48000, 2);
    m.addClipRaw(t, 0, 0, 0, 20000);
}

// Lets a helper thread run a few iterations per round of the main thread and
// then wait for the next round: the helpers still run alongside every edit,
// but the work they do no longer grows with the time the main thread takes,
// as it would if they spun freely on a loaded machine.
class Pace
{
public:
    static constexpr int kPerRound = 4;

    // Helper thread: true when it may run one more iteration, false once
    // stopped.
    bool go()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || m_done < (m_round + 1) * kPerRound; });
        if (m_stop)
            return false;
        ++m_done;
        m_changed.notify_all();
        return true;
    }
    // Main thread.
    void nextRound()
    {
        std::lock_guard lock(m_mutex);
        ++m_round;
        m_changed.notify_all();
    }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    // True once the helper ran its first iteration, so that it overlaps the
    // rounds that follow.
    bool waitForStart()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_done > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_round = 0;
    qint64 m_done = 0;
    bool m_stop = false;
};

class Player : public QThread
{
public:
    explicit Player(TrackModel& m) : m_model(m) {}
    Pace pace;
    std::atomic<int> bad{0};
    std::atomic<qint64> reads{0};

protected:
    void run() override
    {
        QList<float> w(2 * 1024);
        qint64 pos = 0;
        while (pace.go()) {
            const int n = m_model.rowCount();
            const bool solo = m_model.anyTrackInSolo();
            for (int t = 0; t < n + 1; ++t) {
                const TrackModel::MixerSnapshot s = m_model.mixerSnapshot(t);
                if (!s.valid && t < n - 1 && !solo)
                    continue; // removed meanwhile
                m_model.readMixSegment(t, pos, 1024, w.data());
                m_model.trackFrameCount(t);
                m_model.updateTrackLevel(t, 0.1f, 0.1f);
                if (!plausible(w))
                    bad.fetch_add(1);
                reads.fetch_add(1);
            }
            pos = (pos + 1024) % 20000;
        }
    }

private:
    TrackModel& m_model;
};

class Recorder : public QThread
{
public:
    Recorder(TrackModel& m, int track) : m_model(m), m_track(track) {}
    Pace pace;

protected:
    void run() override
    {
        const QList<float> b(2 * 256, 0.125f);
        qint64 at = 0;
        while (pace.go()) {
            m_model.writeSamplesAt(m_track, at, b.constData(), 256, 48000, 2);
            m_model.getTrackData(m_track);
            at += 256;
        }
    }

private:
    TrackModel& m_model;
    int m_track;
};

} // namespace

class TestTrackThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void playWhileTheListChanges()
    {
        TrackModel m;
        for (int k = 0; k < 6; ++k)
            addPlayingTrack(m, k);
        Player player(m);
        player.start();
        const auto stopPlayer = [&] {
            player.pace.stop();
            player.wait();
        };
        // A failed check returns early: the player must not outlive the model.
        auto guard = qScopeGuard(stopPlayer);
        QVERIFY(player.pace.waitForStart());
        for (int round = 0; round < 300; ++round) {
            addPlayingTrack(m, 6 + round);
            m.moveTrack(m.rowCount() - 1, round % m.rowCount());
            m.insertTrackAt(round % 3, "empty");
            m.toggleSolo(round % m.rowCount());
            m.updateTrackName(0, QString::number(round));
            m.removeTrack((round * 7) % m.rowCount());
            if (m.rowCount() > 12) {
                m.removeTrack(0);
                m.removeTrack(1);
            }
            if (round % 50 == 0)
                m.reset();
            player.pace.nextRound();
        }
        stopPlayer();
        QCOMPARE(player.bad.load(), 0);
        QVERIFY(player.reads.load() > 0);
    }

    void playAndRecordWhileEditing()
    {
        TrackModel m;
        for (int k = 0; k < 4; ++k)
            addPlayingTrack(m, k);
        m.beginRecording(3, 0, 48000, 2);
        Player player(m);
        Recorder recorder(m, 3);
        player.start();
        recorder.start();
        const auto stopHelpers = [&] {
            recorder.pace.stop();
            recorder.wait();
            player.pace.stop();
            player.wait();
        };
        auto guard = qScopeGuard(stopHelpers);
        QVERIFY(player.pace.waitForStart());
        QVERIFY(recorder.pace.waitForStart());
        for (int round = 0; round < 300; ++round) {
            const QVariantMap s = m.clipSnapshot(1, 0);
            m.removeClips(1, {0});
            m.insertClipSnapshots(1, {s}, round % 2 == 0);
            m.sortClips(3);
            m.clipsOf(3);
            m.trackSamples(2);
            m.addTrack("late"); // appending shifts no index
            m.freeFlatCaches();
            QVERIFY(!m.removeTrack(0)); // refused while the take is open
            player.pace.nextRound();
            recorder.pace.nextRound();
        }
        stopHelpers();
        m.finishRecording(3);
        QCOMPARE(player.bad.load(), 0);
        const qint64 len = m.clipCurrentLength(3, 1);
        QVERIFY(len > 0);
        QCOMPARE(len % 256, qint64(0));
        QCOMPARE(m.readTrack(3)->sources[1].frameCount(), len);
    }
};

QTEST_GUILESS_MAIN(TestTrackThreads)
#include "tst_trackthreads.moc"
