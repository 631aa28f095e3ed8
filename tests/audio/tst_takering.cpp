#include "TakeRing.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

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
        std::atomic<bool> hold{true};
        std::atomic<bool> producing{true};
        std::atomic<qint64> produced{0};
        std::atomic<bool> keeperRun{true};
        qint64 consumed = 0;
        bool ordered = true;
        qint64 mostSegments = 0;

        std::thread keeper([&] {
            while (keeperRun) {
                ring.replenish();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::thread producer([&] {
            std::vector<float> buf;
            qint64 n = 0;
            const qint64 sizes[] = {64, 480, 7, 1024, 300};
            for (int i = 0; n < 400000; ++i) {
                const qint64 b = sizes[i % 5];
                fill(buf, n, b);
                // Far faster than any input: a block the keeper has not yet
                // made room for is retried.
                while (!ring.push(buf.data(), b))
                    std::this_thread::yield();
                n += b;
                produced = n;
                if (i % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            producing = false;
        });
        std::thread consumer([&] {
            while (producing || ring.pendingFrames() > 0) {
                if (hold && produced < 200000) {
                    std::this_thread::yield();
                    continue;
                }
                hold = false;
                mostSegments = std::max(mostSegments, ring.segmentCount());
                ordered = drainChecked(ring, &consumed, 333) && ordered;
            }
        });
        producer.join();
        consumer.join();
        QVERIFY(ordered);
        QCOMPARE(consumed, produced.load());
        QVERIFY2(mostSegments * 256 >= 200000, qPrintable(QString::number(mostSegments)));
        // Let the keeper take the drained segments back.
        QTRY_VERIFY(ring.segmentCount() <= 2048 / 256 + 2);
        keeperRun = false;
        keeper.join();
    }
};

QTEST_GUILESS_MAIN(TestTakeRing)
#include "tst_takering.moc"
