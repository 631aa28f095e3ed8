/*
 * Checks how ProjectIO::updateProjectPathAndTitle() writes a new title into a project file, tar
 * archive or plain JSON, and when the open document takes over the new path and title. Most tests
 * build a project file, call the update on a fresh ProjectIO, then read the file back from disk
 * rather than trusting the object's own state. Failure cases compare the raw bytes with those from
 * before the call and list the folder, so a partial write or a leftover temporary file shows up.
 * The _data slots supply the rows, and the row tag often names the folder, which keeps rows apart.
 */
#include "ProjectArchive.h"
#include "ProjectIO.h"
#include "SmallTmpfs.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Tests that write under m_tmp each pick their own subfolder there; the link and special-file
// tests use temporary directories of their own. A new test needs an unused folder name, because
// several checks compare the complete list of entries.
class TestProjectRetitle : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Podcaster and episode are there to be preserved: archiveKeepsEverythingButTheTitle() expects
    // "Ana" and 3 again after the title has changed.
    static QByteArray description(const QString& title)
    {
        QJsonObject metadata{{"title", title}, {"podcaster", "Ana"}, {"episode", 3}};
        return QJsonDocument(QJsonObject{{"version", 1}, {"metadata", metadata}, {"tracks", QJsonArray()}})
            .toJson();
    }

    // An unreadable file yields an empty array, the same as an empty file, so comparisons need
    // expected content that is not empty.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Creates missing parent folders first, since opening a file for writing does not. The checks
    // return from this helper only; the calling test is marked as failed but by default runs on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // An episode archive whose project is titled `title`, with one source.
    static void writeEpisode(const QString& path, const QString& title)
    {
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(ProjectArchive::writeTarball(path, description(title),
                                             {{"sources/track0_src0.wav", QByteArray(3000, 'a')}}));
    }

    // Reads the title from the archive on disk. A failed read gives an empty object, whose title
    // is an empty string, so the caller's comparison fails. The extraction folder is deleted on
    // return; the JSON is already in memory by then.
    static QJsonObject archivedMetadata(const QString& path)
    {
        QTemporaryDir extract;
        QByteArray json;
        if (!ProjectArchive::readTarball(path, json, extract.path()))
            return {};
        return QJsonDocument::fromJson(json).object().value("metadata").toObject();
    }

    // A document that was opened from `path` with title `title`.
    static void pretendOpen(ProjectIO& io, const QString& path, const QString& title)
    {
        io.setCurrentPath(path);
        QVariantMap m = io.metadata();
        m["title"] = title;
        io.setMetadata(m);
        // Clearing the flag comes last so that whatever the setters above do to it cannot affect a
        // later isDirty() check.
        io.setDirty(false);
    }

