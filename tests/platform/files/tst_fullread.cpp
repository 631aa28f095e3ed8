// Positional reads that deliver every byte or fail: what the mapped-source
// reader and the M4A writer rely on.
#include "FullRead.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

// Checks FullRead::at() against a copy of the file held in memory. The file is written and opened
// once, and the range rows share that one descriptor, so a read that moved its position would fail
// the check at the end of its row.
class TestFullRead : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_content;
    // Stays -1 if the set-up stops before the open, and cleanupTestCase() then closes nothing.
    int m_fd = -1;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Larger than a pipe or socket buffer, with a pattern that shows an
        // offset that is off by any amount.
        m_content.resize(3 * 1024 * 1024 + 7);
        // 131 is odd, so the first term alone repeats every 256 bytes; i / 251 breaks that period.
        // Byte 0 is 0, while byte 256 is 0 + 1 = 1.
        for (qsizetype i = 0; i < m_content.size(); ++i)
            m_content[i] = char((i * 131 + i / 251) & 0xff);
        QFile f(m_dir.filePath("data.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(m_content), m_content.size());
        f.close();
        m_fd = ::open(QFile::encodeName(f.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(m_fd >= 0);
    }

    void cleanupTestCase()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void ranges_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("ok");
        // Must match the length set in initTestCase(), or the rows near the end miss it.
        const qint64 size = 3 * 1024 * 1024 + 7;
        QTest::newRow("whole file") << qint64(0) << size << true;
        QTest::newRow("middle, unaligned") << qint64(4093) << qint64(1'000'003) << true;
        QTest::newRow("up to the last byte") << size - 5 << qint64(5) << true;
        QTest::newRow("nothing") << qint64(12) << qint64(0) << true;
        // Five bytes are left from here, so a short read of five must count as failure.
        QTest::newRow("one byte past the end") << size - 5 << qint64(6) << false;
        QTest::newRow("starting past the end") << size + 1 << qint64(1) << false;
        QTest::newRow("negative offset") << qint64(-1) << qint64(4) << false;
    }
    void ranges()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, bytes);
        QFETCH(bool, ok);
        QByteArray got(qsizetype(std::max<qint64>(bytes, 1)), '\0');
        QCOMPARE(FullRead::at(m_fd, got.data(), bytes, offset), ok);
        if (ok)
            QCOMPARE(got.left(qsizetype(bytes)), m_content.mid(qsizetype(offset), qsizetype(bytes)));
        // The descriptor's own position is left where it was.
        QCOMPARE(::lseek(m_fd, 0, SEEK_CUR), off_t(0));
    }

    void notPositional()
    {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        QCOMPARE(::write(fds[1], "abcd", 4), ssize_t(4));
        char buf[4];
        // Four bytes are waiting, so the refusal cannot come from a lack of data.
        QVERIFY(!FullRead::at(fds[0], buf, 4, 0));
        QVERIFY(!FullRead::at(-1, buf, 4, 0));
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

QTEST_GUILESS_MAIN(TestFullRead)
#include "tst_fullread.moc"
