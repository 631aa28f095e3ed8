/*
 * Checks that a preset store turns user-given names into files within its own folder and finds
 * them again by the same names. Each test builds a fresh temporary root, points a store at a
 * folder below it, then compares what the store returns with what is really on disk. The cases
 * cover names with path characters, blank and overlong names, files lying beside the folder,
 * replacing, linked presets and a folder that cannot be made.
 */
#include "FxPresetStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Presets stay inside their folder whatever their names hold.
class TestFxPresetStore : public QObject
{
    Q_OBJECT

    // Every file under root, relative to it.
    static QStringList allFiles(const QString& root)
    {
        QStringList out;
        // Hidden and system entries are included so that a stray dot file or a dangling link would
        // show up too. The iterator promises no order, hence the sort.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }

private slots:
    void hostileNamesStayInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("separator") << "a/b" << "a_b.json";
        QTest::newRow("backslash and colon") << "c:\\x" << "c__x.json";
        // Only the leading dot is replaced: ".." becomes "_." and the suffix makes it "_..json".
        // In the next row the slashes turn into "_" as well, while the inner dots stay.
        QTest::newRow("dot dot") << ".." << "_..json";
        QTest::newRow("climbing") << "../../evil" << "_._.._evil.json";
        // Percent sequences are kept as plain text; decoding them would bring back the dots and
        // the slash.
        QTest::newRow("percent escapes") << "%2e%2e%2fevil" << "%2e%2e%2fevil.json";
        QTest::newRow("encoded slash") << "x%2F..%2Fy" << "x%2F..%2Fy.json";
        QTest::newRow("blanks around") << "  Voz  " << "Voz.json";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << "a_b_c.json";
        QTest::newRow("wildcards") << "*?<>|\"" << "______.json";
    }
    void hostileNamesStayInside()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QTemporaryDir root;
        const QString folder = root.path() + "/cfg/fx-presets";
        FxPresetStore store;
        store.setFolder(folder);
        QCOMPARE(FxPresetStore::fileNameFor(name), file);
        QVERIFY(store.save(name, QStringLiteral("{\"k\":1}")));
        // Lists the whole root and not just the preset folder, so a file that had climbed out
        // would be seen.
        QCOMPARE(allFiles(root.path()), QStringList{"cfg/fx-presets/" + file});
        // Cuts off ".json", five characters: "a_b.json" is listed as "a_b". Loading by that name
        // must work as well as by the original, so a cleaned name has to map to itself.
        const QString listed = file.left(file.size() - 5);
        QCOMPARE(store.names(), QStringList{listed});
        QCOMPARE(store.load(name), QStringLiteral("{\"k\":1}"));
        QCOMPARE(store.load(listed), QStringLiteral("{\"k\":1}"));
        QVERIFY(store.remove(listed));
        QVERIFY(store.names().isEmpty());
        QCOMPARE(allFiles(root.path()), QStringList{});
    }

    // A file beside the folder is out of reach of load and remove.
    void neighboursUntouched()
    {
        QTemporaryDir root;
        FxPresetStore store;
        store.setFolder(root.path() + "/fx-presets");
        QFile outside(root.path() + "/secret.json");
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("keep");
        outside.close();
        // Climbs by a plain path, by encoded dots, by an encoded slash and by an absolute path;
        // each would reach secret.json if it were followed.
        for (const QString& n : {QStringLiteral("../secret"), QStringLiteral("%2e%2e/secret"),
                                 QStringLiteral("..%2fsecret"), root.path() + "/secret"}) {
            QCOMPARE(store.load(n), QString());
            QVERIFY(!store.remove(n));
        }
        QVERIFY(QFile::exists(root.path() + "/secret.json"));
    }

    void emptyAndLongNames()
    {
        QTemporaryDir root;
        FxPresetStore store;
        store.setFolder(root.path() + "/fx-presets");
        QVERIFY(!store.save(QString(), "{}"));
        QVERIFY(!store.save("   ", "{}"));
        QVERIFY(store.names().isEmpty());
        // A name longer than a file name may be is cut, not lost.
        const QString longName(1000, QChar(0x00e9));
        // Each of these characters takes two bytes in UTF-8, so where the file system limits names
        // in bytes, a cut counted in characters could still be too long.
        QVERIFY(store.save(longName, "{}"));
        const QStringList names = store.names();
        QCOMPARE(names.size(), 1);
        QVERIFY(longName.startsWith(names.first()));
        // The full name finds the file only if load shortens it just as save did.
        QCOMPARE(store.load(longName), QStringLiteral("{}"));
    }

    void listingAndReplacing()
    {
        QTemporaryDir root;
        FxPresetStore store;
        store.setFolder(root.path() + "/fx-presets");
        QVERIFY(store.names().isEmpty());
        // The folder is there although nothing has been saved yet.
        QVERIFY(QDir(root.path() + "/fx-presets").exists());
        QFile other(root.path() + "/fx-presets/x.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(store.save("y", "one"));
        QVERIFY(store.save("b", "b"));
        QVERIFY(store.save("y", "two"));
        // Names come sorted, not in the order of saving; the second "y" replaced the first, and
        // x.txt is left out for its suffix.
        QCOMPARE(store.names(), (QStringList{"b", "y"}));
        QCOMPARE(store.load("y"), QStringLiteral("two"));
        QCOMPARE(store.load("missing"), QString());
        QVERIFY(!store.remove("missing"));
    }

    // A preset kept in a folder of the user's own and linked in: saving it
    // again updates that file, and the link stays.
    void linkedPresetStaysLinked()
    {
        QTemporaryDir root, mine;
        FxPresetStore store;
        store.setFolder(root.path() + "/fx-presets");
        // The link is made before the first save, so the folder has to exist already.
        QVERIFY(QDir().mkpath(store.folder()));
        const QString kept = mine.path() + "/voz.json", link = store.folder() + "/Voz.json";
        QFile f(kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"old\":1}");
        f.close();
        QVERIFY(QFile::link(kept, link));
        QCOMPARE(store.names(), QStringList{"Voz"});
        QVERIFY(store.save("Voz", "{\"new\":2}"));
        // Replacing the file by a rename onto the link's path would leave a plain file here and
        // the user's own file unchanged. Loading alone would not notice, so the link and the
        // target's content are both checked.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(store.load("Voz"), QStringLiteral("{\"new\":2}"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\"new\":2}"));
        // A single entry also shows that saving left no temporary file behind.
        QCOMPARE(QDir(store.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Voz.json"});
    }

    void unwritableFolderFails()
    {
        QTemporaryDir root;
        // A plain file sits where the folder should be, so creating it fails even for a user whom
        // permission bits do not stop.
        QFile blocker(root.path() + "/fx-presets");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FxPresetStore store;
        store.setFolder(root.path() + "/fx-presets");
        QVERIFY(!store.save("a", "{}"));
        QVERIFY(store.names().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFxPresetStore)
#include "tst_fxpresetstore.moc"
