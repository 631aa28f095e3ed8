// The library's file operations on a real folder: names that would leave the
// library, removals that must not reach through links, renames that must not
// replace anything, and cover changes that must not lose the cover.
#include "LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates missing parent folders first, so a test can name a deep path in one call. A failed open
// is recorded as a test failure, but QVERIFY returns from this helper alone.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that is missing or cannot be opened gives an empty array. Comparing with non-empty bytes
// therefore also proves that the file is still there.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test that touches the disk makes its own QTemporaryDir, so the tests share no files, just
// this one LibraryFiles object.
class TestLibraryFiles : public QObject
{
    Q_OBJECT
    LibraryFiles files;

private slots:
    void nameError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "Episodio 1" << true;
        QTest::newRow("punctuation") << "Ciencia: ¿por qué? <sí>" << true;
        QTest::newRow("spaces around") << "  Charla  " << true;
        QTest::newRow("dots inside") << "v1.2 final" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("up and out") << "../fuera" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("hidden") << ".oculto" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("newline") << "a\nb" << false;
        // The explicit length of 3 carries the NUL into the string. Without it the text would end
        // at the NUL and become the single letter a.
        QTest::newRow("nul") << QString::fromUtf8("a\0b", 3) << false;
        QTest::newRow("delete") << "a\x7f" << false;
        QTest::newRow("too long") << QString(201, QLatin1Char('x')) << false;
    }
    void nameError()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        // nameError returns a message for the user, so an empty one means that the name can be
        // used.
        QCOMPARE(files.nameError(name).isEmpty(), usable);
    }

    void removeFolderNeverReachesThroughLinks()
    {
        QTemporaryDir tmp;
        const QString base = tmp.path() + "/lib";
        const QString outside = tmp.path() + "/outside";
        touch(outside + "/keep.wav");
        touch(base + "/Podcast/podcast.json");
        touch(base + "/Podcast/Ep 1/p.morvproj");
        QVERIFY(QFile::link(outside, base + "/Podcast/Ep 1/link-to-folder"));
        QVERIFY(QFile::link(outside + "/keep.wav", base + "/Podcast/link-to-file"));
        // Linked is itself a link standing where a podcast folder would be, whereas the other two
        // links lie inside a folder being removed.
        QVERIFY(QFile::link(outside, base + "/Linked"));

        QVERIFY(files.removeFolder(base, "Podcast"));
        QVERIFY(!QFileInfo::exists(base + "/Podcast"));
        QVERIFY(files.removeFolder(base, "Linked")); // the link only
        // isSymLink looks at the link itself. exists() would follow it and also answer false for a
        // link whose target had been deleted.
        QVERIFY(!QFileInfo(base + "/Linked").isSymLink());
        // All three links lead to this one file, two of them through its folder, so its unchanged
        // byte covers both removals.
        QCOMPARE(contents(outside + "/keep.wav"), QByteArray("x"));
        QVERIFY(QFileInfo(base).isDir());
    }

    void removeFolderRefusesNamesOutsideItsFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        // From base, ../lib leads back to base itself, so following it would take the whole
        // library away. The empty name and the dot would lead there too.
        QTest::newRow("path") << "../lib";
        // Podcast/Ep does exist here, so the refusal comes from the separator in the name and not
        // from a missing folder.
        QTest::newRow("nested") << "Podcast/Ep";
    }
    void removeFolderRefusesNamesOutsideItsFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir tmp;
        const QString base = tmp.path() + "/lib";
        touch(base + "/Podcast/Ep/p.morvproj");
        QVERIFY(!files.removeFolder(base, name));
        QVERIFY(QFileInfo::exists(base + "/Podcast/Ep/p.morvproj"));
    }

    // A and B hold files with different names and bytes, so a merge, a swap or a replacement would
    // show in the comparisons that follow.
    void renameFolderNeverReplaces()
    {
        QTemporaryDir tmp;
        const QString p = tmp.path();
        touch(p + "/A/a.morvproj", "a");
        touch(p + "/B/b.morvproj", "b");
        QVERIFY(!files.renameFolder(p, "A", "B"));
        QCOMPARE(contents(p + "/A/a.morvproj"), QByteArray("a"));
        QCOMPARE(contents(p + "/B/b.morvproj"), QByteArray("b"));
        for (const QString& bad : {QString("../A2"), QString(".A"), QString(""), QString("x\ny")})
            QVERIFY2(!files.renameFolder(p, "A", bad), qPrintable(bad));
        QVERIFY(files.renameFolder(p, "A", "C"));
        QCOMPARE(contents(p + "/C/a.morvproj"), QByteArray("a"));
        QVERIFY(!files.renameFolder(p, "A", "D")); // gone already
        // Hidden entries are listed too, so a folder left over under a name such as .A would be
        // noticed. A has become C by now, which leaves B and C.
        QCOMPARE(QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"B", "C"}));
    }

    void replaceCoverKeepsTheChosenFile_data()
    {
        QTest::addColumn<QString>("existing");  // cover in the folder before
        QTest::addColumn<QString>("chosen");    // relative to the temporary folder
        QTest::addColumn<QString>("expected");  // cover after, "" = refused
        // The chosen file is the very cover being replaced. Removing the old cover before copying
        // the new one would lose both.
        QTest::newRow("the current cover itself") << "cover.jpg" << "pod/cover.jpg" << "cover.jpg";
        // The extension ends up in lower case, and cover.jpg must go although its name differs
        // from that of the new cover.png.
        QTest::newRow("another format") << "cover.jpg" << "pics/new.PNG" << "cover.png";
        QTest::newRow("same format") << "cover.png" << "pics/new.png" << "cover.png";
        QTest::newRow("not an image name") << "cover.jpg" << "pics/new.gif" << "";
        QTest::newRow("missing file") << "cover.jpg" << "pics/none.png" << "";
    }
    void replaceCoverKeepsTheChosenFile()
    {
        QFETCH(QString, existing);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString pod = tmp.path() + "/pod";
        touch(pod + "/" + existing, "old");
        if (!chosen.contains("none"))
            touch(tmp.path() + "/pics/new.PNG", "new");
        touch(tmp.path() + "/pics/new.png", "new");
        touch(tmp.path() + "/pics/new.gif", "new");
        const QString chosenPath = tmp.path() + "/" + chosen;
        // Read before the call, because in the first row the chosen file lies in the folder that
        // replaceCover changes.
        const QByteArray chosenBytes = contents(chosenPath);

        const QString cover = files.replaceCover(pod, chosenPath);
        if (expected.isEmpty()) {
            QVERIFY(cover.isEmpty());
            // A refusal must leave the old cover in place with its bytes unchanged.
            QCOMPARE(contents(pod + "/" + existing), QByteArray("old"));
            return;
        }
        QCOMPARE(cover, pod + "/" + expected);
        QCOMPARE(contents(cover), chosenBytes);
        if (QFileInfo::exists(chosenPath))
            QCOMPARE(contents(chosenPath), chosenBytes);
        // One cover file may remain. In the row with another format, a leftover cover.jpg beside
        // cover.png would make this list too long.
        QStringList covers = QDir(pod).entryList({"cover.*"}, QDir::Files);
        QCOMPARE(covers, QStringList({expected}));
    }

    // The answer is the folder two levels above the project file, given when it holds
    // podcast.json. Pod has that file and Loose does not, so the same layout gives an empty string
    // for Loose. A file URL gives the same folder as a plain path.
    void podcastFolderOfProject()
    {
        QTemporaryDir tmp;
        const QString lib = tmp.path();
        touch(lib + "/Pod/podcast.json", "{}");
        touch(lib + "/Pod/Ep/Pod.morvproj");
        touch(lib + "/Loose/Ep/x.morvproj");
        QCOMPARE(files.podcastFolderOfProject(lib + "/Pod/Ep/Pod.morvproj"), lib + "/Pod");
        QCOMPARE(files.podcastFolderOfProject(QUrl::fromLocalFile(lib + "/Pod/Ep/Pod.morvproj").toString()),
                 lib + "/Pod");
        QCOMPARE(files.podcastFolderOfProject(lib + "/Loose/Ep/x.morvproj"), QString());
        QCOMPARE(files.podcastFolderOfProject(QString()), QString());
    }

    void createTextFileNeverOverwrites()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/Ep/p.morvproj";
        // The folder is made beforehand, so the first createTextFile can fail just because of the
        // file itself.
        QDir().mkpath(tmp.path() + "/Ep");
        QVERIFY(files.createTextFile(path, "first"));
        QVERIFY(!files.createTextFile(path, "second"));
        QCOMPARE(contents(path), QByteArray("first"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryFiles)
#include "tst_libraryfiles.moc"
