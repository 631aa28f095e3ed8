#include "AtomicFileWriter.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + i / 253) % 26);
    return b;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList allEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Streams `bytes` in pieces of the given sizes, cycling through them.
bool stream(AtomicFileWriter& w, const QByteArray& bytes, const QList<qint64>& pieces)
{
    qint64 done = 0;
    for (int i = 0; done < bytes.size(); ++i) {
        const qint64 n = std::min(pieces[i % pieces.size()], bytes.size() - done);
        if (!w.write(bytes.constData() + done, n))
            return false;
        done += n;
    }
    return true;
}

} // namespace

class TestAtomicFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesWholeContents_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("pieces");
        QTest::addColumn<bool>("existing");
        QTest::newRow("empty, new") << qint64(0) << QList<qint64>{1} << false;
        QTest::newRow("small, replaces") << qint64(11) << QList<qint64>{11} << true;
        QTest::newRow("exactly the gathering size") << qint64(1 << 16) << QList<qint64>{1 << 16} << true;
        QTest::newRow("header then big blocks") << qint64(3 << 20) + 5 << QList<qint64>{44, 1 << 20} << true;
        QTest::newRow("many small pieces") << qint64(300000) << QList<qint64>{7, 4093, 1} << false;
        QTest::newRow("small and big mixed") << qint64(700001) << QList<qint64>{65535, 2, 200000} << true;
    }
    void writesWholeContents()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, pieces);
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.bin");
        if (existing)
            writeFile(path, "old contents that are longer than some of the new ones");
        const QByteArray bytes = pattern(size);
        AtomicFileWriter w;
        QVERIFY2(w.open(path), qPrintable(w.errorString()));
        QVERIFY(stream(w, bytes, pieces));
        // Nothing is visible under the target's name before the commit.
        if (!existing)
            QVERIFY(!QFileInfo::exists(path));
        QVERIFY2(w.commit(), qPrintable(w.errorString()));
        QVERIFY(!w.isOpen());
        QCOMPARE(readFile(path), bytes);
        QCOMPARE(allEntries(dir.path()), QStringList{"out.bin"});
    }

    void writeAllReportsItsError()
    {
        QTemporaryDir dir;
        QString error = "stale";
        QVERIFY(AtomicFileWriter::writeAll(dir.filePath("a.txt"), "abc", &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(readFile(dir.filePath("a.txt")), QByteArray("abc"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot create .*none/a.txt"));
        QVERIFY(!AtomicFileWriter::writeAll(dir.filePath("none/a.txt"), "abc", &error));
        QVERIFY2(error.contains("none/a.txt"), qPrintable(error));
    }

    void permissions()
    {
        QTemporaryDir dir;
        const mode_t old = ::umask(027);
        const QString fresh = dir.filePath("fresh"), kept = dir.filePath("kept"), chosen = dir.filePath("chosen");
        QVERIFY(AtomicFileWriter::writeAll(fresh, "x"));
        writeFile(kept, "old");
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0604) == 0);
        QVERIFY(AtomicFileWriter::writeAll(kept, "new"));
        ::umask(old);
        QCOMPARE(modeOf(fresh), 0640); // 0666 under the umask, as any new file
        QCOMPARE(modeOf(kept), 0604);  // a replaced file keeps its bits

        writeFile(chosen, "old");
        AtomicFileWriter w;
        QVERIFY(w.open(chosen));
        QVERIFY(w.write("#!/bin/sh\n"));
        w.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                         | QFileDevice::ReadOther);
        QVERIFY(w.commit());
        QCOMPARE(modeOf(chosen), 0544);
    }

    void withoutCommitTheOldFileStays()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.txt");
        writeFile(path, "old");
        {
            AtomicFileWriter w;
            QVERIFY(w.open(path));
            QVERIFY(w.write(pattern(200000)));
            w.cancel();
            QVERIFY(!w.write("x"));
            QVERIFY(!w.commit());
        }
        {
            AtomicFileWriter w; // destroyed without commit
            QVERIFY(w.open(path));
            QVERIFY(w.write(pattern(10)));
        }
        QCOMPARE(readFile(path), QByteArray("old"));
        QCOMPARE(allEntries(dir.path()), QStringList{"keep.txt"});
    }

    void replacesALinkNeverWritesThroughIt()
    {
        QTemporaryDir dir, outside;
        const QString target = outside.filePath("precious.txt"), link = dir.filePath("link.txt");
        writeFile(target, "precious");
        QVERIFY(QFile::link(target, link));
        QVERIFY(AtomicFileWriter::writeAll(link, "new"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link), QByteArray("new"));
        QCOMPARE(readFile(target), QByteArray("precious"));
    }

    void refusesWhatItCannotReplace_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("empty") << "";
        QTest::newRow("missing folder") << "no/such/folder/a.txt";
        QTest::newRow("a folder") << "sub";
        QTest::newRow("trailing slash") << "sub/";
    }
    void refusesWhatItCannotReplace()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
        AtomicFileWriter w;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] "));
        QVERIFY(!w.open(path));
        QVERIFY(!w.errorString().isEmpty());
        QVERIFY(!w.write("x"));
        QVERIFY(!w.commit());
        QCOMPARE(allEntries(dir.path()), QStringList{"sub"});
        QVERIFY(allEntries(dir.filePath("sub")).isEmpty());
    }

    void fullDiskLeavesTheOldFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fillFirst");
        QTest::addColumn<bool>("streamed");
        // Small contents fit the gathering buffer: only the flush at commit
        // meets the full disk.
        QTest::newRow("small, full disk") << qint64(12) << true << false;
        QTest::newRow("small, full disk, streamed") << qint64(12) << true << true;
        QTest::newRow("larger than the disk") << qint64(256 * 1024) << false << false;
        QTest::newRow("large, full disk, streamed") << qint64(256 * 1024) << true << true;
    }
    void fullDiskLeavesTheOldFile()
    {
        QFETCH(qint64, size);
        QFETCH(bool, fillFirst);
        QFETCH(bool, streamed);
        QTemporaryDir dir;
        SmallTmpfs disk(dir.filePath("small"));
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString path = disk.path() + "/keep.txt";
        writeFile(path, "old");
        if (fillFirst)
            QVERIFY(disk.fill());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot write .*keep.txt"));
        const QByteArray bytes = pattern(size);
        bool ok = false;
        QString error;
        if (streamed) {
            AtomicFileWriter w;
            QVERIFY(w.open(path));
            ok = stream(w, bytes, {5, 3000});
            ok = w.commit() && ok;
            error = w.errorString();
        } else {
            ok = AtomicFileWriter::writeAll(path, bytes, &error);
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains("keep.txt"), qPrintable(error));
        QCOMPARE(readFile(path), QByteArray("old"));
        QStringList expected{"keep.txt"};
        if (fillFirst)
            expected.prepend("filler");
        QCOMPARE(disk.entries(), expected);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFileWriter)
#include "tst_atomicfilewriter.moc"
