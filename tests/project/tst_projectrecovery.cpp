#include "FloatWavFile.h"
#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "SmallTmpfs.h"
#include "TrackModel.h"
#include "UndoManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Distinct content for every source a test makes, so a copy of the wrong one shows.
QList<float> tone(qsizetype floats, float base)
{
    QList<float> v(floats);
    for (qsizetype i = 0; i < floats; ++i)
        v[i] = base + float(i % 97) * 0.001f;
    return v;
}

// A project service on its own model, as start-up wires it.
struct Session
{
    TrackModel model;
    ProjectIO io;
    Session()
    {
        io.setTrackModel(&model);
        ProjectIO::connectDirtyTracking(&io, &model, nullptr, nullptr);
    }
    // The backup is written by the runner's worker; the test waits for it.
    void backup()
    {
        QMetaObject::invokeMethod(&io, "saveRecoveryBackup", Qt::DirectConnection);
        io.jobRunner()->waitForIdle();
    }
    int addTrackWith(const QList<float>& samples, int rate = 48000, int channels = 2)
    {
        model.addTrack(QStringLiteral("T%1").arg(model.count()));
        const int t = model.count() - 1;
        const int s = model.addSourceToTrack(t, samples, rate, channels);
        model.addClipRaw(t, s, 0, 0, samples.size() / channels);
        return t;
    }
};

// The longest time the event loop went without running a 1-ms timer while
// `step` ran: how long the thread that runs it could not have painted.
qint64 longestLoopGapMs(const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    last = clock.elapsed();
    step();
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}

// What makes the recovery folder of a long episode slow to delete, without
// writing its gigabytes: thousands of entries and, where the file system
// keeps them on a disk with room to spare, files whose blocks are allocated.
// The copies of 8 x 45 min took seconds to delete.
void addWeight(const QString& folder)
{
    for (int d = 0; d < 40; ++d) {
        const QString sub = folder + QStringLiteral("/weight%1").arg(d);
        QDir().mkpath(sub);
        for (int f = 0; f < 100; ++f) {
            QFile file(sub + QStringLiteral("/%1").arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write("w");
        }
    }
    struct statfs fs;
    constexpr qint64 kAllocated = qint64(1) << 30;
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0 || fs.f_type == TMPFS_MAGIC
        || qint64(fs.f_bavail) * qint64(fs.f_bsize) < 8 * 4 * kAllocated)
        return;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/allocated%1").arg(i)).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const int failed = ::posix_fallocate(fd, 0, kAllocated);
        ::close(fd);
        if (failed != 0)
            return;
    }
}

