#include "ResidentFloats.h"
#include "TakeRing.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The process's locked memory now, bytes (VmLck of /proc/self/status).
qint64 lockedBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmLck:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Whether every page of [p, p + bytes) is in memory now.
bool allResident(const void* p, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, in.data()) != 0)
        return false;
    return std::all_of(in.begin(), in.end(), [](unsigned char c) { return c & 1u; });
}

// Frame n carries (n, -n), so a lost, repeated or torn frame shows.
void fill(std::vector<float>& buf, qint64 first, qint64 frames)
{
    buf.resize(size_t(frames) * 2);
    for (qint64 i = 0; i < frames; ++i) {
        buf[size_t(2 * i)] = float(first + i);
        buf[size_t(2 * i + 1)] = -float(first + i);
    }
}

// Drains everything pending and checks it continues the numbering at *next.
bool drainChecked(TakeRing& ring, qint64* next, qint64 maxRun = 1 << 20)
{
    const float* data = nullptr;
    qint64 n = 0;
    while ((n = ring.peek(&data, maxRun)) > 0) {
        for (qint64 i = 0; i < n; ++i) {
            if (data[2 * i] != float(*next + i) || data[2 * i + 1] != -float(*next + i))
                return false;
        }
        *next += n;
        ring.consume(n);
    }
    return true;
}

} // namespace

