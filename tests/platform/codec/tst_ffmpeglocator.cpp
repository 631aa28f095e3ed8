#include "FfmpegLocator.h"
#include "AudioTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Where the program may sit, and what does not count as the program there.
class TestFfmpegLocator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pathDir;
    QString m_appCandidate;
    QByteArray m_oldPath;

    // Sets the owner's bits outright, so with executable false the file is readable and writable
    // but cannot be run.
    static void makeExecutable(const QString& path, bool executable)
    {
        testaudio::writeFile(path, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | (executable ? QFileDevice::ExeOwner : QFileDevice::Permissions()));
    }

    // The candidate may be a folder, a file or absent, so both removals are tried and their
    // results ignored.
    static void removeCandidate(const QString& path)
    {
        QDir(path).removeRecursively();
        QFile::remove(path);
    }

private slots:
    void initTestCase()
    {
        for (const char* fixed : {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/opt/local/bin/ffmpeg"}) {
            if (QFileInfo::exists(fixed))
                QSKIP("an ffmpeg at a fixed place would answer first");
        }
        m_appCandidate = QCoreApplication::applicationDirPath() + "/ffmpeg";
        m_oldPath = qgetenv("PATH");
        makeExecutable(m_pathDir.filePath("ffmpeg"), true);
        // With the old folders gone from PATH, an ffmpeg installed on the machine cannot be the
        // answer.
        qputenv("PATH", QFile::encodeName(m_pathDir.path()));
    }

    void cleanupTestCase()
    {
        removeCandidate(m_appCandidate);
        qputenv("PATH", m_oldPath);
    }

    void cleanup() { removeCandidate(m_appCandidate); }

    void applicationFolderCandidate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("executable file") << "exec" << true;
        QTest::newRow("file without execute permission") << "plain" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("nothing") << "none" << false;
    }

    void applicationFolderCandidate()
    {
        QFETCH(QString, kind);
        QFETCH(bool, chosen);
        if (kind == "exec" || kind == "plain")
            makeExecutable(m_appCandidate, kind == "exec");
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(m_appCandidate));
        // A candidate that does not qualify must not end the search: the copy on PATH is expected
        // instead.
        QCOMPARE(findFfmpeg(), chosen ? m_appCandidate : m_pathDir.filePath("ffmpeg"));
    }

    void nothingFound()
    {
        QTemporaryDir empty;
        qputenv("PATH", QFile::encodeName(empty.path()));
        const QString found = findFfmpeg();
        // PATH is put back before the comparison, because a failing QCOMPARE returns at once and
        // would leave the empty folder set for later tests.
        qputenv("PATH", QFile::encodeName(m_pathDir.path()));
        QCOMPARE(found, QString());
    }
};

QTEST_GUILESS_MAIN(TestFfmpegLocator)
#include "tst_ffmpeglocator.moc"