// The folders discards left beside the recovery folder that are still there.
QStringList discardedFolders(const QString& recovery)
{
    return QDir(QFileInfo(recovery).absolutePath())
        .entryList({QStringLiteral("recovery-discarded-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestProjectRecovery : public QObject
{
    Q_OBJECT

    QString m_dir;

    // A copy named after its position is looked up as the description names
    // it: a backup gives a changed source's copy a name of its own, so the
    // previous copy stays whole until the new description is in place.
    QString path(const QString& name) const
    {
        static const QRegularExpression position(QStringLiteral("^track([0-9]+)_src([0-9]+)\\.wav$"));
        const QRegularExpressionMatch m = position.match(name);
        if (m.hasMatch()) {
            const QString file = description()["tracks"][m.captured(1).toInt()]["sources"][m.captured(2).toInt()]
                                     ["file"].toString().section(QLatin1Char('/'), -1);
            if (!file.isEmpty() && QFile::exists(m_dir + "/" + file))
                return m_dir + "/" + file;
        }
        return m_dir + "/" + name;
    }

    QJsonObject description() const
    {
        QFile f(m_dir + "/project_recovery.json");
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

    // Every file of the folder with its bytes.
    QMap<QString, QByteArray> folderContents() const
    {
        QMap<QString, QByteArray> out;
        for (const QString& name : QDir(m_dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile f(path(name));
            out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
        return out;
    }

    static QList<float> readCopy(const QString& file, int* rate = nullptr, int* channels = nullptr)
    {
        QList<float> samples;
        int r = 0, c = 0;
        FloatWavFile::readWavFloat32(file, samples, r, c);
        if (rate) *rate = r;
        if (channels) *channels = c;
        return samples;
    }

    // Each copy in the folder holds the source now at its position, and each
    // source with samples has its copy.
    void verifyCopiesMatch(const TrackModel& m, const QString& when)
    {
        static const QRegularExpression name("^track(\\d+)_src(\\d+)\\.wav$");
        for (const QString& file : QDir(m_dir).entryList(QDir::Files)) {
            const auto match = name.match(file);
            if (!match.hasMatch())
                continue;
            const int t = match.captured(1).toInt(), s = match.captured(2).toInt();
            QVERIFY2(t < m.count() && s < m.trackSourceCount(t), qPrintable(when + ": stale " + file));
            int rate = 0, ch = 0;
            const QList<float> want = m.trackSourceSamples(t, s, &rate, &ch);
            QVERIFY2(readCopy(path(file)) == want, qPrintable(when + ": wrong content in " + file));
        }
        for (int t = 0; t < m.count(); ++t)
            for (int s = 0; s < m.trackSourceCount(t); ++s)
                if (!m.trackSourceSamples(t, s, nullptr, nullptr).isEmpty())
                    QVERIFY2(QFile::exists(path(QStringLiteral("track%1_src%2.wav").arg(t).arg(s))),
                             qPrintable(when + QStringLiteral(": no copy of %1/%2").arg(t).arg(s)));
    }

    static void compareDocuments(const TrackModel& restored, const TrackModel& original)
    {
        QCOMPARE(restored.count(), original.count());
        for (int t = 0; t < original.count(); ++t) {
            QCOMPARE(restored.trackSourceCount(t), original.trackSourceCount(t));
            for (int s = 0; s < original.trackSourceCount(t); ++s) {
                const QList<float> want = original.trackSourceSamples(t, s, nullptr, nullptr);
                if (!want.isEmpty())
                    QCOMPARE(restored.trackSourceSamples(t, s, nullptr, nullptr), want);
            }
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_dir = ProjectIO().recoveryDir();
        QVERIFY(m_dir.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    }

    void init() { QDir(m_dir).removeRecursively(); }

    // The service's long operations tell their progress through the runner
    // as they go, with nothing of the window there: every value in 0..1,
    // reaching the end of the work. The open's copying threads report side
    // by side, so only its end is checked.
    void eachJobShowsItsProgress_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("rises");
        QTest::newRow("save") << "save" << "Guardando proyecto…" << true;
        QTest::newRow("open") << "open" << "Abriendo proyecto…" << false;
        QTest::newRow("backup") << "backup" << "Guardando copia de seguridad…" << true;
        QTest::newRow("restore") << "restore" << "Recuperando sesión…" << true;
    }

    void eachJobShowsItsProgress()
    {
        QFETCH(QString, job);
        QFETCH(QString, label);
        QFETCH(bool, rises);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath("ep.morvproj");
        Session before;
        if (job == "open" || job == "restore") {
            for (int t = 0; t < 3; ++t)
                before.addTrackWith(tone(4 * 48000 * 2, 0.1f * float(t + 1)));
            if (job == "open")
                QVERIFY2(before.io.save(file), qPrintable(before.io.lastError()));
            else
                before.backup();
        }
        Session s;
        if (job == "save" || job == "backup")
            for (int t = 0; t < 3; ++t)
                s.addTrackWith(tone(4 * 48000 * 2, 0.1f * float(t + 1)));
        JobRunner* runner = s.io.jobRunner();
        QList<double> seen;
        connect(runner, &JobRunner::progressChanged, this, [&] {
            // Below 0 until the job first tells.
            if (runner->label() == label && runner->progress() >= 0.0)
                seen << runner->progress();
        });
        if (job == "save")
            QVERIFY2(s.io.save(file), qPrintable(s.io.lastError()));
        else if (job == "open")
            QVERIFY2(s.io.open(file), qPrintable(s.io.lastError()));
        else if (job == "backup")
            s.backup();
        else
            QVERIFY2(s.io.recoverProject(), qPrintable(s.io.lastError()));
        QVERIFY(!seen.isEmpty());
        QVERIFY2(seen.last() <= 1.0, qPrintable(QString::number(seen.last())));
        if (rises)
            QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QVERIFY2(seen.last() >= 0.99, qPrintable(QString::number(seen.last())));
    }

    void emptyDocumentGetsADescription()
    {
        Session s;
        QSignalSpy changed(&s.io, &ProjectIO::hasRecoveryChanged);
        QVERIFY(!s.io.hasRecoveryProject());
        s.backup();
        QVERIFY(s.io.hasRecoveryProject());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(description().value("tracks").toArray().size(), 0);
        QVERIFY(description().contains("recoveryOriginalPath"));
    }

    void copiesEverySourceWithSamples()
    {
        Session s;
        const QList<float> stereo = tone(2000, 1.0f), mono = tone(441, 2.0f);
        s.addTrackWith(stereo);
        QCOMPARE(s.model.addSourceToTrack(0, QList<float>(), 48000, 2), 1); // a source without samples
        s.addTrackWith(mono, 44100, 1);
        s.backup();

        int rate = 0, ch = 0;
        QCOMPARE(readCopy(path("track0_src0.wav"), &rate, &ch), stereo);
        QCOMPARE(rate, 48000);
        QCOMPARE(ch, 2);
        QCOMPARE(readCopy(path("track1_src0.wav"), &rate, &ch), mono);
        QCOMPARE(rate, 44100);
        QCOMPARE(ch, 1);
        QVERIFY(!QFile::exists(path("track0_src1.wav")));
        QVERIFY(!s.model.isSourceDirty(0, 0));
        QVERIFY(s.model.isSourceDirty(0, 1)); // nothing was copied for it
        QVERIFY(!s.model.isSourceDirty(1, 0));
        QCOMPARE(description().value("tracks").toArray().size(), 2);
    }

    // The restored document carries the path it had at the backup, counts as
    // unsaved, and the backup stays until the next backup or save.
    void restoreKeepsTheBackup_data()
    {
        QTest::addColumn<QString>("storedPath");
        QTest::newRow("never saved") << QString();
        QTest::newRow("saved") << QStringLiteral("/episodes/ep1.morvproj");
    }
    void restoreKeepsTheBackup()
    {
        QFETCH(QString, storedPath);
        auto before = std::make_unique<Session>();
        before->addTrackWith(tone(960, 3.0f));
        before->addTrackWith(tone(480, 4.0f), 44100, 1);
        before->io.setCurrentPath(storedPath);
        before->backup();
        QCOMPARE(description().value("recoveryOriginalPath").toString(), storedPath);
        const QMap<QString, QByteArray> backup = folderContents();

        Session after;
        after.io.setCurrentPath("/somewhere/else.morvproj");
        QSignalSpy pathChanged(&after.io, &ProjectIO::currentPathChanged);
        QSignalSpy loaded(&after.io, &ProjectIO::projectLoaded);
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        compareDocuments(after.model, before->model);
        QCOMPARE(after.io.currentPath(), storedPath);
        QCOMPARE(pathChanged.count(), 1);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(after.io.isDirty());
        QVERIFY(after.io.hasRecoveryProject());
        QCOMPARE(folderContents(), backup);

        // A crash right after the restore still finds the same backup; the
        // next backup then writes the restored document.
        Session again;
        QVERIFY(again.io.recoverProject());
        compareDocuments(again.model, before->model);
        before.reset();
        after.backup();
        verifyCopiesMatch(after.model, "after the restore's own backup");
        QTemporaryDir projects;
        QVERIFY2(after.io.save(projects.filePath("ep.morvproj")), qPrintable(after.io.lastError()));
        QVERIFY(!after.io.hasRecoveryProject());
        QVERIFY(!QDir(m_dir).exists());
    }

    void restoreCopiesEveryFileOfTheFolder()
    {
        Session before;
        before.addTrackWith(tone(100, 5.0f));
        QVariantMap metadata = before.io.metadata();
        metadata["_coverFileInProject"] = "cover.png";
        before.io.setMetadata(metadata);
        before.backup();
        const QByteArray cover("\x89PNG\r\n\x1a\n-not-really-", 20);
        QFile f(path("cover.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cover);
        f.close();

        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        const QString coverPath = after.io.metadata().value("coverPath").toString();
        QVERIFY(coverPath.endsWith("/cover.png"));
        QVERIFY(!coverPath.startsWith(m_dir));
        QFile copied(coverPath);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), cover);
    }

    // A take is the recovery writer's: the backup leaves its copy alone and
    // marks its clip, and the restore stretches the clip to what the copy holds.
    void takeBeingRecordedIsSkippedAndStretched()
    {
        const QList<float> a = tone(2 * 4800, 6.0f), b = tone(2 * 2400, 7.0f);
        {
            Session s;
            s.addTrackWith(tone(200, 8.0f));
            s.model.beginRecording(0, 1000, 48000, 2);
            s.model.writeSamplesAt(0, 1000, a.constData(), 4800, 48000, 2);
            s.backup();
            const QJsonArray clips = description()["tracks"][0]["clips"].toArray();
            QCOMPARE(clips.size(), 2);
            QCOMPARE(clips[1]["isRecording"].toBool(), true);
            QCOMPARE(clips[1]["length"].toInt(), 4800);
            QCOMPARE(clips[1]["timelineStart"].toInt(), 1000);
            s.model.writeSamplesAt(0, 5800, b.constData(), 2400, 48000, 2);
            QTRY_COMPARE(QFileInfo(path("track0_src1.wav")).size(), 44 + qint64(a.size() + b.size()) * 4);
            // The program dies here: the take never ends.
        }
        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        QCOMPARE(after.model.trackSourceSamples(0, 1, nullptr, nullptr), a + b);
        const QVariantList clips = after.model.clipsOf(0);
        QCOMPARE(clips.size(), 2);
        QCOMPARE(qRound(clips[1].toMap()["lengthSec"].toDouble() * 48000), 7200);
    }

    // A take's copy damaged by a crash (cut anywhere, its header lost): the
    // restore brings back every other track and source and the take as far as
    // its copy reads, names the copy it could not read, and keeps that copy's
    // bytes, in the folder and in the next backup, until the user decides.
    void damagedTakeCopyRestoresTheRest_data()
    {
        QTest::addColumn<qint64>("keep"); // bytes of the copy left; -1 all of them
        QTest::addColumn<bool>("zeroHeader");
        QTest::addColumn<qint64>("frames"); // of the take the copy gives back; -1 none
        QTest::newRow("empty") << qint64(0) << false << qint64(-1);
        QTest::newRow("torn in the format") << qint64(20) << false << qint64(-1);
        QTest::newRow("torn before the data chunk") << qint64(38) << false << qint64(-1);
        QTest::newRow("header only") << qint64(44) << false << qint64(-1);
        QTest::newRow("header zeroed, data there") << qint64(-1) << true << qint64(-1);
        QTest::newRow("data cut inside a frame") << qint64(44 + 3000 * 8 + 6) << false << qint64(3000);
        QTest::newRow("whole") << qint64(-1) << false << qint64(7200);
    }
    void damagedTakeCopyRestoresTheRest()
    {
        QFETCH(qint64, keep);
        QFETCH(bool, zeroHeader);
        QFETCH(qint64, frames);
        const QList<float> first = tone(600, 20.0f), second = tone(800, 21.0f);
        const QList<float> a = tone(2 * 4800, 22.0f), b = tone(2 * 2400, 23.0f);
        const QString take = "track1_src1.wav";
        {
            Session s;
            s.addTrackWith(first);
            s.addTrackWith(second);
            s.model.beginRecording(1, 1000, 48000, 2);
            s.model.writeSamplesAt(1, 1000, a.constData(), 4800, 48000, 2);
            s.backup();
            s.model.writeSamplesAt(1, 5800, b.constData(), 2400, 48000, 2);
            QTRY_COMPARE(QFileInfo(path(take)).size(), 44 + qint64(a.size() + b.size()) * 4);
        }
        {
            QFile copy(path(take));
            QVERIFY(copy.open(QIODevice::ReadWrite));
            if (zeroHeader)
                QCOMPARE(copy.write(QByteArray(44, '\0')), qint64(44));
            if (keep >= 0)
                QVERIFY(copy.resize(keep));
        }
        const QByteArray damaged = folderContents().value(take);

        Session after;
        QSignalSpy unreadable(&after.io, &ProjectIO::sourcesUnreadable);
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        QCOMPARE(after.model.count(), 2);
        QCOMPARE(after.model.trackSourceSamples(0, 0, nullptr, nullptr), first);
        QCOMPARE(after.model.trackSourceSamples(1, 0, nullptr, nullptr), second);
        QCOMPARE(after.model.trackSourceCount(1), 2);
        const QList<float> got = after.model.trackSourceSamples(1, 1, nullptr, nullptr);
        const QVariantList clips = after.model.clipsOf(1);
        QCOMPARE(clips.size(), 2);
        const QVariantMap clip = clips[1].toMap();
        QCOMPARE(qRound(clip["startSec"].toDouble() * 48000), 1000);
        const qint64 clipFrames = qRound64(clip["lengthSec"].toDouble() * 48000);
        if (frames >= 0) {
            QCOMPARE(unreadable.count(), 0);
            QCOMPARE(got.mid(0, frames * 2), (a + b).mid(0, frames * 2));
            QCOMPARE(clipFrames, frames);
        } else {
            // Silence in the take's place, at least as long as the backup knew it.
            QVERIFY(std::all_of(got.cbegin(), got.cend(), [](float x) { return x == 0.0f; }));
            QVERIFY2(clipFrames >= 4800, qPrintable(QString::number(clipFrames)));
            QCOMPARE(unreadable.count(), 1);
            const QString message = unreadable.first().first().toString();
            QVERIFY2(message.contains(take) && message.contains("T1"), qPrintable(message));
            QVERIFY2(!message.contains("track0_src0") && !message.contains("track1_src0"), qPrintable(message));
        }
        QCOMPARE(folderContents().value(take), damaged);

        // The next backup holds the copy's own bytes for the take, not the
        // silence that stands in for it, and a second crash restores the same.
        after.backup();
        const QString kept = description()["tracks"][1]["sources"][1]["file"].toString().section('/', -1);
        QFile backedUp(m_dir + "/" + kept);
        QVERIFY2(backedUp.open(QIODevice::ReadOnly), qPrintable(kept));
        if (frames < 0)
            QCOMPARE(backedUp.readAll(), damaged);
        Session again;
        QVERIFY2(again.io.recoverProject(), qPrintable(again.io.lastError()));
        QCOMPARE(again.model.trackSourceSamples(0, 0, nullptr, nullptr), first);
        const qsizetype whole = got.size() / 2 * 2; // a partial frame is not backed up
        QCOMPARE(again.model.trackSourceSamples(1, 1, nullptr, nullptr).mid(0, whole), got.mid(0, whole));
    }

    // A take started while a backup is being written has its copy made after
    // the backup looked at the document: the backup's clean-up must leave that
    // copy, the take's only one on disk, and a crash after it restores the take.
    void takeStartedDuringABackupKeepsItsCopy()
    {
        const QList<float> a = tone(2 * 2400, 31.0f), b = tone(2 * 1200, 32.0f);
        {
            Session s;
            // Seconds of copying on a busy machine, so the take starts well
            // before the backup ends.
            s.addTrackWith(tone(2 * 48000 * 120, 30.0f));
            s.model.addTrack("take");
            QMetaObject::invokeMethod(&s.io, "saveRecoveryBackup", Qt::DirectConnection);
            s.model.beginRecording(1, 0, 48000, 2);
            s.model.writeSamplesAt(1, 0, a.constData(), 2400, 48000, 2);
            QTRY_COMPARE(QFileInfo(m_dir + "/track1_src0.wav").size(), 44 + qint64(a.size()) * 4);
            s.io.jobRunner()->waitForIdle();
            QVERIFY(QFile::exists(m_dir + "/track1_src0.wav"));
            s.backup(); // this one names the take
            s.model.writeSamplesAt(1, 2400, b.constData(), 1200, 48000, 2);
            QTRY_COMPARE(QFileInfo(m_dir + "/track1_src0.wav").size(), 44 + qint64(a.size() + b.size()) * 4);
            // The program dies here.
        }
        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        QCOMPARE(after.model.trackSourceSamples(1, 0, nullptr, nullptr), a + b);
    }

    // A take's copy that the model found complete is its backup: the next
    // backup keeps it as it is, unless the file no longer holds the whole take.
    void finishedTakeCopyIsKeptOnlyWhenWhole_data()
    {
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("whole") << false;
        QTest::newRow("cut short") << true;
    }
    void finishedTakeCopyIsKeptOnlyWhenWhole()
    {
        QFETCH(bool, cutShort);
        const QList<float> a = tone(2 * 3000, 16.0f);
        Session s;
        s.model.addTrack("take");
        s.model.beginRecording(0, 0, 48000, 2);
        s.model.writeSamplesAt(0, 0, a.constData(), 3000, 48000, 2);
        s.backup();
        s.model.finishRecording(0);
        s.model.stopRecoveryWorker(); // the copy is closed
        QVERIFY(!s.model.isSourceDirty(0, 0));
        const QString copy = path("track0_src0.wav");
        if (cutShort)
            QVERIFY(QFile::resize(copy, QFileInfo(copy).size() - 400));
        auto inode = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(copy).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        s.backup();
        QCOMPARE(inode() != before, cutShort);
        verifyCopiesMatch(s.model, "after the take");
    }

    // The restore fails with a reason, and the folder and the open document
    // stay exactly as they were.
    void failedRestoreChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("no description") << "missing" << "No se pudo abrir el archivo de recuperación";
        QTest::newRow("garbled description") << "garbled" << "JSON inválido: ";
        QTest::newRow("description not an object") << "array" << "Archivo inválido o corrupto";
        QTest::newRow("copy fails") << "full temp" << "Error al copiar archivo de recuperación track0_src0";
        QTest::newRow("a track records") << "recording" << "mientras se graba";
    }
    void failedRestoreChangesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        {
            Session before;
            before.addTrackWith(tone(20000, 9.0f));
            before.backup();
        }
        if (fault == "missing")
            QVERIFY(QFile::remove(path("project_recovery.json")));
        auto writeDescription = [&](const QByteArray& bytes) {
            QFile f(path("project_recovery.json"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        if (fault == "garbled")
            writeDescription("{\"tracks\": [ {\"name\": ");
        if (fault == "array")
            writeDescription("[]");
        QTemporaryDir mountPoint;
        std::unique_ptr<SmallTmpfs> fullTemp;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        if (fault == "full temp") {
            fullTemp = std::make_unique<SmallTmpfs>(mountPoint.path() + "/tmp");
            if (!fullTemp->isMounted())
                QSKIP("mounting a tmpfs is not permitted here");
            QVERIFY(fullTemp->fill());
            qputenv("TMPDIR", fullTemp->path().toLocal8Bit());
        }
        const QMap<QString, QByteArray> backup = folderContents();

        Session open;
        open.addTrackWith(tone(300, 10.0f));
        open.addTrackWith(tone(300, 11.0f));
        open.io.setCurrentPath("/episodes/open.morvproj");
        QVariantMap metadata = open.io.metadata();
        metadata["title"] = "Abierto";
        open.io.setMetadata(metadata);
        if (fault == "recording")
            open.model.beginRecording(1, 0, 48000, 2);
        open.io.setDirty(false);
        QSignalSpy loaded(&open.io, &ProjectIO::projectLoaded);

        const bool ok = open.io.recoverProject();
        if (fullTemp)
            qputenv("TMPDIR", oldTmp);
        QVERIFY(!ok);
        QVERIFY2(open.io.lastError().contains(error), qPrintable(open.io.lastError()));
        QMap<QString, QByteArray> now = folderContents();
        if (fault == "recording")
            now.remove("track1_src1.wav"); // the open take's own copy
        QCOMPARE(now, backup);
        QCOMPARE(open.model.count(), 2);
        QCOMPARE(open.model.trackSourceSamples(0, 0, nullptr, nullptr), tone(300, 10.0f));
        QCOMPARE(open.io.currentPath(), QString("/episodes/open.morvproj"));
        QCOMPARE(open.io.metadata().value("title").toString(), QString("Abierto"));
        QVERIFY(!open.io.isDirty());
        QCOMPARE(loaded.count(), 0);
        if (fullTemp)
            QCOMPARE(fullTemp->entries(), QStringList{"filler"}); // the half-made folder went
    }

    void discardWithoutFolderStillEmits()
    {
        Session s;
        s.model.stopRecoveryWorker();
        QDir(m_dir).removeRecursively();
        QSignalSpy changed(&s.io, &ProjectIO::hasRecoveryChanged);
        s.io.discardRecovery();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!s.io.hasRecoveryProject());
    }

    // Saving during a take discards the backup, but the take's copy is its
    // only copy on disk until it ends: the writer goes on filling it.
    void discardDuringATakeKeepsItsCopy_data()
    {
        QTest::addColumn<bool>("bySave");
        QTest::newRow("discard") << false;
        QTest::newRow("save") << true;
    }
    void discardDuringATakeKeepsItsCopy()
    {
        QFETCH(bool, bySave);
        QTemporaryDir projects;
        const QList<float> a = tone(2 * 1000, 12.0f), b = tone(2 * 3000, 13.0f);
        Session s;
        s.addTrackWith(tone(500, 14.0f));
        s.model.addTrack("take");
        s.model.beginRecording(1, 0, 48000, 2);
        s.model.writeSamplesAt(1, 0, a.constData(), 1000, 48000, 2);
        s.backup();
        QVERIFY(QFile::exists(path("track0_src0.wav")));

        if (bySave)
            QVERIFY2(s.io.save(projects.filePath("ep.morvproj")), qPrintable(s.io.lastError()));
        else
            s.io.discardRecovery();
        QVERIFY(!s.io.hasRecoveryProject());
        QVERIFY(!QFile::exists(path("track0_src0.wav")));
        QVERIFY(s.model.recoveryWorker());
        s.model.writeSamplesAt(1, 1000, b.constData(), 3000, 48000, 2);
        QTRY_COMPARE(QFileInfo(path("track1_src0.wav")).size(), 44 + qint64(a.size() + b.size()) * 4);
        QCOMPARE(readCopy(path("track1_src0.wav")), a + b);

        // Once the take ends, the next backup describes it with its copy.
        s.model.finishRecording(1);
        s.backup();
        verifyCopiesMatch(s.model, "after the take");
        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        compareDocuments(after.model, s.model);
    }

    // A discard the moment a take starts, while its copy is still being made
    // (under a hidden name until its header is on disk): the copy is the
    // take's all the same.
    void discardAsATakeStartsKeepsItsCopy()
    {
        const QList<float> a = tone(2 * 1000, 33.0f);
        Session s;
        s.addTrackWith(tone(500, 34.0f));
        s.backup();
        for (int take = 0; take < 5; ++take) {
            s.model.beginRecording(0, 0, 48000, 2);
            s.io.discardRecovery();
            s.model.writeSamplesAt(0, 0, a.constData(), 1000, 48000, 2);
            const QString copy = m_dir + QString("/track0_src%1.wav").arg(take + 1);
            QTRY_COMPARE(QFileInfo(copy).size(), 44 + qint64(a.size()) * 4);
            QCOMPARE(readCopy(copy), a);
            s.model.finishRecording(0);
        }
    }

    // Tracks removed, reordered, sources put back from saved states: every
    // copy the backup leaves holds the source that now has its position.
    void movedSourcesNeverLeaveAWrongCopy()
    {
        Session s;
        QRandomGenerator rng(20260512);
        QList<QVariant> saved;
        float next = 100.0f;
        auto newSource = [&] { return tone(2 * (16 + rng.bounded(200)), next += 1.0f); };
        for (int i = 0; i < 3; ++i)
            s.addTrackWith(newSource());
        for (int step = 0; step < 160; ++step) {
            const int n = s.model.count();
            const int t = n ? int(rng.bounded(n)) : -1;
            QString op;
            switch (n ? rng.bounded(8) : 0) {
            case 0:
                op = "add track";
                s.addTrackWith(newSource());
                break;
            case 1:
                op = "remove track";
                s.model.removeTrack(t);
                break;
            case 2:
            case 3: {
                const int to = int(rng.bounded(n));
                op = QStringLiteral("move %1 to %2").arg(t).arg(to);
                s.model.moveTrack(t, to);
                break;
            }
            case 4:
                op = "add source";
                s.model.addSourceToTrack(t, newSource(), 48000, 2);
                break;
            case 5:
                op = "save or put back a state";
                if (saved.isEmpty() || rng.bounded(2))
                    saved.append(s.model.saveTrackAudioState(t));
                else
                    s.model.restoreTrackAudioState(t, saved[rng.bounded(int(saved.size()))]);
                break;
            case 6:
                op = "bake gain";
                s.model.updateGain(t, 0.5f);
                s.model.bakeGainIntoSamples(t);
                break;
            case 7:
                op = "clear audio";
                s.model.clearAudio(t);
                break;
            }
            if (rng.bounded(3) == 0) {
                s.backup();
                verifyCopiesMatch(s.model, QStringLiteral("step %1 (%2)").arg(step).arg(op));
                if (QTest::currentTestFailed())
                    return;
            }
        }
        s.backup();
        verifyCopiesMatch(s.model, "end");
        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        compareDocuments(after.model, s.model);
    }

    // The takes a merge replaced live on only in the step that can bring
    // them back: the backup copies the sources clips play, its description
    // names those alone, and the restored document plays the same.
    void backupLeavesOutSourcesNothingPlays()
    {
        Session s;
        UndoManager u;
        u.setTrackModel(&s.model);
        s.addTrackWith(tone(4000, 1.0f));
        QCOMPARE(s.model.addSourceToTrack(0, tone(3000, 2.0f), 48000, 2), 1);
        s.model.addClipRaw(0, 1, 2500, 0, 1500);
        s.addTrackWith(tone(1000, 3.0f));
        u.mergeAllClips(0);
        QCOMPARE(s.model.trackSourceCount(0), 3);
        s.backup();

        QStringList copies = QDir(m_dir).entryList({"track*.wav"}, QDir::Files);
        QCOMPARE(copies.size(), 2);
        copies.sort();
        QVERIFY2(copies[0].startsWith("track0_src2") && copies[1].startsWith("track1_src0"), qPrintable(copies.join(' ')));
        const QJsonArray sources = description()["tracks"][0]["sources"].toArray();
        QCOMPARE(sources.size(), 1);
        QCOMPARE(readCopy(m_dir + "/" + sources[0]["file"].toString().section(QLatin1Char('/'), -1)),
                 s.model.trackSourceSamples(0, 2, nullptr, nullptr));
        QCOMPARE(description()["tracks"][0]["clips"][0]["sourceIdx"].toInt(), 0);

        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        QCOMPARE(after.model.trackSourceCount(0), 1);
        QCOMPARE(after.model.trackSamples(0), s.model.trackSamples(0));
        QCOMPARE(after.model.trackSamples(1), s.model.trackSamples(1));
    }

    // The backup nobody asked for, come due while the user's open, save or
    // edit runs: postponed without a word, neither a refusal for the window
    // nor the error a good open or save leaves; it runs once the way is free.
    void backupDueDuringAJobIsPostponedSilently_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<bool>("backupLater");
        QTest::newRow("open") << "open" << true;
        QTest::newRow("save") << "save" << false; // a save leaves nothing to back up
        QTest::newRow("silence truncation") << "truncate" << true;
    }

    void backupDueDuringAJobIsPostponedSilently()
    {
        QFETCH(QString, job);
        QFETCH(bool, backupLater);
        QTemporaryDir dir;
        const QString file = dir.filePath("ep.morvproj");
        // Speech, a pause of a second, speech.
        QList<float> v = tone(2 * 48000, 0.3f);
        v.append(QList<float>(2 * 48000, 0.0f));
        v.append(tone(2 * 48000, 0.2f));
        if (job == "open") {
            Session before;
            before.addTrackWith(v);
            QVERIFY2(before.io.save(file), qPrintable(before.io.lastError()));
            QDir(m_dir).removeRecursively();
        }

        Session s;
        JobRunner* runner = s.io.jobRunner();
        UndoManager u;
        u.setTrackModel(&s.model);
        u.setJobRunner(runner);
        if (job != "open")
            s.addTrackWith(v);
        QSignalSpy refused(runner, &JobRunner::refused);
        QString metDuring;
        // The backup comes due while the job reports its progress.
        connect(runner, &JobRunner::progressChanged, this, [&] {
            if (!metDuring.isEmpty() || runner->progress() < 0)
                return;
            metDuring = runner->label();
            QMetaObject::invokeMethod(&s.io, "saveRecoveryBackup", Qt::DirectConnection);
        });
        if (job == "open") {
            QVERIFY2(s.io.open(file), qPrintable(s.io.lastError()));
        } else if (job == "save") {
            QVERIFY2(s.io.save(file), qPrintable(s.io.lastError()));
        } else {
            QCOMPARE(u.truncateSilence(0, -50.0f, 0.5, 0.2), -1);
            runner->waitForIdle();
        }
        QVERIFY2(!metDuring.isEmpty() && !metDuring.contains("copia de seguridad"), qPrintable(metDuring));
        QCOMPARE(refused.count(), 0);
        QCOMPARE(s.io.lastError(), QString());
        if (backupLater)
            QTRY_VERIFY_WITH_TIMEOUT(s.io.hasRecoveryProject(), 30000);
    }

    // On a full disk the previous backup stays whole: a copy that cannot be
    // replaced keeps the old one (and its source dirty), a description that
    // cannot be replaced keeps the old one. Both are retried.
    void fullDiskKeepsThePreviousBackup()
    {
        QDir().mkpath(m_dir);
        SmallTmpfs disk(m_dir);
        if (!disk.isMounted())
            QSKIP("mounting a tmpfs is not permitted here");
        Session s;
        s.addTrackWith(tone(2000, 15.0f));
        s.backup();
        const QMap<QString, QByteArray> first = folderContents();
        QVERIFY(first.contains("project_recovery.json"));

        s.model.updateGain(0, 0.5f);
        s.model.bakeGainIntoSamples(0);
        s.model.updateTrackName(0, "renamed");
        QVERIFY(disk.fill());
        s.backup();
        QMap<QString, QByteArray> now = folderContents();
        now.remove("filler");
        QCOMPARE(now, first);
        QVERIFY(s.model.isSourceDirty(0, 0));

        QVERIFY(QFile::remove(path("filler")));
        s.backup();
        QVERIFY(!s.model.isSourceDirty(0, 0));
        verifyCopiesMatch(s.model, "after space came back");
        QCOMPARE(description()["tracks"][0]["name"].toString(), QString("renamed"));
    }

    // After a backup the recovery folder is as large as the episode. A save
    // that succeeds leaves the folder gone when it returns, without holding
    // the thread it runs on while the files are deleted; one that fails
    // keeps every file of it.
    void saveAfterBackupLeavesTheLoopFree_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("saved") << false;
        QTest::newRow("failed") << true;
    }
    void saveAfterBackupLeavesTheLoopFree()
    {
        QFETCH(bool, fails);
        QTemporaryDir projects;
        Session s;
        s.addTrackWith(tone(2 * 48000, 0.25f));
        s.addTrackWith(tone(2 * 24000, 0.5f));
        s.backup();
        QVERIFY(s.io.hasRecoveryProject());
        addWeight(m_dir);
        const QStringList before = QDir(m_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        bool saved = false;
        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fails) {
            // The archive cannot grow past a few kilobytes.
            struct rlimit small = old;
            small.rlim_cur = 64 << 10;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const qint64 gap = longestLoopGapMs([&] { saved = s.io.save(projects.filePath("ep.morvproj")); });
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        if (fails) {
            QVERIFY(!saved);
            QVERIFY(s.io.hasRecoveryProject());
            QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
            QVERIFY(discardedFolders(m_dir).isEmpty());
            return;
        }
        QVERIFY2(saved, qPrintable(s.io.lastError()));
        QVERIFY2(gap <= 250, qPrintable(QStringLiteral("the loop stood still for %1 ms").arg(gap)));
        QVERIFY(!s.io.hasRecoveryProject());
        QVERIFY(!QFileInfo::exists(m_dir));
        QTRY_VERIFY_WITH_TIMEOUT(discardedFolders(m_dir).isEmpty(), 60000);
    }

    // The deletion of a discarded backup may run late: a backup written
    // right after the save that discarded the old one is never touched by it.
    void backupRightAfterASaveSurvivesItsRemoval()
    {
        QTemporaryDir projects;
        Session s;
        s.addTrackWith(tone(2 * 48000, 0.25f));
        s.backup();
        addWeight(m_dir);
        QVERIFY2(s.io.save(projects.filePath("ep.morvproj")), qPrintable(s.io.lastError()));
        s.addTrackWith(tone(2 * 12000, 0.75f));
        s.backup();
        QVERIFY(s.io.hasRecoveryProject());
        QVERIFY(MmapAudioBuffer::waitForRemovals(60000));
        QVERIFY(discardedFolders(m_dir).isEmpty());
        QVERIFY(s.io.hasRecoveryProject());
        verifyCopiesMatch(s.model, "after the removal");
        Session after;
        QVERIFY2(after.io.recoverProject(), qPrintable(after.io.lastError()));
        compareDocuments(after.model, s.model);
    }

    // A run that ended between the discard and the deletion leaves the
    // discarded folder beside the recovery folder: the next start removes
    // it, and nothing else there.
    void discardedFolderLeftByAnEndedRunGoesAtStart()
    {
        const QString parent = QFileInfo(m_dir).absolutePath();
        const QString stray = parent + "/recovery-discarded-abc123";
        QDir().mkpath(stray + "/recovery");
        QFile copy(stray + "/recovery/track0_src0.wav");
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write("old") == 3);
        copy.close();
        const QString other = parent + "/recovery-kept";
        QDir().mkpath(other);
        {
            Session s;
            QVERIFY(MmapAudioBuffer::waitForRemovals(60000));
            QVERIFY(!QFileInfo::exists(stray));
        }
        QVERIFY(QFileInfo::exists(other));
        QDir(other).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestProjectRecovery)
#include "tst_projectrecovery.moc"
