#include "HeapReserve.h"
#include "HeapTuning.h"
#include "Sanitizers.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <thread>

namespace {
long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}
} // namespace

class TestHeapTuning : public QObject
{
    Q_OBJECT
private slots:
    // The heap an open faults in ahead, while it waits, stays in the heap once
    // released, and stays resident: handed back to the system, or to the
    // zero page, it would be faulted in again, one page at a time, just when
    // the interface needs it. The render thread's blocks are larger than the
    // interface's and live in that thread's own heap.
    void heapReserveStaysInTheHeap_data()
    {
        QTest::addColumn<int>("blockKb");
        QTest::addColumn<bool>("ownThread");
        QTest::newRow("interface thread, small blocks") << 32 << false;
        QTest::newRow("another thread, render-sized blocks") << 256 << true;
    }

    void heapReserveStaysInTheHeap()
    {
        RV_SKIP_UNDER_SANITIZER("it measures glibc's heap, which the sanitizer's allocator replaces");
        QFETCH(int, blockKb);
        QFETCH(bool, ownThread);
        constexpr std::size_t mb = 1 << 20;
        int steps = 0;
        std::size_t touched = 0;
        std::size_t freeBefore = 0;
        std::size_t freeAfter = 0;
        std::size_t left = 1;
        long faults = -1;
        constexpr std::size_t kUsed = 16 * mb;
        constexpr std::size_t kUse = 200 * 1024; // the size of no block of the reserve
        auto run = [&] {
            HeapReserve reserve(24 * mb, std::size_t(blockKb) * 1024);
            while (reserve.grow(2 * mb))
                ++steps;
            touched = reserve.touched();
            freeBefore = mallinfo2().fordblks;
            reserve.release();
            freeAfter = mallinfo2().fordblks;
            left = reserve.touched();
            std::vector<void*> used;
            const long before = minorFaults();
            for (std::size_t n = 0; n < kUsed; n += kUse) {
                used.push_back(std::malloc(kUse));
                std::memset(used.back(), 1, kUse);
            }
            faults = minorFaults() - before;
            for (void* p : used)
                std::free(p);
        };
        if (ownThread)
            std::thread(run).join();
        else
            run();
        QCOMPARE(steps, 11);
        QCOMPARE(touched, 24 * mb);
        QCOMPARE(left, std::size_t(0));
        QVERIFY2(freeAfter >= freeBefore + 22 * mb,
                 qPrintable(QString("free in the heap: %1 MB before, %2 MB after").arg(freeBefore / mb).arg(freeAfter / mb)));
        const long pages = long(kUsed / 4096);
        QVERIFY2(faults <= pages / 16, qPrintable(QString("%1 of %2 pages faulted in again").arg(faults).arg(pages)));
    }

    // An open's reserve is faulted in by the interface thread's event loop
    // while the file is read, and is in that thread's heap, free for the
    // document's objects, once the document has been read.
    void openFaultsInTheInterfaceHeap()
    {
        RV_SKIP_UNDER_SANITIZER("it measures glibc's heap, which the sanitizer's allocator replaces");
        constexpr std::size_t mb = 1 << 20;
        HeapTuning heap;
        const std::size_t usedBefore = mallinfo2().uordblks;
        heap.openStarted();
        QTRY_VERIFY_WITH_TIMEOUT(mallinfo2().uordblks >= usedBefore + 90 * mb, 30000);
        const std::size_t freeBefore = mallinfo2().fordblks;
        heap.documentRead();
        const std::size_t freeAfter = mallinfo2().fordblks;
        QVERIFY2(freeAfter >= freeBefore + 90 * mb,
                 qPrintable(QString("free in the heap: %1 MB before, %2 MB after").arg(freeBefore / mb).arg(freeAfter / mb)));
        heap.openEnded();
    }
};

QTEST_GUILESS_MAIN(TestHeapTuning)
#include "tst_heaptuning.moc"
