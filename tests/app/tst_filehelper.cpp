#include "FileHelper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestFileHelper : public QObject
{
    Q_OBJECT
    FileHelper fh;

    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void urlToLocalFile_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("url with encoded space") << "file:///tmp/a%20b.wav" << "/tmp/a b.wav";
        QTest::newRow("upper-case scheme") << "FILE:///tmp/a%20b.wav" << "/tmp/a b.wav";
        QTest::newRow("surrounding spaces") << "  /tmp/x.wav \n" << "/tmp/x.wav";
        QTest::newRow("plain path is decoded") << "/tmp/100%2525.txt" << "/tmp/100%25.txt";
        QTest::newRow("plain path passes") << "/tmp/plain.txt" << "/tmp/plain.txt";
        QTest::newRow("localhost host") << "file://localhost/tmp/a%20b" << "/tmp/a b";
        // A foreign host must never become a path relative to the working folder.
        QTest::newRow("remote host refused") << "file://host/share/a.wav" << "";
        QTest::newRow("empty") << "" << "";
    }
    void urlToLocalFile()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(fh.urlToLocalFile(input), expected);
    }

    void pathToUrl()
    {
        QCOMPARE(fh.pathToUrl(QString()), QString());
        QCOMPARE(fh.pathToUrl("/tmp/a b.wav"), QStringLiteral("file:///tmp/a b.wav"));
        QCOMPARE(fh.urlToLocalFile(fh.pathToUrl("/tmp/a b.wav")), QStringLiteral("/tmp/a b.wav"));
    }

    void listings()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        writeFile(d + "/b.json", "{}");
        writeFile(d + "/a.json", "{}");
        writeFile(d + "/c.txt", "x");
        writeFile(d + "/.hidden", "x");
        QVERIFY(QDir(d).mkdir("sub"));
        QVERIFY(QDir(d).mkdir(".hiddendir"));

        QCOMPARE(fh.listDir(d), QStringList({"a.json", "b.json", "c.txt"}));
        QCOMPARE(fh.listDirs(d), QStringList({"sub"}));
        QCOMPARE(fh.listFiles(d, "*.json"), QStringList({"a.json", "b.json"}));
        QCOMPARE(fh.listFiles(QUrl::fromLocalFile(d).toString()), QStringList({"a.json", "b.json", "c.txt"}));
        QVERIFY(fh.listDir(d + "/missing").isEmpty());
        QVERIFY(fh.listDirs(d + "/missing").isEmpty());
        QVERIFY(fh.exists(d + "/sub") && fh.fileExists(d + "/sub"));
        QVERIFY(fh.ensureDir(d + "/x/y/z"));
        QVERIFY(QFileInfo(d + "/x/y/z").isDir());
        QVERIFY(fh.lastModified(d + "/a.json") > 0);
        QCOMPARE(fh.lastModified(d + "/missing"), 0);
        QCOMPARE(fh.baseName("/p/show.final.morvproj"), QStringLiteral("show"));
        QCOMPARE(fh.fileName("/p/show.final.morvproj"), QStringLiteral("show.final.morvproj"));
    }

    void textFiles()
    {
        QTemporaryDir dir;
        const QString p = dir.path() + "/notes.txt";
        QVERIFY(fh.writeTextFile(p, QStringLiteral("añadido ✓")));
        QCOMPARE(fh.readTextFile(p), QStringLiteral("añadido ✓"));
        QCOMPARE(fh.readTextFile(dir.path() + "/missing"), QString());
        // A folder that does not exist cannot be written into: false, not a fake success.
        QVERIFY(!fh.writeTextFile(dir.path() + "/no/such/folder/x.txt", "x"));
    }

    void writeTextFileReportsFullDisk()
    {
        // A 64 KiB tmpfs stands in for a full disk; mounting needs root.
        QTemporaryDir dir;
        const QString mnt = dir.path() + "/small";
        QVERIFY(QDir().mkdir(mnt));
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt}) != 0)
            QSKIP("cannot mount a small tmpfs here");
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mnt}); });
        writeFile(mnt + "/keep.txt", "old");
        QVERIFY(!fh.writeTextFile(mnt + "/keep.txt", QString(256 * 1024, QLatin1Char('x'))));
        QCOMPARE(readFile(mnt + "/keep.txt"), QByteArray("old"));
    }

    void copyFile()
    {
        QTemporaryDir dir;
        const QString a = dir.path() + "/a.bin", b = dir.path() + "/b.bin";
        writeFile(a, "source");
        writeFile(b, "old destination");
        QVERIFY(fh.copyFile(a, b));
        QCOMPARE(readFile(b), QByteArray("source"));

        // Onto itself: the file must survive with its contents.
        QVERIFY(fh.copyFile(a, "file://" + a));
        QCOMPARE(readFile(a), QByteArray("source"));

        // From a missing source: false, and the destination is kept.
        QVERIFY(!fh.copyFile(dir.path() + "/missing", b));
        QCOMPARE(readFile(b), QByteArray("source"));

        // Into a missing folder: false.
        QVERIFY(!fh.copyFile(a, dir.path() + "/none/c.bin"));
    }

    void removeDirKeepsWhatLinksPointAt()
    {
        QTemporaryDir outside, dir;
        writeFile(outside.path() + "/precious.wav", "take");
        const QString victim = dir.path() + "/project";
        QVERIFY(QDir().mkpath(victim + "/nested"));
        writeFile(victim + "/nested/file", "x");
        QVERIFY(QFile::link(outside.path(), victim + "/linkdir"));
        QVERIFY(QFile::link(outside.path() + "/precious.wav", victim + "/nested/linkfile"));

        QVERIFY(fh.removeDir(victim));
        QVERIFY(!QFileInfo::exists(victim));
        QCOMPARE(readFile(outside.path() + "/precious.wav"), QByteArray("take"));

        // The folder itself named through a link: the link goes, the target stays.
        QVERIFY(QFile::link(outside.path(), dir.path() + "/alias"));
        QVERIFY(fh.removeDir(dir.path() + "/alias"));
        QVERIFY(QFileInfo::exists(outside.path() + "/precious.wav"));

        QVERIFY(fh.removeDir(dir.path() + "/never-existed"));
        // A remote-host URL converts to nothing and removes nothing.
        QVERIFY(!fh.removeDir("file://host/" + dir.path()));
    }

    void renameDir_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("ok");
        QTest::newRow("bare name") << "Episodio 2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("separator") << "../escape" << false;
        QTest::newRow("absolute") << "/tmp/elsewhere" << false;
    }
    void renameDir()
    {
        QFETCH(QString, newName);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString old = dir.path() + "/Episodio 1";
        QVERIFY(QDir().mkdir(old));
        QCOMPARE(fh.renameDir(old, newName), ok);
        QCOMPARE(QFileInfo::exists(old), !ok);
        if (ok)
            QVERIFY(QFileInfo(dir.path() + "/" + newName).isDir());
        QVERIFY(!fh.renameDir(dir.path() + "/missing", "x"));
    }
};

QTEST_GUILESS_MAIN(TestFileHelper)
#include "tst_filehelper.moc"
