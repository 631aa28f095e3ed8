/*
 * Runs one FileHelper against real files, folders, links and FIFOs, and checks both what its calls
 * return and what is left on disk. The fixtures are written and read back with plain QFile and
 * POSIX calls, so an error in the helper cannot hide itself by being used on both sides. Slots
 * ending in _data feed rows to the slot of the same name, which runs once per row. Where a refused
 * write is due to log a warning, the test announces the expected message before the call, because
 * Qt Test fails a test whose announced message never comes.
 */
#include "FileHelper.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The helper object lives as long as the whole run and is shared by all slots. Slots that touch
// the disk build their own QTemporaryDir, so no row or test depends on files left by another.
class TestFileHelper : public QObject
{
    Q_OBJECT
    FileHelper fh;

    // WriteOnly truncates, so a file already there is replaced, and the QFile closes on return, so
    // the bytes are in place before the caller goes on. A failed check in here is recorded but
    // returns only from this function; the calling test continues.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }
    // An unopenable file and an empty one both give an empty array. The callers therefore compare
    // with non-empty contents, which proves at once that the file exists and what it holds.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Uses lstat, so a link is judged by its own mode and not by that of its target. The mask
    // 07777 drops the file type and keeps the permission, set-id and sticky bits; -1 for a failed
    // call cannot equal a real mode.
    static int modeOf(const QString& path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

private slots:
    // Qt Test runs this before the other slots. From here on QStandardPaths answers with test
    // locations for the user's writable folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void urlToLocalFile_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("url with encoded space") << "file:///tmp/a%20b.wav" << "/tmp/a b.wav";
        QTest::newRow("upper-case scheme") << "FILE:///tmp/a%20b.wav" << "/tmp/a b.wav";
        QTest::newRow("surrounding spaces") << "  /tmp/x.wav \n" << "/tmp/x.wav";
        // Exactly one decoding pass: "%25" becomes "%" and the "25" after it stays, giving
        // "100%25.txt". A second pass would shorten it to "100%.txt", another file.
        QTest::newRow("plain path is decoded") << "/tmp/100%2525.txt" << "/tmp/100%25.txt";
        // A "%" that does not start two hex digits is part of the name.
        QTest::newRow("lone percent") << "/tmp/50%off.txt" << "/tmp/50%off.txt";
        QTest::newRow("percent and one hex digit") << "/tmp/a%4" << "/tmp/a%4";
        QTest::newRow("percent at the end") << "/tmp/100%" << "/tmp/100%";
        // Each escape is judged by itself: %41 is "A" and %42 is "B", while "%g" between them is
        // kept, so one stray percent does not switch off decoding for the rest of the path.
        QTest::newRow("decoded next to a lone one") << "/tmp/%41%g%42" << "/tmp/A%gB";
        QTest::newRow("localhost, lone percent") << "file://localhost/tmp/50%off" << "/tmp/50%off";
        QTest::newRow("url, lone percent") << "file:///tmp/50%off.txt" << "/tmp/50%off.txt";
        QTest::newRow("plain path passes") << "/tmp/plain.txt" << "/tmp/plain.txt";
        // "localhost" in a file URL means this machine, so the host is dropped and the path kept.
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

    // A dialog never starts in a missing folder: it would open in the working
    // folder, or take the folder's name for the file name.
    void dialogStartLocation_data()
    {
        QTest::addColumn<QString>("path"); // "$" is the test's home, "@" its temporary folder
        // When true, the last part of the path is a file name that need not exist; only the folder
        // before it has to. When false, the whole path must exist or be shortened.
        QTest::addColumn<bool>("forSave");
        QTest::addColumn<QString>("expected");
        QTest::newRow("open: existing folder") << "@/Pictures" << false << "@/Pictures";
        QTest::newRow("open: existing file") << "@/Pictures/a.png" << false << "@/Pictures/a.png";
        QTest::newRow("open: missing folder") << "@/Music" << false << "@";
        // The search climbs through several missing levels: still, deeper and gone are dropped in
        // turn until the temporary folder is reached.
        QTest::newRow("open: missing folders") << "@/gone/deeper/still" << false << "@";
        // The only existing folder above this path is "/", which does not count as a useful find;
        // the home folder is given instead.
        QTest::newRow("open: nothing above") << "/rv-no-such-root/Pictures" << false << "$";
        QTest::newRow("open: empty") << "" << false << "$";
        QTest::newRow("save: folder exists") << "@/Pictures/ep.mp3" << true << "@/Pictures/ep.mp3";
        QTest::newRow("save: missing folder") << "@/Music/ep.mp3" << true << "@/ep.mp3";
        QTest::newRow("save: nothing above") << "/rv-no-such-root/Music/ep.mp3" << true << "$/ep.mp3";
        // a.png exists but is a file, so it cannot hold ep.mp3. The search moves up to Pictures
        // and keeps the file name.
        QTest::newRow("save: a file in the way") << "@/Pictures/a.png/ep.mp3" << true << "@/Pictures/ep.mp3";
    }
    void dialogStartLocation()
    {
        QFETCH(QString, path);
        QFETCH(bool, forSave);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.path() + "/Pictures"));
        writeFile(tmp.path() + "/Pictures/a.png", "x");
        const QString home = tmp.path() + "/home";
        // Takes its argument by value, so replacing in place leaves the fetched column alone. The
        // home folder is never created: the fallback is expected to be returned as given.
        auto expand = [&](QString p) { return p.replace('@', tmp.path()).replace('$', home); };
        QCOMPARE(FileHelper::dialogStartLocation(expand(path), forSave, home), expand(expected));
    }

    void pathToUrl()
    {
        QCOMPARE(fh.pathToUrl(QString()), QString());
        // The space stays as it is instead of becoming "%20"; what matters is that
        // urlToLocalFile() turns the result back into the same path, as the next check shows.
        QCOMPARE(fh.pathToUrl("/tmp/a b.wav"), QStringLiteral("file:///tmp/a b.wav"));
        QCOMPARE(fh.urlToLocalFile(fh.pathToUrl("/tmp/a b.wav")), QStringLiteral("/tmp/a b.wav"));
    }

    void namesWithPercentSignsAgree()
    {
        QTemporaryDir dir;
        // In none of these names is the percent sign followed by two hex digits, so decoding must
        // leave them alone. A method that treated them differently from the others would miss the
        // file that the others see.
        for (const QString name : {"50%off.txt", "100%.txt", "a%zz b.txt"}) {
            const QString p = dir.path() + "/" + name;
            writeFile(p, "first");
            QVERIFY2(fh.listDir(dir.path()).contains(name), qPrintable(name));
            QVERIFY2(fh.exists(p), qPrintable(name));
            QCOMPARE(fh.readTextFile(p), QStringLiteral("first"));
            QVERIFY(fh.writeTextFile(p, "second"));
            // Read back without the helper, so the new text is known to be under the literal name
            // and not under a decoded one that the helper would also find.
            QCOMPARE(readFile(p), QByteArray("second"));
            QCOMPARE(fh.urlToLocalFile(fh.pathToUrl(p)), p);
            QCOMPARE(fh.readTextFile(fh.pathToUrl(p)), QStringLiteral("second"));
        }
        QCOMPARE(fh.listDir(dir.path()).size(), 3); // each write replaced its own file
    }

    void emptyPathListsNothing()
    {
        // The working folder has content, which an empty path must not reach.
        QTemporaryDir dir;
        // The file and the subfolder give each listing call something to return, "*.txt" included,
        // if it ever fell back to the working folder.
        writeFile(dir.path() + "/here.txt", "x");
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Runs even when a failing check leaves the test early. Being declared after the temporary
        // folder, it is destroyed first, so the process has left that folder before it is removed.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        // The two URLs name foreign hosts, which convert to an empty path; they must end up the
        // same way as the blank strings.
        for (const QString path : {"", "   ", "file://host/share", "file://elsewhere"}) {
            QVERIFY2(fh.listDir(path).isEmpty(), qPrintable(path));
            QVERIFY2(fh.listDirs(path).isEmpty(), qPrintable(path));
            QVERIFY2(fh.listFiles(path).isEmpty(), qPrintable(path));
            QVERIFY2(fh.listFiles(path, "*.txt").isEmpty(), qPrintable(path));
        }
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

        // b.json was created before a.json, so this also pins the sorting by name. Hidden entries
        // are left out, and listDir() gives files only: "sub" appears just in listDirs().
        QCOMPARE(fh.listDir(d), QStringList({"a.json", "b.json", "c.txt"}));
        QCOMPARE(fh.listDirs(d), QStringList({"sub"}));
        QCOMPARE(fh.listFiles(d, "*.json"), QStringList({"a.json", "b.json"}));
        QCOMPARE(fh.listFiles(QUrl::fromLocalFile(d).toString()), QStringList({"a.json", "b.json", "c.txt"}));
        QVERIFY(fh.listDir(d + "/missing").isEmpty());
        QVERIFY(fh.listDirs(d + "/missing").isEmpty());
        // fileExists() answers true for a folder too, so it cannot be used to tell a file from a
        // folder.
        QVERIFY(fh.exists(d + "/sub") && fh.fileExists(d + "/sub"));
        QVERIFY(fh.ensureDir(d + "/x/y/z"));
        QVERIFY(QFileInfo(d + "/x/y/z").isDir());
        QVERIFY(fh.lastModified(d + "/a.json") > 0);
        // Zero stands for "no such file", which is why the check on an existing file asks for more
        // than zero.
        QCOMPARE(fh.lastModified(d + "/missing"), 0);
        // The base name ends at the first dot, not the last: "show.final.morvproj" gives "show",
        // not "show.final".
        QCOMPARE(fh.baseName("/p/show.final.morvproj"), QStringLiteral("show"));
        QCOMPARE(fh.fileName("/p/show.final.morvproj"), QStringLiteral("show.final.morvproj"));
    }

    void textFiles()
    {
        QTemporaryDir dir;
        const QString p = dir.path() + "/notes.txt";
        QVERIFY(fh.writeTextFile(p, QStringLiteral("añadido ✓")));
        QCOMPARE(fh.readTextFile(p), QStringLiteral("añadido ✓"));
        // A missing file reads as an empty string, so a caller cannot tell it from an empty file
        // by the result alone.
        QCOMPARE(fh.readTextFile(dir.path() + "/missing"), QString());
        // A folder that does not exist cannot be written into: false, not a fake success.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot create"));
        QVERIFY(!fh.writeTextFile(dir.path() + "/no/such/folder/x.txt", "x"));
    }

    // A file the user chose through a link (a chapters file in a synced
    // folder): the link stays and names the new contents. The program's own
    // files never follow one.
    void chosenFilesFollowLinks()
    {
        QTemporaryDir dir, outside;
        const QString real = outside.path() + "/chapters.json", link = dir.path() + "/chapters.json";
        writeFile(real, "old");
        QVERIFY(QFile::link(real, link));
        QVERIFY(fh.writeChosenTextFile("file://" + link, QStringLiteral("{\"version\": \"1.2.0\"}")));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(real), QByteArray("{\"version\": \"1.2.0\"}"));
        // Hidden entries are listed as well, so a temporary file forgotten beside the link would
        // show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"chapters.json"});

        // The same link written through writeTextFile() becomes a regular file of its own, and the
        // target keeps the contents from the earlier write.
        QVERIFY(fh.writeTextFile(link, "own"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(real), QByteArray("{\"version\": \"1.2.0\"}"));

        // A FIFO the user picked is refused, and left a FIFO.
        const QString fifo = dir.path() + "/fifo.json";
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] .*a FIFO"));
        QVERIFY(!fh.writeChosenTextFile(fifo, "x"));
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    }

    void readTextFileReadsRegularFilesOnly()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/real.txt", "real");
        QVERIFY(QFile::link(dir.path() + "/real.txt", dir.path() + "/link.txt"));
        QCOMPARE(fh.readTextFile(dir.path() + "/link.txt"), QStringLiteral("real"));
        QCOMPARE(fh.readTextFile(dir.path()), QString());

        // A FIFO: opening it to read would wait for a writer. A writer that
        // comes along shows up as text read from it.
        const QByteArray fifo = QFile::encodeName(dir.path() + "/fifo");
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // Writing to a pipe whose reader has just closed raises SIGPIPE, which would end the test
        // program; ignored, the write merely fails. The setting lasts for the rest of the process.
        std::signal(SIGPIPE, SIG_IGN);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            // At most 200 tries with 10 ms between them, about two seconds, so the thread ends
            // even if nobody opens the FIFO.
            for (int i = 0; i < 200 && !stop; ++i) {
                // With O_NONBLOCK, opening for writing fails while no reader has the FIFO open,
                // instead of waiting. A valid descriptor therefore means that someone opened it
                // for reading.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, "fifo", 4);
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const QString got = fh.readTextFile(QString::fromLocal8Bit(fifo));
        // The flag cuts the polling short, and the join must come before the return because the
        // thread refers to local variables of this test.
        stop = true;
        writer.join();
        QCOMPARE(got, QString());
    }

    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<int>("size");
        // A small text fails only on a disk that is already full, so those rows fill it first; 256
        // KiB is meant to run out of room by itself, partway through the write.
        QTest::addColumn<bool>("fillFirst");
        QTest::newRow("text, small, full disk") << false << 20 << true;
        QTest::newRow("text, larger than the disk") << false << 256 * 1024 << false;
        QTest::newRow("copy, small, full disk") << true << 20 << true;
        QTest::newRow("copy, larger than the disk") << true << 256 * 1024 << false;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(bool, copy);
        QFETCH(int, size);
        QFETCH(bool, fillFirst);
        QTemporaryDir dir;
        SmallTmpfs disk(dir.path() + "/small");
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString keep = disk.path() + "/keep.txt";
        // Must be written before the disk is filled. The source of the copy lies outside the small
        // disk, so only the destination runs short of space.
        writeFile(keep, "old");
        const QString source = dir.path() + "/source.txt";
        writeFile(source, QByteArray(size, 'x'));
        if (fillFirst)
            QVERIFY(disk.fill());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot write"));
        if (copy)
            QVERIFY(!fh.copyFile(source, keep));
        else
            QVERIFY(!fh.writeTextFile(keep, QString(size, QLatin1Char('x'))));
        QCOMPARE(readFile(keep), QByteArray("old"));
        // The listing shows that the failed attempt left no partial file behind, next to the old
        // one that was kept.
        QCOMPARE(disk.entries(), fillFirst ? QStringList({"filler", "keep.txt"}) : QStringList({"keep.txt"}));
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
        // Opening the destination for writing before reading the source would have emptied this
        // file, as both are the same one.
        QCOMPARE(readFile(a), QByteArray("source"));

        // From a missing source: false, and the destination is kept.
        QVERIFY(!fh.copyFile(dir.path() + "/missing", b));
        // "source" is what the first copy put here, so a failed copy must neither empty nor remove
        // the destination.
        QCOMPARE(readFile(b), QByteArray("source"));

        // Into a missing folder: false.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot create"));
        QVERIFY(!fh.copyFile(a, dir.path() + "/none/c.bin"));
    }

    void copyFileReplacesALinkAndKeepsPermissions()
    {
        QTemporaryDir dir, outside;
        const QString src = dir.path() + "/tool.sh", dst = dir.path() + "/link.sh";
        const QString precious = outside.path() + "/precious.txt";
        writeFile(src, "#!/bin/sh\n");
        // 0750 is unlike the modes new files usually get, so finding it on the copy shows that it
        // was taken from the source.
        QVERIFY(::chmod(QFile::encodeName(src).constData(), 0750) == 0);
        writeFile(precious, "precious");
        QVERIFY(QFile::link(precious, dst));

        QVERIFY(fh.copyFile(src, dst));
        QVERIFY(!QFileInfo(dst).isSymLink());
        QCOMPARE(readFile(dst), QByteArray("#!/bin/sh\n"));
        QCOMPARE(readFile(precious), QByteArray("precious"));
        QCOMPARE(modeOf(dst), 0750);

        // A read-only source over an existing file: the copy is read-only too.
        QVERIFY(::chmod(QFile::encodeName(src).constData(), 0444) == 0);
        QVERIFY(fh.copyFile(src, dst));
        // The destination had 0750 from the copy before, so this also shows that the source's mode
        // wins over that of the file being replaced.
        QCOMPARE(modeOf(dst), 0444);

        // A link to the source itself is replaced by a copy; the source stays.
        const QString self = dir.path() + "/self.sh";
        // Followed through the link, both paths are the same file. A comparison that resolves
        // links would take this for a copy onto itself and leave the link in place.
        QVERIFY(QFile::link(src, self));
        QVERIFY(fh.copyFile(src, self));
        QVERIFY(!QFileInfo(self).isSymLink());
        QCOMPARE(readFile(self), QByteArray("#!/bin/sh\n"));
        QCOMPARE(readFile(src), QByteArray("#!/bin/sh\n"));
    }

    void removeDirKeepsWhatLinksPointAt()
    {
        QTemporaryDir outside, dir;
        writeFile(outside.path() + "/precious.wav", "take");
        const QString victim = dir.path() + "/project";
        QVERIFY(QDir().mkpath(victim + "/nested"));
        writeFile(victim + "/nested/file", "x");
        // Descending into this link would delete precious.wav outside the tree, so links have to
        // be removed as entries and not entered.
        QVERIFY(QFile::link(outside.path(), victim + "/linkdir"));
        QVERIFY(QFile::link(outside.path() + "/precious.wav", victim + "/nested/linkfile"));

        QVERIFY(fh.removeDir(victim));
        QVERIFY(!QFileInfo::exists(victim));
        QCOMPARE(readFile(outside.path() + "/precious.wav"), QByteArray("take"));

        // The folder itself named through a link: the link goes, the target stays.
        QVERIFY(QFile::link(outside.path(), dir.path() + "/alias"));
        QVERIFY(fh.removeDir(dir.path() + "/alias"));
        QVERIFY(QFileInfo::exists(outside.path() + "/precious.wav"));

        // A folder that is already gone counts as success, since the wanted state is reached.
        QVERIFY(fh.removeDir(dir.path() + "/never-existed"));
        // A remote-host URL converts to nothing and removes nothing.
        QVERIFY(!fh.removeDir("file://host/" + dir.path()));
    }

    void renameDir_data()
    {
        QTest::addColumn<QString>("given"); // %1: the folder's path
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("ok");
        QTest::newRow("bare name") << "%1" << "Episodio 2" << true;
        // A path ending in a slash has an empty last part, so the slashes have to go before the
        // parent folder and the old name are split.
        QTest::newRow("trailing slash") << "%1/" << "Episodio 2" << true;
        QTest::newRow("two trailing slashes") << "%1//" << "Episodio 2" << true;
        QTest::newRow("file URL with trailing slash") << "file://%1/" << "Episodio 2" << true;
        // This path means the parent of the folder, here the test's temporary folder; the isDir()
        // check in the test confirms that it was not moved.
        QTest::newRow("folder then \"..\"") << "%1/.." << "Episodio 2" << false;
        QTest::newRow("empty") << "%1" << "" << false;
        QTest::newRow("dot") << "%1" << "." << false;
        QTest::newRow("dotdot") << "%1" << ".." << false;
        // The new name must be a single path component, otherwise a rename could move the folder
        // somewhere else.
        QTest::newRow("separator") << "%1" << "../escape" << false;
        QTest::newRow("absolute") << "%1" << "/tmp/elsewhere" << false;
    }
    void renameDir()
    {
        QFETCH(QString, given);
        QFETCH(QString, newName);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString old = dir.path() + "/Episodio 1";
        QVERIFY(QDir().mkdir(old));
        QCOMPARE(fh.renameDir(given.arg(old), newName), ok);
        QVERIFY(QFileInfo(dir.path()).isDir());
        // One check for both outcomes: after a rename the old name is gone, after a refusal it is
        // still there.
        QCOMPARE(QFileInfo::exists(old), !ok);
        if (ok)
            QVERIFY(QFileInfo(dir.path() + "/" + newName).isDir());
        QVERIFY(!fh.renameDir(dir.path() + "/missing", "x"));
    }

    // A cover is taken by what the file holds, not by its name.
    void coverError_data()
    {
        QTest::addColumn<QString>("name");
        // With a name ending in "/": a folder; "-": nothing there; "fifo": a
        // FIFO, which is never opened (an open would wait for a writer).
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");    // "" = taken
        // The length is passed because the data contains zero bytes; without it the array would
        // end at the first one.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // The first eight bytes are the same as in the webp row, so a check of "RIFF" alone would
        // take a sound file for a cover; the "WAVE" or "WEBP" after them decides.
        const QByteArray riffWav("RIFF\x24\0\0\0WAVEfmt ", 16);
        const QString notImage = QStringLiteral("«%1» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.");
        const QString unreadable = QStringLiteral("No se puede leer «%1»: la portada sigue como estaba.");
        QTest::newRow("png") << "a.png" << png << "";
        QTest::newRow("png named as a jpeg") << "a.jpg" << png << "";
        QTest::newRow("png without a suffix") << "portada" << png << "";
        QTest::newRow("jpeg") << "b.JPEG" << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) << "";
        QTest::newRow("webp") << "c.webp" << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << "";
        QTest::newRow("wav") << "voz.wav" << riffWav << notImage.arg("voz.wav");
        QTest::newRow("wav named as a png") << "voz.png" << riffWav << notImage.arg("voz.png");
        QTest::newRow("gif") << "d.gif" << QByteArray("GIF89a\x01\0\x01\0", 10) << notImage.arg("d.gif");
        QTest::newRow("text") << "notas.txt" << QByteArray("hola") << notImage.arg("notas.txt");
        // An empty file can be read, so it is reported as not being an image, unlike the missing
        // one.
        QTest::newRow("empty file") << "vacia.png" << QByteArray() << notImage.arg("vacia.png");
        QTest::newRow("missing") << "none.png" << QByteArray("-") << unreadable.arg("none.png");
        // The message names the folder without its trailing slash.
        QTest::newRow("folder") << "Pictures/" << QByteArray() << unreadable.arg("Pictures");
        QTest::newRow("fifo") << "tubo.png" << QByteArray("fifo") << unreadable.arg("tubo.png");
    }
    void coverError()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.path() + "/" + name;
        if (name.endsWith('/'))
            QVERIFY(QDir().mkdir(path));
        else if (bytes == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (bytes != "-")
            writeFile(path, bytes);
        QCOMPARE(fh.coverError(path), error);
        // The same file given as a URL must produce the same text, with the plain name in it.
        QCOMPARE(fh.coverError(QUrl::fromLocalFile(path).toString()), error);
    }

    void coverErrorOfAFileNotToBeRead()
    {
        // Root passes the permission check, so the file below would be readable and the case could
        // not arise.
        if (::geteuid() == 0)
            QSKIP("root reads a file whatever its permissions");
        QTemporaryDir dir;
        const QString locked = dir.path() + "/locked.png";
        // The contents start like the accepted PNG rows, so an error can only come from the
        // missing read permission.
        writeFile(locked, QByteArray("\x89PNG\r\n\x1a\n", 8));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QCOMPARE(fh.coverError(locked), QStringLiteral("No se puede leer «locked.png»: la portada sigue como estaba."));
    }
};

// Builds a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestFileHelper)
#include "tst_filehelper.moc"