class TestTakeRing : public QObject
{
    Q_OBJECT
private slots:
    // What the input thread writes is in memory before it writes it: whole
    // pages of the block's own, zeroed by the thread that made them, locked
    // where the limit allows, and a block that goes unlocks its own pages
    // only, never its neighbour's.
    void ringMemoryIsResidentBeforeItIsWritten_data()
    {
        QTest::addColumn<qint64>("floats");
        QTest::addColumn<bool>("overLimit");
        const qint64 page = sysconf(_SC_PAGESIZE) / qint64(sizeof(float));
        QTest::newRow("one float") << qint64(1) << false;
        QTest::newRow("one page") << page << false;
        QTest::newRow("a ring segment") << TakeRing::kSegmentFrames * 2 << false;
        QTest::newRow("three pages and a float") << 3 * page + 1 << false;
        QTest::newRow("past the limit on locked memory") << 64 * page << true;
    }
    void ringMemoryIsResidentBeforeItIsWritten()
    {
        QFETCH(qint64, floats);
        QFETCH(bool, overLimit);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_MEMLOCK, &saved) == 0);
        if (overLimit) {
            rlimit low = saved;
            low.rlim_cur = rlim_t(std::max<qint64>(0, lockedBytes()));
            QVERIFY(setrlimit(RLIMIT_MEMLOCK, &low) == 0);
        }
        const qint64 before = lockedBytes();
        bool locked = false;
        {
            const size_t n = size_t(floats);
            ResidentFloats a(n), b(n);
            if (overLimit)
                QVERIFY(setrlimit(RLIMIT_MEMLOCK, &saved) == 0);
            for (const ResidentFloats* r : {&a, &b}) {
                QCOMPARE(quintptr(r->data()) % page, quintptr(0));
                QCOMPARE(r->bytes() % page, size_t(0));
                QVERIFY(r->bytes() >= size_t(floats) * sizeof(float));
                QVERIFY(allResident(r->data(), r->bytes()));
                QVERIFY(std::all_of(r->data(), r->data() + floats, [](float v) { return v == 0.0f; }));
            }
            QCOMPARE(a.isLocked(), b.isLocked());
            locked = a.isLocked();
            if (overLimit && locked)
                QSKIP("this process may lock past the limit (CAP_IPC_LOCK)");
            if (locked && before >= 0) {
                QCOMPARE(lockedBytes(), before + qint64(a.bytes() + b.bytes()));
                // One block's pages unlocked leave the other's locked.
                auto* gone = new ResidentFloats(n);
                delete gone;
                QCOMPARE(lockedBytes(), before + qint64(a.bytes() + b.bytes()));
            }
        }
        if (locked && before >= 0)
            QCOMPARE(lockedBytes(), before);
    }

    void refusesWholeBlocksWhenTheReserveIsUsedUp_data()
    {
        QTest::addColumn<qint64>("block");
        QTest::newRow("one frame") << qint64(1);
        QTest::newRow("segment-aligned") << qint64(100);
        QTest::newRow("straddling segments") << qint64(37);
        QTest::newRow("longer than a segment") << qint64(250);
    }
    void refusesWholeBlocksWhenTheReserveIsUsedUp()
    {
        QFETCH(qint64, block);
        // A reserve of 3 segments of 100 frames, plus the one being written.
        TakeRing ring(300, 100);
        QCOMPARE(ring.freeFrames(), qint64(400));
        std::vector<float> buf;
        qint64 pushed = 0;
        for (;;) {
            fill(buf, pushed, block);
            if (!ring.push(buf.data(), block))
                break;
            pushed += block;
        }
        QCOMPARE(pushed, 400 - 400 % block);
        QCOMPARE(ring.pendingFrames(), pushed);
        // Nothing of the refused block went in.
        qint64 next = 0;
        QVERIFY(drainChecked(ring, &next, 33));
        QCOMPARE(next, pushed);

        // Drained segments come back at the end of the chain.
        QVERIFY(ring.replenish());
        QVERIFY(ring.freeFrames() >= 300);
        const qint64 room = ring.freeFrames() - ring.freeFrames() % block;
        for (qint64 done = 0; done < room; done += block) {
            fill(buf, pushed, block);
            QVERIFY(ring.push(buf.data(), block));
            pushed += block;
        }
        QVERIFY(drainChecked(ring, &next));
        QCOMPARE(next, pushed);
        QVERIFY(ring.segmentCount() <= 5);
    }

    // The producer runs far ahead of a consumer that is held back, as when
    // the document stays locked, with the keeper adding segments meanwhile:
    // nothing is overwritten or reordered, and the memory goes again once the
    // consumer has caught up.
    void growsWhileTheConsumerIsHeldAndShrinksAfter()
    {
        TakeRing ring(2048, 256);
        // The three threads hand over through one condition, never by sleeping
        // or spinning: a refused block wakes the keeper and waits for its
        // round (a reserve running short wakes it without waiting), the held
        // consumer waits for the producer's count, and a consumer that drained
        // everything waits for the next block. So the work is the same however
        // the threads are scheduled.
        std::mutex mutex;
        std::condition_variable changed;
        quint64 asked = 0, served = 0;
        qint64 produced = 0;
        bool producing = true, keeperRun = true;
        std::atomic<bool> stalled{false};
        const auto deadline = std::chrono::seconds(30);
        auto askKeeper = [&](bool waitForRound) {
            std::unique_lock lock(mutex);
            const quint64 mine = ++asked;
            changed.notify_all();
            if (waitForRound && !changed.wait_for(lock, deadline, [&] { return served >= mine; }))
                stalled = true;
        };
        qint64 consumed = 0;
        bool ordered = true;
        qint64 mostSegments = 0;

        std::thread keeper([&] {
            std::unique_lock lock(mutex);
            while (keeperRun) {
                if (asked == served) {
                    changed.wait(lock);
                    continue;
                }
                const quint64 round = asked;
                lock.unlock();
                ring.replenish();
                lock.lock();
                served = round;
                changed.notify_all();
            }
        });
        std::thread producer([&] {
            std::vector<float> buf;
            qint64 n = 0;
            const qint64 sizes[] = {64, 480, 7, 1024, 300};
            for (int i = 0; n < 400000 && !stalled; ++i) {
                const qint64 b = sizes[i % 5];
                fill(buf, n, b);
                // Far faster than any input: a block the keeper has not yet
                // made room for waits for its next round. The keeper is asked
                // ahead too, so that it links segments while blocks go in.
                while (!ring.push(buf.data(), b) && !stalled)
                    askKeeper(true);
                n += b;
                if (ring.freeFrames() < 1024)
                    askKeeper(false);
                std::lock_guard lock(mutex);
                produced = n;
                changed.notify_all();
            }
            std::lock_guard lock(mutex);
            producing = false;
            changed.notify_all();
        });
        std::thread consumer([&] {
            {
                std::unique_lock lock(mutex);
                if (!changed.wait_for(lock, deadline, [&] { return produced >= 200000 || !producing; }))
                    stalled = true;
            }
            for (;;) {
                mostSegments = std::max(mostSegments, ring.segmentCount());
                ordered = drainChecked(ring, &consumed, 333) && ordered;
                // The drained segments go back to the keeper.
                askKeeper(true);
                std::unique_lock lock(mutex);
                if (!changed.wait_for(lock, deadline, [&] { return produced > consumed || !producing; }))
                    stalled = true;
                if (stalled || (!producing && produced == consumed))
                    break;
            }
        });
        producer.join();
        consumer.join();
        {
            std::lock_guard lock(mutex);
            keeperRun = false;
            changed.notify_all();
        }
        keeper.join();
        QVERIFY(!stalled);
        QVERIFY(ordered);
        QCOMPARE(consumed, produced);
        QVERIFY2(mostSegments * 256 >= 200000, qPrintable(QString::number(mostSegments)));
        // The keeper's last round took the drained segments back.
        QVERIFY2(ring.segmentCount() <= 2048 / 256 + 2, qPrintable(QString::number(ring.segmentCount())));
    }
};

QTEST_GUILESS_MAIN(TestTakeRing)
#include "tst_takering.moc"