private slots:
    void initTestCase()
    {
        // Redirects the standard locations to test directories before any ProjectIO exists,
        // keeping the user's real settings and data out of the run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tmp.isValid());
    }

    // The open document follows a rename of its own file, whatever the file
    // step then does, and is left alone when another file is renamed.
    void openDocumentFollows_data()
    {
        QTest::addColumn<QString>("current");    // relative to the podcast folder
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("follows");
        QTest::newRow("same file") << "Ep1/ep1.morvproj" << "Ep1/ep1.morvproj" << true << true;
        QTest::newRow("same file, other spelling") << "Ep1/../Ep1/./ep1.morvproj" << "Ep1/ep1.morvproj" << true
                                                  << true;
        // The %1 is filled in by the test, because the podcast folder depends on the row's tag.
        QTest::newRow("same file as URL") << "file://%1/Ep1/ep1.morvproj" << "Ep1/ep1.morvproj" << true << true;
        QTest::newRow("file step fails") << "Ep1/ep1.morvproj" << "Ep1/ep1.morvproj" << false << true;
        QTest::newRow("other project, same folder") << "Ep1/other.morvproj" << "Ep1/ep1.morvproj" << true << false;
        QTest::newRow("never saved") << "" << "Ep1/ep1.morvproj" << true << false;
    }
    void openDocumentFollows()
    {
        QFETCH(QString, current);
        QFETCH(QString, oldPath);
        QFETCH(bool, fileExists);
        QFETCH(bool, follows);
        // One folder per row matters for "file step fails": an archive written by another row must
        // not be found at this row's new path.
        const QString podcast = m_tmp.path() + "/" + QTest::currentDataTag();
        const QString renamed = podcast + "/Ep1b/ep1.morvproj";
        // The archive is created at the new path only, as if the rename on disk had already
        // happened. Nothing exists at the old path, so matching it with the open document's path
        // cannot depend on the file being there.
        if (fileExists)
            writeEpisode(renamed, "Viejo");
        QString currentPath;
        // An empty value stays empty, which stands for a document that was never saved, instead of
        // turning into the podcast folder.
        if (!current.isEmpty())
            currentPath = current.startsWith("file://") ? current.arg(podcast) : podcast + "/" + current;

        ProjectIO io;
        pretendOpen(io, currentPath, "Viejo");
        // The spies are attached after pretendOpen(), so its setters do not count and one update
        // must give exactly one signal of each kind.
        QSignalSpy pathSpy(&io, &ProjectIO::currentPathChanged);
        QSignalSpy metaSpy(&io, &ProjectIO::metadataChanged);

        // The result reports the file step alone. In "file step fails" it is false although the
        // document still follows; in "other project, same folder" it is true although the document
        // stays as it was.
        QCOMPARE(io.updateProjectPathAndTitle(podcast + "/" + oldPath, renamed, "Nuevo"), fileExists);
        QCOMPARE(io.currentPath(), follows ? renamed : currentPath);
        QCOMPARE(io.metadata().value("title").toString(), follows ? QString("Nuevo") : QString("Viejo"));
        QCOMPARE(pathSpy.count(), follows ? 1 : 0);
        QCOMPARE(metaSpy.count(), follows ? 1 : 0);
        QVERIFY(!io.isDirty());
        if (fileExists)
            QCOMPARE(archivedMetadata(renamed).value("title").toString(), QString("Nuevo"));
    }

    void archiveKeepsEverythingButTheTitle()
    {
        const QString folder = m_tmp.path() + "/archive";
        const QString path = folder + "/Ep/ep.morvproj";
        const QString sibling = folder + "/Ep/sibling.morvproj";
        writeEpisode(path, "Viejo");
        writeEpisode(sibling, "Hermano");
        const QByteArray siblingBytes = readAll(sibling);

        ProjectIO io;
        pretendOpen(io, sibling, "Hermano");
        // Old and new path are equal, so this is a change of title without a move. The open
        // document is the sibling and must not react.
        QVERIFY(io.updateProjectPathAndTitle(path, path, "Nuevo título"));

        const QJsonObject metadata = archivedMetadata(path);
        QCOMPARE(metadata.value("title").toString(), QString("Nuevo título"));
        QCOMPARE(metadata.value("podcaster").toString(), QString("Ana"));
        QCOMPARE(metadata.value("episode").toInt(), 3);
        QTemporaryDir extract;
        QByteArray json;
        QVERIFY(ProjectArchive::readTarball(path, json, extract.path()));
        // The entry stored as sources/track0_src0.wav is extracted without its folder prefix.
        QCOMPARE(readAll(extract.path() + "/track0_src0.wav"), QByteArray(3000, 'a'));
        // The other episode of the folder, open in the window, is not touched.
        QCOMPARE(readAll(sibling), siblingBytes);
        QCOMPARE(io.currentPath(), sibling);
        QCOMPARE(io.metadata().value("title").toString(), QString("Hermano"));
        QCOMPARE(QDir(folder + "/Ep").entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
    }

    // A file that cannot be retitled stays byte for byte as it was.
    void failureLeavesTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray archive;
        {
            // The block limits the life of the temporary folder; the archive's bytes are kept in
            // memory and altered for the rows below.
            QTemporaryDir d;
            const QString p = d.path() + "/a.morvproj";
            QVERIFY(ProjectArchive::writeTarball(p, description("Viejo"),
                                                 {{"sources/track0_src0.wav", QByteArray(5000, 'w')}}));
            archive = readAll(p);
        }
        // The source's header follows project.json and its padding.
        const qsizetype second = 512 + (description("Viejo").size() + 511) / 512 * 512;
        // Keeps the source's header and 1500 of its 5000 bytes, 1024 + 512 + 1500 = 3036 in total.
        // The project.json entry is still whole, so the damage only shows when the rest of the
        // archive is read.
        QTest::newRow("archive cut inside a source") << archive.left(second + 512 + 1500);
        QByteArray badSize = archive;
        // The size field of a tar header starts at offset 124. Replacing 11 characters with 11
        // others leaves every later offset unchanged.
        badSize.replace(second + 124, 11, "99999999999"); // 9 is no octal digit
        QTest::newRow("archive with invalid size") << badSize;
        QTest::newRow("plain text, not JSON") << QByteArray("{ \"metadata\": ");
        QTest::newRow("JSON that is no object") << QByteArray("[1, 2, 3]");
    }
    void failureLeavesTheFile()
    {
        QFETCH(QByteArray, content);
        const QString folder = m_tmp.path() + "/fail-" + QTest::currentDataTag();
        const QString path = folder + "/ep.morvproj";
        writeFile(path, content);
        ProjectIO io;
        QVERIFY(!io.updateProjectPathAndTitle(path, path, "Nuevo"));
        QCOMPARE(readAll(path), content);
        // Hidden files are listed too, so a temporary file with a leading dot would also fail the
        // comparison.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"ep.morvproj"});
    }

    // An episode's project kept elsewhere through a link: the retitled file
    // is the one the link names, and the link stays.
    void retitlesThroughALink_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("archive") << true;
        QTest::newRow("plain JSON") << false;
    }
    void retitlesThroughALink()
    {
        QFETCH(bool, archive);
        QTemporaryDir lib, synced;
        const QString real = synced.filePath("ep.morvproj"), link = lib.filePath("Ep/ep.morvproj");
        if (archive)
            writeEpisode(real, "Viejo");
        else
            writeFile(real, description("Viejo"));
        // QFile::link() does not create the parent folder of the link.
        QDir().mkpath(lib.filePath("Ep"));
        QVERIFY(QFile::link(real, link));
        ProjectIO io;
        QVERIFY(io.updateProjectPathAndTitle(link, link, "Nuevo"));
        // Renaming a new file onto the link's own path would replace the link with a regular file;
        // this check catches that.
        QVERIFY(QFileInfo(link).isSymLink());
        // Read through the real path, not the link, to prove that the target itself was changed.
        const QJsonObject metadata = archive ? archivedMetadata(real)
                                             : QJsonDocument::fromJson(readAll(real)).object().value("metadata").toObject();
        QCOMPARE(metadata.value("title").toString(), QString("Nuevo"));
        // Both folders are checked, since a temporary file could be left beside the link or beside
        // its target.
        QCOMPARE(QDir(lib.filePath("Ep")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"ep.morvproj"});
        QCOMPARE(QDir(synced.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"ep.morvproj"});
    }

    // Whatever is not a regular file at the project's path is left as it is.
    void refusesWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("device") << "device";
    }
    void refusesWhatIsNotAFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("ep.morvproj");
        if (!SpecialFiles::make(kind, path))
            QSKIP("cannot make that kind of entry here");
        ProjectIO io;
        // Opening a FIFO that has no peer can block forever, so the watchdog is started before the
        // call and must not have fired by the time the call returns.
        SpecialFiles::FifoWatchdog watchdog(path, 5000);
        QVERIFY(!io.updateProjectPathAndTitle(path, path, "Nuevo"));
        watchdog.stop();
        QVERIFY(!watchdog.fired());
        QCOMPARE(SpecialFiles::typeOf(path), SpecialFiles::typeOfKind(kind));
        // QDir::System is needed here: without it Qt leaves FIFOs, sockets and device files out of
        // the listing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"ep.morvproj"});
    }

    // On a full disk the new file cannot be written: the old one stays whole.
    void fullDiskLeavesTheFile_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("plain JSON") << false;
        QTest::newRow("archive") << true;
    }
    void fullDiskLeavesTheFile()
    {
        QFETCH(bool, archive);
        SmallTmpfs disk(m_tmp.path() + "/full-" + QTest::currentDataTag());
        if (!disk.isMounted())
            QSKIP("mounting a tmpfs is not permitted here");
        const QString path = disk.path() + "/ep.morvproj";
        if (archive)
            writeEpisode(path, "Viejo");
        else
            writeFile(path, description("Viejo"));
        // Taken before the disk is filled, so it holds the complete project.
        const QByteArray before = readAll(path);
        QVERIFY(disk.fill());
        ProjectIO io;
        // The longer title makes the plain JSON grow, so the new content needs more room than the
        // old.
        QVERIFY(!io.updateProjectPathAndTitle(path, path, "Un título bastante más largo que el anterior"));
        QCOMPARE(readAll(path), before);
        QCOMPARE(disk.entries(), (QStringList{"ep.morvproj", "filler"}));
    }

    void plainJsonGainsTheTitle_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("no metadata") << QByteArray(R"({"version": 1, "tracks": []})")
                                     << QJsonObject{{"version", 1},
                                                    {"tracks", QJsonArray()},
                                                    {"metadata", QJsonObject{{"title", "Nuevo"}}}};
        QTest::newRow("metadata kept") << QByteArray(R"({"metadata": {"title": "Viejo", "season": 2}})")
                                       << QJsonObject{{"metadata", QJsonObject{{"title", "Nuevo"}, {"season", 2}}}};
    }
    void plainJsonGainsTheTitle()
    {
        QFETCH(QByteArray, content);
        QFETCH(QJsonObject, expected);
        const QString path = m_tmp.path() + "/plain-" + QTest::currentDataTag() + "/template.json";
        writeFile(path, content);
        ProjectIO io;
        QVERIFY(io.updateProjectPathAndTitle(path, path, "Nuevo"));
        // Parsed objects are compared, so key order and whitespace in the rewritten file do not
        // matter, while a lost "version" or "season" would fail.
        QCOMPARE(QJsonDocument::fromJson(readAll(path)).object(), expected);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProjectRetitle)
#include "tst_projectretitle.moc"
