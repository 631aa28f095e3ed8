// The layout table of the README is what a newcomer reads first; a folder or
// file it names that is not there sends them looking for nothing, and a
// library folder it leaves out is one they never hear of.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The paths under `root` a pattern names: each segment may hold `*` or a
// `<placeholder>`, which stands for any one name.
QStringList expand(const QString& root, const QString& pattern)
{
    QString glob = pattern;
    glob.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral("*"));
    QStringList found{QString()};
    for (const QString& segment : glob.split(u'/', Qt::SkipEmptyParts)) {
        QStringList next;
        for (const QString& base : std::as_const(found)) {
            const QDir dir(base.isEmpty() ? root : root + u'/' + base);
            for (const QString& name : dir.entryList({segment}, QDir::AllEntries | QDir::NoDotAndDotDot))
                next.append(base.isEmpty() ? name : base + u'/' + name);
        }
        found = next;
    }
    return found;
}

// Whether a path names something from the root or from one of `folders`.
bool pathThere(const QString& root, const QStringList& folders, const QString& path)
{
    if (!expand(root, path).isEmpty())
        return true;
    for (const QString& folder : folders) {
        if (!expand(root, folder + u'/' + path).isEmpty())
            return true;
    }
    return false;
}

// Whether a test of that name is registered in the CMakeLists.txt of one of
// `folders` (a test run by a script has no source file of its name).
bool testRegistered(const QString& root, const QStringList& folders, const QString& name)
{
    const QRegularExpression registration(QStringLiteral("\\b(rv_test\\(|NAME )%1\\b").arg(name));
    for (const QString& folder : folders) {
        QDirIterator it(root + u'/' + folder, {QStringLiteral("CMakeLists.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && registration.match(QString::fromUtf8(f.readAll())).hasMatch())
                return true;
        }
    }
    return false;
}

// Whether a file matching `pattern` (which may hold `*` or a placeholder)
// lies anywhere under one of `folders`.
bool foundUnder(const QString& root, const QStringList& folders, QString pattern)
{
    pattern.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral("*"));
    for (const QString& folder : folders) {
        QDirIterator it(root + u'/' + folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
    return false;
}

QStringList codeNames(const QString& cell)
{
    QStringList names;
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    for (auto it = code.globalMatch(cell); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// What the layout table of `readme` names that the tree under `root` lacks,
// and the library folders under src/ it leaves out, one line each. The
// folder column names folders; the middle column's file names and paths
// are looked for in the row's folders (a name made by the build, under
// build/, is not); the views column names QML files of src/ui.
QStringList layoutProblems(const QString& readme, const QString& root)
{
    QStringList problems;
    const qsizetype start = readme.indexOf(QStringLiteral("\n## Layout"));
    if (start < 0)
        return {QStringLiteral("no Layout section")};
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    const QString section = readme.mid(start, end < 0 ? -1 : end - start);

    static const QRegularExpression fileLike(QStringLiteral("^[\\w.\\-/<>*]+$"));
    static const QRegularExpression extension(QStringLiteral("\\.\\w+$"));
    static const QRegularExpression testName(QStringLiteral("^tst_\\w+$"));
    QStringList listedFolders;
    int rows = 0;
    for (const QString& line : section.split(u'\n')) {
        if (!line.startsWith(u'|') || line.startsWith(QStringLiteral("|---")) || line.startsWith(QStringLiteral("| folder")))
            continue;
        const QStringList cells = line.split(u'|');
        if (cells.size() < 5) {
            problems.append(QStringLiteral("a row without three columns: %1").arg(line));
            continue;
        }
        ++rows;
        QStringList folders;
        for (const QString& name : codeNames(cells[1])) {
            const QStringList paths = expand(root, name);
            if (paths.isEmpty())
                problems.append(QStringLiteral("folder %1").arg(name));
            folders += paths;
            QString folder = name;
            if (folder.endsWith(u'/'))
                folder.chop(1);
            listedFolders.append(folder);
        }
        for (const QString& name : codeNames(cells[2])) {
            if (!fileLike.match(name).hasMatch() || name.startsWith(QStringLiteral("build/")))
                continue; // a module, a target, a command: not a file
            bool there = true;
            if (name.contains(u'/'))
                there = pathThere(root, folders, name);
            else if (extension.match(name).hasMatch())
                there = foundUnder(root, folders, name);
            else if (testName.match(name).hasMatch())
                there = foundUnder(root, folders, name + QStringLiteral(".cpp"))
                        || foundUnder(root, folders, name + QStringLiteral(".qml")) || testRegistered(root, folders, name);
            if (!there)
                problems.append(QStringLiteral("%1 in the row of %2").arg(name, cells[1].trimmed()));
        }
        for (QString name : codeNames(cells[3])) {
            if (name.contains(u'/')) { // where a view lives
                if (expand(root, name).isEmpty())
                    problems.append(QStringLiteral("%1 in the row of %2").arg(name, cells[1].trimmed()));
                continue;
            }
            if (!extension.match(name).hasMatch())
                name += QStringLiteral(".qml");
            if (!foundUnder(root, {QStringLiteral("src/ui")}, name))
                problems.append(QStringLiteral("view %1 in the row of %2").arg(name, cells[1].trimmed()));
        }
    }
    if (rows == 0)
        problems.append(QStringLiteral("no layout table"));

    // Every library: a folder of src/ or src/platform/ with a CMakeLists.txt.
    for (const QString& parent : {QStringLiteral("src"), QStringLiteral("src/platform")}) {
        for (const QString& name : QDir(root + u'/' + parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = parent + u'/' + name;
            if (QFile::exists(root + u'/' + folder + QStringLiteral("/CMakeLists.txt")) && !listedFolders.contains(folder))
                problems.append(QStringLiteral("library folder %1 is not listed").arg(folder));
        }
    }
    return problems;
}

void writeFile(const QString& path, const QByteArray& bytes = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestReadmeLayout : public QObject
{
    Q_OBJECT
private slots:
    void readmeNamesOnlyWhatExists()
    {
        QFile f(QStringLiteral(RV_SOURCE_DIR "/README.md"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList problems = layoutProblems(QString::fromUtf8(f.readAll()), QStringLiteral(RV_SOURCE_DIR));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("README layout table: ") + problems.join(QStringLiteral("; "))));
    }

    // The check itself, on a small tree of its own: each kind of drift is
    // caught, and nothing that is there is reported.
    void driftIsCaught_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("problem");
        QTest::newRow("all there") << "| `src/a` | `A.h`, `tst_a`, module `MorvA`, `build/qml` | `Lane`, the `*Panel` files |"
                                   << "";
        QTest::newRow("missing folder") << "| `src/a`, `src/gone` | | |" << "folder src/gone";
        QTest::newRow("placeholder matching nothing") << "| `src/a`, `docs/<topic>` | | |" << "folder docs/<topic>";
        QTest::newRow("missing file") << "| `src/a` | `Gone.cpp` | |" << "Gone.cpp in the row of `src/a`";
        QTest::newRow("file of another folder") << "| `src/a` | `B.h` | |" << "B.h in the row of `src/a`";
        QTest::newRow("missing test") << "| `src/a` | `tst_gone` | |" << "tst_gone in the row of `src/a`";
        QTest::newRow("test by registration, paths from the folder")
            << "| `src/a` | `tst_script`, `tests/`, `<name>.h` | `Lane` (in `src/ui/components`) |" << "";
        QTest::newRow("missing folder of the row") << "| `src/a` | `gone/` | |" << "gone/ in the row of `src/a`";
        QTest::newRow("missing path") << "| `src/a` | `src/a/sub/x.h` | |" << "src/a/sub/x.h in the row of `src/a`";
        QTest::newRow("missing view") << "| `src/a` | | `Lane`, `Envelope` |" << "view Envelope.qml in the row of `src/a`";
        QTest::newRow("glob matching nothing") << "| `src/a` | | `*Window` |" << "view *Window.qml in the row of `src/a`";
        QTest::newRow("library left out") << "| `src/b` | `B.h` | |" << "library folder src/a is not listed";
    }

    void driftIsCaught()
    {
        QFETCH(QString, row);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        writeFile(root + QStringLiteral("/src/a/CMakeLists.txt"), "add_test(NAME tst_script COMMAND sh x.sh)\n");
        writeFile(root + QStringLiteral("/src/a/A.h"));
        writeFile(root + QStringLiteral("/src/a/tests/tst_a.cpp"));
        writeFile(root + QStringLiteral("/src/b/B.h")); // no library: no CMakeLists.txt
        writeFile(root + QStringLiteral("/src/ui/components/Lane.qml"));
        writeFile(root + QStringLiteral("/src/ui/components/EqPanel.qml"));
        const QString readme = QStringLiteral("# X\n\n## Layout\n\n| folder | what | its views |\n|---|---|---|\n")
                               + row + QStringLiteral("\n\n## Next\n\n| `src/nowhere` | | |\n");
        const QStringList problems = layoutProblems(readme, root);
        QCOMPARE(problems.join(QStringLiteral("; ")), problem);
    }
};

QTEST_GUILESS_MAIN(TestReadmeLayout)
#include "tst_readmelayout.moc"
