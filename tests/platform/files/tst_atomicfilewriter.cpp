/*
 * Checks that AtomicFileWriter shows new contents under the target's name only after commit(), and
 * that a refusal, a cancel or a full disk leaves the old entry as it was. Most tests build their
 * own temporary folder, run open, write and commit or the one-call writeAll(), then list the
 * folder with hidden entries included, so a forgotten temporary shows up as an extra name.
 * Expected warnings are announced before the call that causes them. Rows that need a special entry
 * or a mounted disk are skipped where those cannot be made.
 */
#include "AtomicFileWriter.h"
#include "SmallTmpfs.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Letters that depend on their position, so lost, doubled or swapped pieces show up in a
// comparison. i * 7 alone would repeat every 26 bytes; i / 253 shifts the sequence now and then.
// Byte 0 is 'a', byte 1 is 'h', and byte 253 is (1771 + 1) % 26 = 4, an 'e' where the plain
// sequence would have a 'd'.
QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + i / 253) % 26);
    return b;
}

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty file, which
// is a valid result in one row.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes in place with plain QFile, so the old contents a test starts from do not depend on the
// class under test.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Looks at the entry itself and does not follow a link. The mask keeps the permission, set-id and
// sticky bits; -1 means there is no entry.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The folder holding `path` as the kernel resolves it (a textual clean-up
// would take ".." after a linked folder the wrong way).
QString realFolderOf(const QString& path)
{
    // Only the folder part is resolved, so the file itself need not exist. The result is empty
    // when the folder cannot be resolved.
    const QByteArray folder = QFile::encodeName(path.left(path.lastIndexOf('/')));
    char resolved[PATH_MAX];
    return ::realpath(folder.constData(), resolved) ? QFile::decodeName(resolved) : QString();
}

