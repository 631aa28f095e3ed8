#include "InputCycleLog.h"

#include <QTest>


// The log an input keeps of its blocks by the cycles of its clock, as an
// input that comes back on the same clock reads it.
class TestInputCycleLog : public QObject
{
    Q_OBJECT
private slots:
    void aCycleIsFoundByItsTimeFromItsFirstBlock()
    {
        InputCycleLog log;
        log.record(1000, 256);
        log.record(0, 256); // a block that could not name its cycle still counts
        log.record(2000, 256);
        log.record(2000, 256); // the same cycle run again
        log.record(3000, 512);
        QCOMPARE(log.total(), 1536);
        InputCycleLog::Block b;
        QVERIFY(log.find(2000, &b));
        QCOMPARE(b.before, 512);
        QCOMPARE(b.through(), 768);
        QVERIFY(log.find(1000, &b));
        QCOMPARE(b.before, 0);
        QVERIFY(!log.find(1500, &b));
        QVERIFY(!log.find(4000, &b));
        QVERIFY(log.newest(&b));
        QCOMPARE(b.cycleNs, 3000);
        QCOMPARE(b.through(), 1536);
    }

    void oldCyclesAreForgotten()
    {
        InputCycleLog log;
        for (qint64 k = 1; k <= InputCycleLog::kEntries + 10; ++k)
            log.record(k * 1000, 100);
        InputCycleLog::Block b;
        QVERIFY(!log.find(10 * 1000, &b));
        QVERIFY(log.find(11 * 1000, &b));
        QCOMPARE(b.before, 1000);
        QVERIFY(log.find(qint64(InputCycleLog::kEntries + 10) * 1000, &b));
        QCOMPARE(b.through(), qint64(InputCycleLog::kEntries + 10) * 100);
    }

    // The frames before the block of a cycle under way, whether this input
    // was handed that cycle's block already or is about to be.
    void framesBeforeACycleUnderWay_data()
    {
        QTest::addColumn<qint64>("cycle");
        QTest::addColumn<bool>("uncycledSince");
        QTest::addColumn<bool>("told");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("handed already") << qint64(3000) << false << true << qint64(512);
        QTest::newRow("about to be") << qint64(4000) << false << true << qint64(768);
        QTest::newRow("a cycle skipped since") << qint64(5000) << false << false << qint64(0);
        QTest::newRow("a block without its cycle since") << qint64(4000) << true << false << qint64(0);
        QTest::newRow("an older cycle") << qint64(2000) << false << true << qint64(256);
        QTest::newRow("one it never had") << qint64(2500) << false << false << qint64(0);
    }
    void framesBeforeACycleUnderWay()
    {
        QFETCH(qint64, cycle);
        QFETCH(bool, uncycledSince);
        QFETCH(bool, told);
        QFETCH(qint64, frames);
        InputCycleLog log;
        log.record(1000, 256);
        log.record(2000, 256);
        log.record(3000, 256);
        if (uncycledSince)
            log.record(0, 256);
        qint64 before = -1;
        QCOMPARE(log.framesBefore(cycle, 1000, &before), told);
        if (told)
            QCOMPARE(before, frames);
    }
};

QTEST_GUILESS_MAIN(TestInputCycleLog)
#include "tst_inputcyclelog.moc"
