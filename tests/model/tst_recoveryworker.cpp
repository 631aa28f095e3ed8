/*
 * Checks the recovery copies of recorded takes by going through the real folder on disk: jobs are
 * queued on a RecoveryWorker, and the resulting WAV is read back and compared with the floats that
 * went in. Audio arrives either as Append jobs or through a RecoveryStream attached by a Feed job.
 * The jobs are carried out later than the calls that queue them, so a test either polls with the
 * QTRY macros or destroys the worker, which writes out its queue first. The tests share one folder
 * and stay apart by using different track and source numbers.
 */
#include "FloatWavFile.h"
#include "RecoveryStream.h"
#include "RecoveryWorker.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <thread>

class TestRecoveryWorker : public QObject
{
    Q_OBJECT
    QString m_folder;

    // Consecutive values make a lost, repeated or swapped block show up in a plain comparison:
    // ramp(3, 5000) gives 5000, 5001, 5002.
    static QList<float> ramp(int n, float base)
    {
        QList<float> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = base + float(i);
        return v;
    }

private slots:
    void initTestCase()
    {
        // Test mode must be on before the path is asked for, or the removal below would hit the
        // user's own data folder.
        QStandardPaths::setTestModeEnabled(true);
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recovery";
        QDir(m_folder).removeRecursively();
    }