QStringList allEntries(const QString& dir)
{
    // Hidden is needed to see temporaries, whose names begin with a dot, and System to see FIFOs,
    // sockets, devices and links that lead nowhere. Sorting by name lets callers compare with a
    // fixed list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Streams `bytes` in pieces of the given sizes, cycling through them.
bool stream(AtomicFileWriter& w, const QByteArray& bytes, const QList<qint64>& pieces)
{
    qint64 done = 0;
    // Empty contents cause no write at all, so that row goes from open straight to commit. The
    // sizes have to be above zero, or the loop would not advance.
    for (int i = 0; done < bytes.size(); ++i) {
        // The last piece is cut to what is left.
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
        // 3145733 bytes go out as 44, 1048576, 44, 1048576, 44 and a last piece of 1048449, so
        // small writes keep landing between big ones.
        QTest::newRow("header then big blocks") << qint64(3 << 20) + 5 << QList<qint64>{44, 1 << 20} << true;
        QTest::newRow("many small pieces") << qint64(300000) << QList<qint64>{7, 4093, 1} << false;
        // 65535 and then 2 bytes step over the 65536 byte gathering size in the middle of a piece.
        QTest::newRow("small and big mixed") << qint64(700001) << QList<qint64>{65535, 2, 200000} << true;
    }
    void writesWholeContents()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, pieces);
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.bin");
        // Longer than the 11 byte row, so a tail of old text would show if the file were
        // overwritten without being cut.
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
        // The target is the only entry left, so the temporary is gone too.
        QCOMPARE(allEntries(dir.path()), QStringList{"out.bin"});
    }

    void writeAllReportsItsError()
    {
        QTemporaryDir dir;
        // Starts out filled, to show that a success clears the caller's text.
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
        // The umask belongs to the whole process, so it is set back before the comparisons below,
        // which return from the test when they fail.
        const mode_t old = ::umask(027);
        const QString fresh = dir.filePath("fresh"), kept = dir.filePath("kept"), chosen = dir.filePath("chosen");
        QVERIFY(AtomicFileWriter::writeAll(fresh, "x"));
        writeFile(kept, "old");
        // 0604 was picked to differ from what the umask allows: masked with 027 it would become
        // 0600, so finding 0604 later proves the bits were carried over.
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0604) == 0);
        QVERIFY(AtomicFileWriter::writeAll(kept, "new"));
        ::umask(old);
        QCOMPARE(modeOf(fresh), 0640); // 0666 under the umask, as any new file
        QCOMPARE(modeOf(kept), 0604);  // a replaced file keeps its bits

        writeFile(chosen, "old");
        AtomicFileWriter w;
        QVERIFY(w.open(chosen));
        QVERIFY(w.write("#!/bin/sh\n"));
        // Chosen bits win over those of the replaced file. They add up to 0500 + 0040 + 0004 =
        // 0544, without owner write, so the commit has to work for a read-only result as well.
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
            // 200000 bytes are more than the gathering size, while the 10 bytes in the second
            // block are less, so giving up is tried both with large and with small contents.
            QVERIFY(w.write(pattern(200000)));
            w.cancel();
            // After cancel() the writer stays closed: neither a write nor a commit may succeed
            // until it is opened again.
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

    // Destinations the user names: the link stays and shows the new
    // contents, written beside the file it leads to.
    void followsALinkToTheFileItNames_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("absolute link") << "absolute";
        QTest::newRow("relative link") << "relative";
        QTest::newRow("chain of two links") << "chain";
        QTest::newRow("link to a file not there yet") << "dangling";
        QTest::newRow("link through a linked folder") << "folder";
    }
    void followsALinkToTheFileItNames()
    {
        QFETCH(QString, how);
        QTemporaryDir dir, outside;
        // The target sits one folder down, so that a ".." in a link leads somewhere that matters.
        QVERIFY(QDir(outside.path()).mkdir("deep"));
        const QString target = outside.filePath("deep/precious.txt"), link = dir.filePath("link.txt");
        if (how != "dangling") {
            writeFile(target, "old precious contents");
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0604) == 0);
        }
        QByteArray linkText = QFile::encodeName(target);
        // Relative to the folder the link is in, since that is where the kernel starts when it
        // reads the link.
        if (how == "relative")
            linkText = QFile::encodeName(QDir(dir.path()).relativeFilePath(target));
        if (how == "chain") {
            // link.txt leads to hop, and hop to deep/precious.txt. The second text is relative to
            // the folder of hop, not to that of link.txt, so each step has to be resolved from
            // where its own link is.
            QVERIFY(::symlink("deep/precious.txt", QFile::encodeName(outside.filePath("hop")).constData()) == 0);
            linkText = QFile::encodeName(outside.filePath("hop"));
        }
        if (how == "folder") {
            // "../deep/precious.txt" from inside the linked folder: the kernel
            // takes ".." from where the folder really is.
            QVERIFY(QDir(outside.path()).mkdir("side"));
            QVERIFY(QFile::link(outside.filePath("side"), dir.filePath("sidelink")));
            // Followed properly, sidelink/in leads to side/in and from there up to
            // deep/precious.txt in the outside folder. Treating the path as text would drop
            // "sidelink" against ".." and look for deep/precious.txt beside the user's link, where
            // there is none.
            QVERIFY(::symlink("../deep/precious.txt", QFile::encodeName(outside.filePath("side/in")).constData()) == 0);
            linkText = "sidelink/in";
        }
        QVERIFY(::symlink(linkText.constData(), QFile::encodeName(link).constData()) == 0);
        // Taken once all links exist, so the comparison at the end shows only what the writer
        // changed.
        const QStringList before = allEntries(dir.path());

        AtomicFileWriter w;
        QVERIFY2(w.open(link, AtomicFileWriter::LinkMode::Follow), qPrintable(w.errorString()));
        // The temporary goes beside the file replaced, not beside the link.
        QCOMPARE(realFolderOf(w.replacedPath()), QFileInfo(outside.filePath("deep")).canonicalFilePath());
        QVERIFY(w.write("new"));
        QVERIFY2(w.commit(), qPrintable(w.errorString()));

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link), QByteArray("new"));
        QCOMPARE(readFile(target), QByteArray("new"));
        // A dangling link has no old file whose bits could be kept, so that row compares the mode
        // with itself.
        QCOMPARE(modeOf(target), how == "dangling" ? modeOf(target) : 0604);
        QCOMPARE(allEntries(dir.path()), before);
        QCOMPARE(allEntries(outside.filePath("deep")), QStringList{"precious.txt"});
    }

    void linksThatLoopAreRefused()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a"), b = dir.filePath("b");
        // The first argument is what the link leads to: a leads to b, and b back to a.
        QVERIFY(QFile::link(b, a));
        QVERIFY(QFile::link(a, b));
        QString error;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot follow the links of .*/a"));
        // Only Follow has to find the end of the chain, and here there is none, so the call must
        // give up with an error and leave both links in place.
        QVERIFY(!AtomicFileWriter::writeAll(a, "x", &error, AtomicFileWriter::LinkMode::Follow));
        QVERIFY2(error.contains("/a"), qPrintable(error));
        QCOMPARE(allEntries(dir.path()), (QStringList{"a", "b"}));
    }

    // Only a regular file is ever replaced: whatever else sits at the target,
    // or at the end of the link the user named, stays, and no temporary is
    // left beside it.
    void refusesWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("throughLink");
        // Three rows for each kind: named directly in either mode, and reached through a link in
        // Follow mode. Replace mode with a link is a different case, as the link itself is
        // replaced there; replacesALinkNeverWritesThroughIt() covers it.
        for (const char* kind : {"fifo", "socket", "device"}) {
            QTest::addRow("%s", kind) << kind << false << false;
            QTest::addRow("%s, user destination", kind) << kind << true << false;
            QTest::addRow("link to a %s, user destination", kind) << kind << true << true;
        }
    }
    void refusesWhatIsNotAFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, follow);
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const QString special = dir.filePath("special");
        if (!SpecialFiles::make(kind, special))
            QSKIP("cannot make that kind of entry here");
        QString target = special;
        if (throughLink) {
            target = dir.filePath("link");
            // A relative text, resolved in the folder of the link, which is also that of the
            // special entry.
            QVERIFY(QFile::link("special", target));
        }
        const QStringList before = allEntries(dir.path());
        QString error;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] .*not a regular file"));
        QVERIFY(!AtomicFileWriter::writeAll(target, "x", &error,
                                            follow ? AtomicFileWriter::LinkMode::Follow
                                                   : AtomicFileWriter::LinkMode::Replace));
        // The message has to hold the path the caller gave, so for a link it names the link and
        // not just the entry behind it.
        QVERIFY2(error.contains(target) && error.contains("not a regular file"), qPrintable(error));
        // The type is read without following links, so an entry swapped for a regular file would
        // be noticed, and so would a replaced link below.
        QCOMPARE(SpecialFiles::typeOf(special), SpecialFiles::typeOfKind(kind));
        if (throughLink)
            QCOMPARE(SpecialFiles::typeOf(target), mode_t(S_IFLNK));
        QCOMPARE(allEntries(dir.path()), before);
    }

    // The system's own device, straight and through a link: refused at
    // open(), before any temporary exists. Never committed here, so even a
    // writer that failed this test could not replace it.
    void neverOpensOverTheSystemNullDevice()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("null-link");
        QVERIFY(QFile::link("/dev/null", link));
        // The link is tried only in Follow mode, since Replace mode would not look at the device
        // behind it.
        for (const auto& [path, links] : {std::pair{QStringLiteral("/dev/null"), AtomicFileWriter::LinkMode::Replace},
                                          std::pair{QStringLiteral("/dev/null"), AtomicFileWriter::LinkMode::Follow},
                                          std::pair{link, AtomicFileWriter::LinkMode::Follow}}) {
            AtomicFileWriter w;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] .*a character device"));
            const bool opened = w.open(path, links);
            // Cancelled before the check, so nothing stays open or half written when the check
            // fails and returns.
            w.cancel();
            QVERIFY2(!opened, qPrintable(path));
            QVERIFY(w.errorString().contains("a character device"));
        }
        QCOMPARE(SpecialFiles::typeOf("/dev/null"), mode_t(S_IFCHR));
        QCOMPARE(allEntries(dir.path()), QStringList{"null-link"});
    }

    // Temporaries are named in bytes: a 255-byte name of three-byte
    // characters is a legal target, and the hidden name beside it must be one
    // too, ending on a whole character.
    void temporaryNamesFitInAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("ending");
        // 85 characters of 3 bytes each make 255, so nothing can be added to the name without
        // cutting it first.
        QTest::newRow("255 bytes of 日") << QString(85, QChar(0x65e5)) << QByteArray(".tmp");
        QTest::newRow("244 bytes, export part") << QString(80, QChar(0x65e5)) + ".mp3" << QByteArray(".part.mp3");
        // The 252 x's are replaced four at a time, which leaves 63 characters of 4 bytes each.
        // Here a cut has to fall on a multiple of four bytes of the name, not three.
        QTest::newRow("four-byte characters") << QString::fromUtf8(QByteArray(63 * 4, 'x')).replace("xxxx", "\U0001F399")
                                              << QByteArray(".tmp");
        QTest::newRow("short") << "a.txt" << QByteArray(".tmp");
        // 300 bytes cannot fit in a name of 255, so this row only asks for a legal name; the check
        // of the ending is left out for it below.
        QTest::newRow("ending longer than a name") << "b" << QByteArray(300, 'e');
    }
    void temporaryNamesFitInAName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, ending);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray temp = AtomicFileWriter::temporaryNameBeside(folder + '/' + name.toUtf8(), ending);
        QVERIFY(temp.startsWith(folder + "/."));
        // Skips the folder and its slash, so the leaf starts with the dot and its size is that of
        // the whole name.
        const QByteArray leaf = temp.mid(folder.size() + 1);
        QVERIFY2(leaf.size() <= 255, qPrintable(QString::number(leaf.size())));
        // A character cut in half decodes to a replacement character, which encodes to other
        // bytes, so the round trip fails on it.
        QCOMPARE(QString::fromUtf8(leaf).toUtf8(), leaf); // whole characters only
        if (ending.size() < 100)
            QVERIFY(leaf.endsWith(ending));
    }
    void writesToTheLongestNames()
    {
        QTemporaryDir dir;
        const QString name = QString(85, QChar(0x65e5));
        QCOMPARE(name.toUtf8().size(), 255);
        const QString path = dir.filePath(name);
        QVERIFY2(AtomicFileWriter::writeAll(path, "first"), "new file");
        QString error;
        // The first call creates the file and this one replaces it, so the long name goes through
        // both cases and both link modes.
        QVERIFY2(AtomicFileWriter::writeAll(path, "second", &error, AtomicFileWriter::LinkMode::Follow),
                 qPrintable(error));
        QCOMPARE(readFile(path), QByteArray("second"));
        QCOMPARE(allEntries(dir.path()), QStringList{name});
    }

    void replacesALinkNeverWritesThroughIt()
    {
        QTemporaryDir dir, outside;
        const QString target = outside.filePath("precious.txt"), link = dir.filePath("link.txt");
        writeFile(target, "precious");
        QVERIFY(QFile::link(target, link));
        // No mode is given, and the checks below pin down the default: the link becomes a regular
        // file and its old target keeps its contents.
        QVERIFY(AtomicFileWriter::writeAll(link, "new"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link), QByteArray("new"));
        QCOMPARE(readFile(target), QByteArray("precious"));

        // Never followed, so what it leads to does not matter: a link to a
        // FIFO is replaced like any other, the FIFO left alone.
        const QString fifo = outside.filePath("fifo"), fifoLink = dir.filePath("fifo-link");
        QVERIFY(SpecialFiles::makeFifo(fifo));
        QVERIFY(QFile::link(fifo, fifoLink));
        QVERIFY(AtomicFileWriter::writeAll(fifoLink, "new"));
        QCOMPARE(SpecialFiles::typeOf(fifoLink), mode_t(S_IFREG));
        QCOMPARE(SpecialFiles::typeOf(fifo), mode_t(S_IFIFO));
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
        // An empty name has to be passed on as it is, because filePath("") would give the folder
        // and test another row's case.
        const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
        AtomicFileWriter w;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] "));
        QVERIFY(!w.open(path));
        QVERIFY(!w.errorString().isEmpty());
        // After a failed open, write and commit have to fail too, so a caller that overlooks the
        // first result still cannot change anything.
        QVERIFY(!w.write("x"));
        QVERIFY(!w.commit());
        // Only the folder made above is there: the missing folders of the second row were not
        // created on the way.
        QCOMPARE(allEntries(dir.path()), QStringList{"sub"});
        QVERIFY(allEntries(dir.filePath("sub")).isEmpty());
    }

    void fullDiskLeavesTheOldFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fillFirst");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("throughLink"); // a user's link from elsewhere onto the full disk
        // Small contents fit the gathering buffer: only the flush at commit
        // meets the full disk.
        QTest::newRow("small, full disk") << qint64(12) << true << false << false;
        QTest::newRow("small, full disk, streamed") << qint64(12) << true << true << false;
        // This disk is not filled first; the 256 KiB alone are more than it holds, so the space
        // runs out during the writing.
        QTest::newRow("larger than the disk") << qint64(256 * 1024) << false << false << false;
        QTest::newRow("large, full disk, streamed") << qint64(256 * 1024) << true << true << false;
        QTest::newRow("small, full disk, through a link") << qint64(12) << true << false << true;
        QTest::newRow("larger than the disk, through a link") << qint64(256 * 1024) << false << true << true;
    }
    void fullDiskLeavesTheOldFile()
    {
        QFETCH(qint64, size);
        QFETCH(bool, fillFirst);
        QFETCH(bool, streamed);
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        // Declared after the folder it is mounted in, so it is destroyed before that folder is
        // removed.
        SmallTmpfs disk(dir.filePath("small"));
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString kept = disk.path() + "/keep.txt";
        // Written before the disk is filled, as there would be no room for it afterwards.
        writeFile(kept, "old");
        const QString path = throughLink ? dir.filePath("keep.txt") : kept;
        const AtomicFileWriter::LinkMode links =
            throughLink ? AtomicFileWriter::LinkMode::Follow : AtomicFileWriter::LinkMode::Replace;
        // The link is outside the small disk and the file it leads to is on it. A temporary
        // written beside the link would find room enough, so the expected failure also shows that
        // it goes beside the file.
        if (throughLink)
            QVERIFY(QFile::link(kept, path));
        if (fillFirst)
            QVERIFY(disk.fill());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot write .*keep.txt"));
        const QByteArray bytes = pattern(size);
        bool ok = false;
        QString error;
        if (streamed) {
            AtomicFileWriter w;
            QVERIFY(w.open(path, links));
            ok = stream(w, bytes, {5, 3000});
            // commit() comes first in the expression so that it runs even when a write has failed,
            // and ok then keeps the earlier failure from being forgotten. With 12 bytes it is
            // commit() that meets the full disk.
            ok = w.commit() && ok;
            error = w.errorString();
        } else {
            ok = AtomicFileWriter::writeAll(path, bytes, &error, links);
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains("keep.txt"), qPrintable(error));
        QCOMPARE(readFile(kept), QByteArray("old"));
        if (throughLink)
            QVERIFY(QFileInfo(path).isSymLink());
        // What fill() wrote sorts before keep.txt, hence the prepend. Any other name in the list
        // would be a temporary left on the disk.
        QStringList expected{"keep.txt"};
        if (fillFirst)
            expected.prepend("filler");
        QCOMPARE(disk.entries(), expected);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFileWriter)
#include "tst_atomicfilewriter.moc"