    // Relies on initTestCase having removed the folder, so that its existence right after
    // construction is the worker's doing.
    void createsFolderAndWritesCopies()
    {
        QList<float> expect;
        {
            RecoveryWorker w;
            QVERIFY(QDir(m_folder).exists());
            w.enqueueOpenJob(1, 2, 44100, 2);
            // Block b starts at b * 1000 and holds 256 floats (128 stereo frames), so the order of
            // the blocks can be read from the values. In total 12800 floats are expected.
            for (int b = 0; b < 50; ++b) {
                const QList<float> block = ramp(256, float(b * 1000));
                expect += block;
                w.enqueueAppendJob(1, 2, block.constData(), int(block.size()));
            }
            // Destroyed right away: the queue must still be written out.
        }
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(RecoveryWorker::copyPath(m_folder, 1, 2), got, rate, ch));
        QCOMPARE(rate, 44100);
        QCOMPARE(ch, 2);
        QCOMPARE(got, expect);
    }

    void headerIsValidAfterEveryBlock()
    {
        RecoveryWorker w;
        w.enqueueOpenJob(0, 0, 48000, 2);
        const QString path = RecoveryWorker::copyPath(m_folder, 0, 0);
        for (int b = 1; b <= 5; ++b) {
            const QList<float> block = ramp(200, 0);
            w.enqueueAppendJob(0, 0, block.constData(), int(block.size()));
            // The write happens after the call returns, so the size is polled. A block is 200
            // floats of 4 bytes, on top of the 44-byte header: 2444 bytes after the third.
            QTRY_COMPARE(QFileInfo(path).size(), qint64(44 + b * 800));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray h = f.read(44);
            QTRY_COMPARE(qFromLittleEndian<quint32>(h.constData() + 40), quint32(b * 800));
            // The RIFF size leaves out the first 8 bytes of the file, hence 44 - 8 = 36 more than
            // the data: 836 after the first block.
            QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 4), quint32(36 + b * 800));
        }
    }

    void jobsWithoutCopyOrChannelsAreDropped()
    {
        const QString bad = RecoveryWorker::copyPath(m_folder, 7, 0);
        const QString odd = RecoveryWorker::copyPath(m_folder, 8, 0);
        // Has to be registered before the open with zero channels below; QtTest also fails the
        // test if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No se pudo abrir.*track7_src0"));
        {
            RecoveryWorker w;
            const QList<float> block = ramp(5, 0);
            w.enqueueAppendJob(9, 9, block.constData(), 5); // never opened
            w.enqueueCloseJob(9, 9);
            w.enqueueOpenJob(7, 0, 48000, 0);
            w.enqueueAppendJob(7, 0, block.constData(), 5);
            // Partial frames are written but only whole frames counted.
            w.enqueueOpenJob(8, 0, 48000, 2);
            w.enqueueAppendJob(8, 0, block.constData(), 5);
            w.enqueueCloseJob(8, 0);
            w.enqueueAppendJob(8, 0, block.constData(), 5); // after close: dropped
        }
        QVERIFY(!QFile::exists(bad));
        QVERIFY(!QFile::exists(RecoveryWorker::copyPath(m_folder, 9, 9)));
        QFile f(odd);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        // Five floats are 20 bytes. The append queued after the close would have made it 40.
        QCOMPARE(b.size(), 44 + 20);
        // Two whole stereo frames are 2 * 2 * 4 = 16 bytes; the fifth float is in the file but
        // outside the declared data.
        QCOMPARE(qFromLittleEndian<quint32>(b.constData() + 40), 16u);
    }

    // A stream fed without any job lands in the copy in order after the jobs
    // queued before its Feed job, even for blocks pushed before it, and Close
    // writes what the stream still holds.
    void streamFollowsTheQueuedJobsAndDrainsOnClose()
    {
        const QString path = RecoveryWorker::copyPath(m_folder, 4, 0);
        auto stream = std::make_shared<RecoveryStream>(2, 1000);
        QList<float> expect;
        {
            RecoveryWorker w;
            w.enqueueOpenJob(4, 0, 48000, 2);
            const QList<float> first = ramp(200, 0), early = ramp(100, 5000), later = ramp(300, 9000),
                               last = ramp(40, 20000);
            // A stream counts in frames, an Append job in floats: these 50 frames are the 100
            // floats of early, while first is queued below as 200.
            QVERIFY(stream->push(early.constData(), 50));
            w.enqueueAppendJob(4, 0, first.constData(), 200);
            w.enqueueFeedJob(4, 0, stream);
            QVERIFY(stream->push(later.constData(), 150));
            expect = first + early + later;
            // Only what came through the stream counts here, 50 + 150 frames. The 100 frames of
            // first went in by a job, yet are part of the 600 floats in the file size checked
            // next.
            QTRY_COMPARE(stream->framesWritten(), qint64(200));
            QTRY_COMPARE(QFileInfo(path).size(), qint64(44 + expect.size() * 4));
            QVERIFY(stream->push(last.constData(), 20));
            expect += last;
            w.enqueueCloseJob(4, 0);
            // Closing is done by the queued job, so it is awaited before the refusal of a further
            // push is checked.
            QTRY_VERIFY(stream->isClosed());
            QVERIFY(!stream->push(last.constData(), 20)); // the copy is closed
        }
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, got, rate, ch));
        QCOMPARE(got, expect);
    }

    void aStreamThatCannotFollowStaysAPrefix()
    {
        const QString path = RecoveryWorker::copyPath(m_folder, 5, 0);
        auto small = std::make_shared<RecoveryStream>(2, 100);
        auto orphan = std::make_shared<RecoveryStream>(2, 100);
        const QList<float> b = ramp(300, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pista 5 .*no siguió a la toma"));
        // The loss is counted, and told when the copy closes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pista 5 \\(fuente 0\\) le faltan 160 frames"));
        {
            RecoveryWorker w;
            w.enqueueOpenJob(5, 0, 48000, 2);
            w.enqueueFeedJob(5, 0, small);
            w.enqueueFeedJob(6, 0, orphan); // no such copy
            // These 60 frames, 120 floats, are the only ones accepted and so the whole content
            // expected at the end.
            QVERIFY(small->push(b.constData(), 60));
            QVERIFY(!small->push(b.constData() + 120, 150)); // larger than the stream
            // Ten frames are few enough for the stream, but taking them after a refused block
            // would leave a gap in the copy.
            QVERIFY(!small->push(b.constData() + 120, 10));  // and nothing after it
            QVERIFY(!small->complete());
            // 150 + 10 frames, the same number the warning at closing has to give.
            QCOMPARE(small->framesRefused(), 160);
            // A Feed job for a copy that was never opened closes the stream, which is how its
            // producer learns that nothing will be written.
            QTRY_VERIFY(orphan->isClosed());
            QVERIFY(!orphan->push(b.constData(), 10));
            QCOMPARE(orphan->framesRefused(), 10);
        }
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, got, rate, ch));
        QCOMPARE(got, b.mid(0, 120));
    }

    // A producer that goes on pushing cannot keep the writer from stopping;
    // what it pushed before is written out.
    void stopsWhileAStreamIsStillFed()
    {
        const QString path = RecoveryWorker::copyPath(m_folder, 7, 1);
        auto stream = std::make_shared<RecoveryStream>(2, 4800);
        // Held by pointer so that it can be destroyed at a chosen moment, with the producer still
        // running.
        auto* w = new RecoveryWorker;
        w->enqueueOpenJob(7, 1, 48000, 2);
        w->enqueueFeedJob(7, 1, stream);
        std::atomic<qint64> taken{0};
        std::thread producer([&] {
            QList<float> buf(2 * 48);
            // The loop ends only when the stream is closed, which the worker's destruction has to
            // bring about; otherwise the join below would never return.
            for (qint64 n = 0; !stream->isClosed();) {
                for (int i = 0; i < buf.size(); ++i)
                    buf[i] = float(2 * n + i);
                // The position moves on only when a block is accepted, so each accepted float
                // equals its index in the take, as the last loop of the test checks.
                if (stream->push(buf.constData(), 48))
                    taken = n += 48;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QTRY_VERIFY(stream->framesWritten() >= 480);
        // Read before the worker goes: frames accepted by now must reach the file. The producer
        // may get more in before the stream closes, so the file can hold more than this.
        const qint64 before = taken;
        delete w;
        producer.join();
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, got, rate, ch));
        QVERIFY(got.size() / 2 >= before);
        QCOMPARE(got.size() / 2, stream->framesWritten());
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got[i], float(i));
    }

    // On a disk that fills up, the copy is there with its header or not at
    // all: never an empty file, nothing hidden left beside it, and blocks that
    // do not fit leave it readable as far as they reached the disk.
    void aFullDiskLeavesNoCopyOrAReadableOne_data()
    {
        QTest::addColumn<int>("pagesFree");
        QTest::newRow("full") << 0;
        QTest::newRow("one page free") << 1;
    }
    void aFullDiskLeavesNoCopyOrAReadableOne()
    {
        QFETCH(int, pagesFree);
        // The folder has to exist as a mount point, also when this test is run alone.
        QVERIFY(QDir().mkpath(m_folder));
        SmallTmpfs disk(m_folder);
        if (!disk.isMounted())
            QSKIP("mounting a tmpfs is not permitted here");
        // The spare files claim their pages before the rest of the disk is filled; removing them
        // afterwards leaves that many blocks of 4096 bytes free.
        for (int i = 0; i < pagesFree; ++i) {
            QFile spare(m_folder + QString("/spare%1").arg(i));
            QVERIFY(spare.open(QIODevice::WriteOnly));
            QCOMPARE(spare.write(QByteArray(4096, 's')), qint64(4096));
        }
        QVERIFY(disk.fill());
        for (int i = 0; i < pagesFree; ++i)
            QVERIFY(QFile::remove(m_folder + QString("/spare%1").arg(i)));
        if (pagesFree == 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No se pudo abrir.*track2_src0"));
        // 2000 floats are 8000 bytes, more than the single free page can take along with the
        // header.
        const QList<float> block = ramp(2 * 1000, 0);
        {
            RecoveryWorker w;
            w.enqueueOpenJob(2, 0, 48000, 2);
            w.enqueueAppendJob(2, 0, block.constData(), int(block.size()));
        }
        QStringList left = disk.entries();
        left.removeAll("filler");
        if (pagesFree == 0) {
            QCOMPARE(left, QStringList());
            return;
        }
        QCOMPARE(left, QStringList{"track2_src0.wav"});
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(RecoveryWorker::copyPath(m_folder, 2, 0), got, rate, ch));
        QCOMPARE(rate, 48000);
        QCOMPARE(ch, 2);
        // A complete block would mean that the disk never ran out and the case was not exercised.
        QVERIFY2(got.size() < block.size(), qPrintable(QString::number(got.size())));
        QCOMPARE(got, block.mid(0, got.size()));
    }

    // A copy is removed only once no writer fills it any more.
    void aCopyBeingWrittenIsNotRemoved()
    {
        const QString path = RecoveryWorker::copyPath(m_folder, 6, 2);
        const QList<float> block = ramp(2 * 100, 0);
        bool inUse = false;
        {
            RecoveryWorker w;
            w.enqueueOpenJob(6, 2, 48000, 2);
            w.enqueueAppendJob(6, 2, block.constData(), int(block.size()));
            // Waits until the worker has the file open and the first block is in it (44 + 800
            // bytes), so that the removal really meets a copy in use.
            QTRY_COMPARE(QFileInfo(path).size(), qint64(44 + block.size() * 4));
            // True does not mean that the file is gone: for a copy still being written the call
            // also returns true, and only inUse tells the two apart.
            QVERIFY(RecoveryWorker::removeUnlessWritten(path, &inUse));
            QVERIFY(inUse);
            // Goes on after the refused removal; finding both blocks at the end shows that the
            // writer kept its file.
            w.enqueueAppendJob(6, 2, block.constData(), int(block.size()));
            w.enqueueCloseJob(6, 2);
        }
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, got, rate, ch));
        QCOMPARE(got, block + block);
        QVERIFY(RecoveryWorker::removeUnlessWritten(path, &inUse));
        QVERIFY(!inUse);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(m_folder).entryList({".track6_src2*"}, QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(RecoveryWorker::removeUnlessWritten(path, &inUse)); // already gone
    }

    // A new take's copy takes the place of the one under its name in one
    // step, and clears what a run killed while making that copy left behind.
    void reopenStartsAFreshCopy()
    {
        // The name is hidden and built from that of the copy for track 3, source 1, so opening
        // that copy has to clear it.
        const QString leftover = m_folder + "/.track3_src1.wav.5eed.open";
        QVERIFY(QDir().mkpath(m_folder));
        {
            QFile f(leftover);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(FloatWavFile::header(0, 48000, 1));
        }
        {
            RecoveryWorker w;
            const QList<float> block = ramp(4, 0);
            w.enqueueOpenJob(3, 1, 48000, 1);
            w.enqueueAppendJob(3, 1, block.constData(), 4);
            // Opened again with no Close in between. Only the 2 floats queued after this may
            // remain, not the 4 before them.
            w.enqueueOpenJob(3, 1, 48000, 1);
            w.enqueueAppendJob(3, 1, block.constData(), 2);
        }
        QList<float> got;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(RecoveryWorker::copyPath(m_folder, 3, 1), got, rate, ch));
        QCOMPARE(got, ramp(2, 0));
        QVERIFY(!QFile::exists(leftover));
        QCOMPARE(QDir(m_folder).entryList({".track3_src1*"}, QDir::Files | QDir::Hidden), QStringList());
    }
};

// Runs the slots without a GUI. The moc output is included below because the Q_OBJECT class is
// declared in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestRecoveryWorker)
#include "tst_recoveryworker.moc"
