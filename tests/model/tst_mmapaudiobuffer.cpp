/*
 * Qt Test suite for MmapAudioBuffer, covering sizes, file lifetime, folder and file modes, moves,
 * growth, region mapping, background removal and cleanup of folders left by dead processes. Most
 * tests drive buffers inside the test process and then check the file system and the mapped
 * floats. Cleanup at start and at exit needs a separate process, so the executable launches itself
 * with a child argument. The child prints its folder on one line, which the parent reads before it
 * inspects or kills it. Failures to reserve space are provoked by lowering the process's file size
 * limit for the length of a scope.
 */
#include "MmapAudioBuffer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Resident memory of this process in KiB, or -1 if the status file or its line can't be read. A
// line such as "VmRSS:   1234 kB" loses its six-character label and is trimmed, and its first word
// gives 1234.
qint64 residentKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Uses lstat so that a symbolic link reports its own mode, not its target's. The mask drops the
// file type bits, so a private folder gives exactly 0700. A failed lookup gives 0, which matches
// none of the modes the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Caps the size of any file this process writes, so that reserving space fails
// as it would on a full disk.
struct FileSizeLimit
{
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a call that
        // goes past the limit returns an error instead, which is what the tests need to see. The
        // signal stays ignored after the destructor runs.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered. The hard limit keeps its value, so the destructor can
        // raise the soft limit back without privileges.
        rlimit lim = old;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
};

// Runs this executable as a child that maps one buffer under `tmpdir`, prints
// its private folder and either exits or, with `hold`, waits to be killed.
struct Child
{
    // Merged channels are not set, so reading it yields only what the child writes to standard
    // output.
    QProcess proc;
    QString folder;

    // Returns true once the child has printed its folder, which also means its buffer exists by
    // then. With `hold` the child is still running at that point; without it the child may already
    // be on its way out.
    bool start(const QString& tmpdir, bool hold)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits the rest of the environment. Only its temp folder differs, so its
        // private folder lands under `tmpdir` and not beside the one of the test process.
        env.insert("TMPDIR", tmpdir);
        proc.setProcessEnvironment(env);
        proc.start(QCoreApplication::applicationFilePath(), {hold ? "--child-hold" : "--child"});
        if (!proc.waitForStarted(5000))
            return false;
        // Output can arrive in pieces, so wait until a whole line is there. Each wait has its own
        // ten second limit, and a child that exits without printing ends the loop with false.
        while (!proc.canReadLine())
            if (!proc.waitForReadyRead(10000))
                return false;
        folder = QString::fromLocal8Bit(proc.readLine().trimmed());
        return !folder.isEmpty();
    }
    // For a child started without `hold`: a held one never ends by itself, so this would time out
    // and return false. A crash or a non-zero exit code, such as the 1 for a failed create, also
    // gives false.
    bool finish()
    {
        return proc.waitForFinished(10000) && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    }
    // A test that fails midway returns early from its slot, so the destructor ends a held child
    // that would otherwise stay paused. Waiting afterwards lets the process be reaped before the
    // QProcess goes away.
    ~Child()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
};

int childMain(bool hold)
{
    MmapAudioBuffer b;
    if (!b.create(1024))
        return 1;
    std::printf("%s\n", QFile::encodeName(QFileInfo(b.path()).absolutePath()).constData());
    // Standard output is a pipe here and so fully buffered. Without the flush a held child would
    // pause with the line still in its buffer, and the parent would time out.
    std::fflush(stdout);
    // pause() returns after a signal handler has run, so it is called again until the process is
    // killed.
    while (hold)
        ::pause();
    return 0;
}

// An unreadable file and an empty one both give an empty array, so comparisons against a non-empty
// value also prove that the file is there.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file, but not its parent folder, which must exist already.
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The QVERIFY and QCOMPARE macros return from the slot on failure, so
// cleanup is left to destructors.
class TestMmapAudioBuffer : public QObject
{
    Q_OBJECT
private slots:
    void rejectsEmptySizes_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
    }
    void rejectsEmptySizes()
    {
        QFETCH(qint64, count);
        MmapAudioBuffer b;
        QVERIFY(!b.create(count));
        QVERIFY(!b.data());
        QVERIFY(b.path().isEmpty());
    }

    void contentsAndFileLifetime()
    {
        QList<float> src(1000);
        for (int i = 0; i < src.size(); ++i)
            src[i] = float(i) * 0.25f - 3.0f;
        // Declared outside the inner block so that the path can still be checked after the buffer
        // has been destroyed.
        QString path;
        {
            MmapAudioBuffer b;
            QVERIFY(b.fromVector(src.constData(), src.size()));
            QCOMPARE(b.count(), qint64(1000));
            QCOMPARE(b.byteLength(), qint64(4000));
            QVERIFY(std::equal(src.begin(), src.end(), b.data()));
            path = b.path();
            QCOMPARE(QFileInfo(path).size(), qint64(4000));
            // A second mapping on the same buffer replaces the first file.
            QVERIFY(b.create(10));
            QVERIFY(!QFile::exists(path));
            path = b.path();
            QVERIFY(QFile::exists(path));
        }
        QVERIFY(!QFile::exists(path));
    }

    void privateFolderAndModes()
    {
        MmapAudioBuffer a, b;
        QVERIFY(a.create(16));
        QVERIFY(b.create(16));
        QVERIFY(a.path() != b.path());
        const QFileInfo fi(a.path());
        QVERIFY(fi.fileName().startsWith("morv_mmap_"));
        QVERIFY(fi.fileName().endsWith(".raw"));
        QVERIFY(fi.absolutePath() != QDir(QDir::tempPath()).absolutePath());
        // The file sits exactly two levels below the temp folder: temp folder, private folder,
        // file.
        QCOMPARE(QFileInfo(fi.absolutePath()).absolutePath(), QDir(QDir::tempPath()).absolutePath());
        QCOMPARE(modeOf(fi.absolutePath()), mode_t(0700));
        QCOMPARE(modeOf(a.path()), mode_t(0600));
        const QString bPath = b.path();
        // The second release must do nothing, and neither may touch the other buffer's file in the
        // same temp area.
        a.release();
        a.release();
        QVERIFY(!QFile::exists(fi.absoluteFilePath()));
        QVERIFY(QFile::exists(bPath));
    }

    void missingTempFolderFallsBackToTmp()
    {
        QTemporaryDir scratch;
        // Neither "gone" nor "deeper" is created, so TMPDIR names a folder that does not exist.
        const QString missing = scratch.filePath("gone/deeper");
        Child c;
        QVERIFY(c.start(missing, false));
        QVERIFY(c.finish());
        QCOMPARE(QFileInfo(c.folder).absolutePath(), QString("/tmp"));
        QVERIFY(QFileInfo(c.folder).fileName().startsWith("rezivarivo-"));
        QVERIFY(!QFile::exists(c.folder)); // a normal exit removes it
    }

    void staleFoldersRemovedAtNextStart()
    {
        // Declared before the children so that it is destroyed after them: the live child is
        // killed first, and only then is the folder it uses deleted.
        QTemporaryDir base;
        QTemporaryDir outside;
        QVERIFY(base.isValid() && outside.isValid());

        Child live;
        QVERIFY(live.start(base.path(), true));
        Child killed;
        QVERIFY(killed.start(base.path(), true));
        QVERIFY(QFile::exists(killed.folder));
        ::kill(pid_t(killed.proc.processId()), SIGKILL);
        // SIGKILL gives the child no chance to clean up, so its folder must still be there.
        // Waiting first makes sure the process is really gone before the next start judges it.
        QVERIFY(killed.proc.waitForFinished(5000));
        QVERIFY(QFile::exists(killed.folder));

        // Owner records made from the live child's own: pid, start time, boot, pid namespace.
        const QByteArray rec = readAll(live.folder + "/owner");
        const QList<QByteArray> f = rec.trimmed().split(' ');
        QCOMPARE(f.size(), 4);
        const QByteArray deadPid = "4194305"; // above every pid the kernel hands out
        auto record = [&](const QByteArray& pid, const QByteArray& ticks, const QByteArray& boot, const QByteArray& ns) {
            return pid + ' ' + ticks + ' ' + boot + ' ' + ns + '\n';
        };
        // A live pid with another start time stands for a pid that was given to a new process
        // after the owner died.
        const QByteArray otherTicks = QByteArray::number(f[1].toULongLong() + 1);

        const QString victim = outside.filePath("victim");
        QVERIFY(writeAll(victim, "keep"));
        const QString linkedDir = outside.filePath("linked");
        QVERIFY(QDir().mkpath(linkedDir));
        // The record names a dead owner, so the folder would qualify for removal if the link to it
        // were followed. Being reached through a link is the only thing that spares it.
        QVERIFY(writeAll(linkedDir + "/owner", record(deadPid, f[1], f[2], f[3])));

        struct Planted
        {
            const char* name;
            QByteArray owner; // empty: no record
            // Whether the next start must delete the folder.
            bool removed;
        };
        // Each kept row differs from a removable one in a single respect: another pid namespace,
        // where the pid says nothing here; no record; a record cut short by its final newline; a
        // foreign prefix; or a suffix of seven characters ("toolong") where the removed ones have
        // six ("dead01"). The reuse1 and boot01 rows carry the live child's pid, so a check of the
        // pid alone would wrongly keep them.
        const Planted planted[] = {
            {"rezivarivo-dead01", record(deadPid, f[1], f[2], f[3]), true},
            {"rezivarivo-reuse1", record(f[0], otherTicks, f[2], f[3]), true},
            {"rezivarivo-boot01", record(f[0], f[1], "another-boot", f[3]), true},
            {"rezivarivo-nsdif1", record(deadPid, f[1], f[2], "pid:[1]"), false},
            {"rezivarivo-nomark", QByteArray(), false},
            {"rezivarivo-part01", record(deadPid, f[1], f[2], f[3]).chopped(1), false},
            {"other-dead01", record(deadPid, f[1], f[2], f[3]), false},
            {"rezivarivo-toolong", record(deadPid, f[1], f[2], f[3]), false},
            // A project's extracted sources.
            {"rezivarivo-project-dead01", record(deadPid, f[1], f[2], f[3]), true},
            {"rezivarivo-project-nomark", QByteArray(), false},
            {"rezivarivo-project-toolong", record(deadPid, f[1], f[2], f[3]), false},
        };
        for (const Planted& p : planted) {
            const QString dir = base.filePath(p.name);
            // A nested folder with a file and a link to the outside makes removal recurse, and
            // shows whether it deletes the link or what the link points to.
            QVERIFY(QDir().mkpath(dir + "/sub"));
            QVERIFY(writeAll(dir + "/morv_mmap_1_1.raw", QByteArray(4096, 'x')));
            QVERIFY(writeAll(dir + "/sub/deep", "x"));
            QVERIFY(QFile::link(victim, dir + "/sub/link"));
            if (!p.owner.isEmpty())
                QVERIFY(writeAll(dir + "/owner", p.owner));
        }
        QVERIFY(QFile::link(linkedDir, base.filePath("rezivarivo-link01")));
        // The killed child's folder with a link to outside: removed, the target kept.
        QVERIFY(QFile::link(victim, killed.folder + "/link"));

        // This start does the cleaning. The child then exits normally and removes its own folder,
        // so it adds nothing to the final count.
        Child next;
        QVERIFY(next.start(base.path(), false));
        QVERIFY(next.finish());

        QVERIFY(!QFile::exists(killed.folder));
        QVERIFY(QFile::exists(live.folder + "/owner"));
        // Existence must be the opposite of `removed`; the row's name is shown when it is not.
        for (const Planted& p : planted)
            QVERIFY2(QFileInfo::exists(base.filePath(p.name)) != p.removed, p.name);
        QVERIFY(QFileInfo(base.filePath("rezivarivo-link01")).isSymLink());
        QVERIFY(QFile::exists(linkedDir + "/owner"));
        QCOMPARE(readAll(victim), QByteArray("keep"));
        // Only the live child's folder and the ones left stand under the base.
        QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
                 1 + 7 + 1);
    }

    // A folder put away in the background goes whole, by descriptor: a
    // link inside is removed and never followed, and a mapping of one of
    // its files keeps what it showed.
    void folderRemovedInBackground()
    {
        QTemporaryDir base;
        QTemporaryDir outside;
        QVERIFY(base.isValid() && outside.isValid());
        const QString victim = outside.filePath("victim");
        QVERIFY(writeAll(victim, "keep"));
        const QString dir = base.filePath("rezivarivo-project-away01");
        QVERIFY(QDir().mkpath(dir + "/sub"));
        QVERIFY(writeAll(dir + "/track0_src0.raw", QByteArray(1 << 20, 'x')));
        QVERIFY(writeAll(dir + "/sub/deep", "x"));
        QVERIFY(QFile::link(victim, dir + "/link"));
        QVERIFY(QFile::link(outside.path(), dir + "/sub/linked"));
        QVERIFY(MmapAudioBuffer::claimFolder(dir));
        MmapAudioBuffer mapped;
        // Mapped before the removal starts, because afterwards the path may be gone. 1 MiB holds
        // 262144 floats.
        QVERIFY(mapped.mapFile(dir + "/track0_src0.raw", 0, (1 << 20) / 4));

        MmapAudioBuffer::removeFolderInBackground(dir);
        // A folder that was never made and an empty path must be accepted too, and must not keep
        // the wait below from succeeding.
        MmapAudioBuffer::removeFolderInBackground(base.filePath("never-made"));
        MmapAudioBuffer::removeFolderInBackground(QString());
        // The removal runs on another thread, so nothing about the folder can be checked before
        // this returns true.
        QVERIFY(MmapAudioBuffer::waitForRemovals(30000));

        QVERIFY(!QFileInfo::exists(dir));
        // Hidden and system entries are listed as well, so a leftover under another name or a
        // dangling link would show.
        QVERIFY(QDir(base.path()).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(readAll(victim), QByteArray("keep"));
        float last = 0.0f;
        QVERIFY(mapped.readFromFile(mapped.count() - 1, &last, 1));
        // The file is filled with 'x', which is 0x78, so any four bytes read as 0x78787878 in
        // either byte order. Comparing bits avoids the tolerance that QCOMPARE applies to floats.
        QCOMPARE(std::bit_cast<quint32>(last), 0x78787878u);
        QCOMPARE(std::bit_cast<quint32>(mapped.data()[0]), 0x78787878u);
    }

    // A buffer as large as a take hands its mapping and file to the same
    // thread when released: empty at once, its file gone once the removals
    // are done.
    void largeBufferGoesInTheBackground()
    {
        MmapAudioBuffer b;
        // Exactly the threshold in bytes, so this also pins down that a buffer of that size counts
        // as large.
        QVERIFY(b.create(MmapAudioBuffer::kBackgroundReleaseBytes / qint64(sizeof(float))));
        b.data()[b.count() - 1] = 1.0f;
        const QString path = b.path();
        b.release();
        // Checked before the wait: the object must be empty as soon as release returns, even if
        // the file still exists.
        QVERIFY(!b.data() && b.count() == 0 && b.path().isEmpty());
        QVERIFY(MmapAudioBuffer::waitForRemovals(30000));
        QVERIFY(!QFile::exists(path));
        QVERIFY(b.create(16));
        QVERIFY(QFile::exists(b.path()));
    }

    void moveHandsOverTheFile()
    {
        MmapAudioBuffer a;
        QVERIFY(a.create(8));
        a.data()[3] = 7.0f;
        const QString path = a.path();
        MmapAudioBuffer b(std::move(a));
        QVERIFY(!a.data());
        QVERIFY(a.path().isEmpty());
        QCOMPARE(b.data()[3], 7.0f);
        QCOMPARE(b.path(), path);
        // The moved-from buffer no longer owns a file.
        a.release(); // must not remove b's file
        QVERIFY(QFile::exists(path));
    }

    void plantedLinkIsNeverFollowed()
    {
        QTemporaryDir outside;
        const QString target = outside.filePath("victim");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        MmapAudioBuffer probe;
        QVERIFY(probe.create(4));
        // Names count up; plant a link on the next few the process would pick.
        const QString name = QFileInfo(probe.path()).fileName();
        const QString stem = name.left(name.lastIndexOf('_') + 1);
        bool ok = false;
        // The counter is the hexadecimal part between the last underscore and the four characters
        // of ".raw". A name ending in "_a.raw" gives 10, and the links are then planted at b, c
        // and d.
        const qulonglong n = name.mid(stem.size(), name.size() - stem.size() - 4).toULongLong(&ok, 16);
        QVERIFY(ok);
        QStringList planted;
        for (qulonglong k = n + 1; k <= n + 3; ++k) {
            const QString p = QFileInfo(probe.path()).absolutePath() + "/" + stem + QString::number(k, 16) + ".raw";
            QVERIFY(QFile::link(target, p));
            planted << p;
        }
        MmapAudioBuffer b;
        QVERIFY(b.create(1024));
        // The buffer must have skipped the taken names. Had it opened one through the link, the
        // fill below would overwrite the victim.
        QVERIFY(!planted.contains(b.path()));
        std::fill(b.data(), b.data() + 1024, 1.0f);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        for (const QString& p : planted)
            QVERIFY(QFileInfo(p).isSymLink());
        for (const QString& p : planted)
            QFile::remove(p);
    }

    void fullDiskFailsCleanly()
    {
        // Declared before the buffer, so the old limit comes back only after the buffer is
        // destroyed.
        FileSizeLimit limit(1 << 20);
        MmapAudioBuffer b;
        QTest::ignoreMessage(QtWarningMsg, "[MmapAudioBuffer] ftruncate() failed");
        QVERIFY(!b.create(1 << 20)); // 4 MiB > 1 MiB
        QVERIFY(!b.data());
        QVERIFY(b.path().isEmpty());
        QVERIFY(b.create(1000)); // what fits still maps
    }

    void growableStaysContiguous()
    {
        MmapAudioBuffer b;
        QVERIFY(b.createGrowable(4 << 20));
        float none = 0;
        QVERIFY(!b.readFromFile(0, &none, 0)); // not a file mapping
        // The address must stay the same through all the growth, since callers may hold pointers
        // into the data.
        float* base = b.data();
        QList<float> block(3000);
        qint64 written = 0;
        for (int round = 0; round < 800; ++round) { // crosses several growth steps
            // The values run on across blocks, up to 2399999. Floats hold whole numbers exactly up
            // to 2^24, so every index has its own value.
            for (int i = 0; i < block.size(); ++i)
                block[i] = float(written + i);
            QVERIFY(b.append(block.constData(), block.size()));
            written += block.size();
        }
        QVERIFY(b.appendZeros(10));
        QCOMPARE(b.data(), base);
        QCOMPARE(b.count(), written + 10);
        for (qint64 i = 0; i < written; i += 997)
            QCOMPARE(b.data()[i], float(i));
        QCOMPARE(b.data()[written + 9], 0.0f);
        // The block holds only 3000 floats, so the request has to be refused before anything is
        // read from it. The count must not move either.
        QVERIFY(!b.append(block.constData(), b.capacity())); // beyond the capacity
        QCOMPARE(b.count(), written + 10);
        // Floats a writer put past the end join it as they are.
        b.data()[b.count()] = 7.0f;
        b.data()[b.count() + 1] = 8.0f;
        QVERIFY(b.appendWritten(2));
        QCOMPARE(b.count(), written + 12);
        QCOMPARE(b.data()[written + 11], 8.0f);
        QVERIFY(!b.appendWritten(b.capacity()));
        QCOMPARE(b.count(), written + 12);
    }

    // A region of a file the buffer did not make: the floats at the offset,
    // private (writes never reach the file), and the file left where it is.
    void mapsARegionOfAFile_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("ok");
        // 12688 bytes, or 3172 floats: three pages of 4096 bytes and a part of a fourth, so the
        // file does not end on a page boundary.
        constexpr qint64 size = 3 * 4096 + 400;
        QTest::newRow("whole file") << qint64(0) << size / 4 << true;
        QTest::newRow("after a header") << qint64(44) << qint64(100) << true;
        QTest::newRow("inside a later page") << qint64(4096 + 44) << qint64(1000) << true;
        QTest::newRow("up to the end") << size - 400 << qint64(100) << true;
        // Starts at byte 12292 and needs 400 bytes, so it ends at 12692, one float beyond the
        // file. The row above ends exactly at 12688.
        QTest::newRow("past the end") << size - 396 << qint64(100) << false;
        QTest::newRow("unaligned") << qint64(42) << qint64(10) << false;
        QTest::newRow("empty") << qint64(0) << qint64(0) << false;
        QTest::newRow("negative offset") << qint64(-4) << qint64(10) << false;
    }
    void mapsARegionOfAFile()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, count);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath("source.raw");
        QList<float> values(3 * 1024 + 100);
        for (int i = 0; i < values.size(); ++i)
            values[i] = float(i);
        const QByteArray bytes(reinterpret_cast<const char*>(values.constData()), values.size() * 4);
        QVERIFY(writeAll(path, bytes));
        MmapAudioBuffer b;
        // Of the failing rows only "past the end" gets here. An announced message that never comes
        // fails the test, so the rows refused for their arguments must not announce one.
        if (!ok && count > 0 && offset >= 0 && offset % 4 == 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("past the end"));
        QCOMPARE(b.mapFile(path, offset, count), ok);
        if (!ok) {
            QVERIFY(!b.data());
            return;
        }
        QCOMPARE(b.count(), count);
        // A mapped foreign file gives no path, which is reserved for files the buffer made itself.
        QVERIFY(b.path().isEmpty());
        for (qint64 k = 0; k < count; ++k)
            QCOMPARE(b.data()[k], float(offset / 4 + k));
        QList<float> fromFile(count);
        QVERIFY(b.readFromFile(0, fromFile.data(), count));
        QVERIFY(std::equal(fromFile.begin(), fromFile.end(), b.data()));
        // The limit is the mapped region, not the file: this fails by one float even where the
        // file goes on after the region.
        QVERIFY(!b.readFromFile(1, fromFile.data(), count));
        b.data()[0] = -1.0f;
        b.data()[count - 1] = -1.0f;
        b.adviseRandom();
        MmapAudioBuffer moved = std::move(b);
        QCOMPARE(moved.data()[count - 1], -1.0f);
        QVERIFY(moved.readFromFile(count - 1, fromFile.data(), 1));
        QCOMPARE(fromFile[0], float(offset / 4 + count - 1)); // the file, not the written page
        QVERIFY(QFile::remove(path)); // the mapping keeps the content
        QCOMPARE(moved.data()[count / 2], float(offset / 4 + count / 2));
        // The file is put back under the same name, so that a release which deleted by path would
        // be noticed.
        QVERIFY(writeAll(path, bytes));
        moved.release();
        QCOMPARE(readAll(path), bytes);
        QVERIFY(QFileInfo(dir.path()).isDir());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open the file to map"));
        QVERIFY(!b.mapFile(dir.filePath("missing.raw"), 0, 4) && !b.data());
    }

    // copyOut gives the buffer's floats, the pages written through a private
    // mapping included, without leaving the process holding the pages it
    // read: a file mapping read whole adds next to nothing to the resident
    // memory.
    void copyOutReadsWithoutHoldingPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file mapping") << "file";
        QTest::newRow("own mapping") << "own";
        QTest::newRow("growable") << "growable";
    }
    void copyOutReadsWithoutHoldingPages()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        constexpr qint64 count = qint64(48) << 20 >> 2; // 48 MiB of floats
        QList<float> values(count);
        for (qint64 i = 0; i < count; ++i)
            values[i] = float(i % 100000);
        MmapAudioBuffer b;
        if (kind == "file") {
            const QString path = dir.filePath("source.raw");
            QVERIFY(writeAll(path, QByteArray(reinterpret_cast<const char*>(values.constData()), count * 4)));
            QVERIFY(b.mapFile(path, 0, count));
        } else if (kind == "own") {
            QVERIFY(b.fromVector(values.constData(), count));
            // Dropped from the process, still in the file.
            QCOMPARE(::madvise(b.data(), size_t(count * 4), MADV_DONTNEED), 0);
        } else {
            QVERIFY(b.createGrowable(count));
            QVERIFY(b.append(values.constData(), count));
        }
        values = QList<float>(); // what is resident now is the buffer's alone
        // Written through the mapping: a page of its own in a private mapping.
        b.data()[5000] = -1.0f;
        b.data()[count - 3] = -2.0f;

        // Read whole and checked against what it must hold, without a look
        // through the mapping.
        const qint64 before = residentKb();
        std::vector<float> out(size_t(1) << 16);
        qint64 wrong = 0;
        // The step is three floats less than the block of 65536, so neighbouring reads overlap and
        // the start moves off page boundaries: the second read begins at float 65533, byte 262132.
        for (qint64 at = 0; at < count; at += qint64(out.size()) - 3) {
            const qint64 n = std::min<qint64>(qint64(out.size()), count - at);
            QVERIFY(b.copyOut(at, out.data(), n));
            for (qint64 k = 0; k < n; ++k) {
                const qint64 i = at + k;
                const float want = i == 5000 ? -1.0f : i == count - 3 ? -2.0f : float(i % 100000);
                // Mismatches are counted, since a QCOMPARE for each of more than twelve million
                // floats would be slow.
                wrong += out[size_t(k)] != want;
            }
        }
        const qint64 grown = residentKb() - before;
        QCOMPARE(wrong, qint64(0));
        QVERIFY(!b.copyOut(count - 1, out.data(), 2));
        QVERIFY(!b.copyOut(-1, out.data(), 1));
        // Holding the pages would add about 48 MiB, so 4 MiB leaves room for the 256 KiB output
        // block and other small allocations. The growable kind is left out of this check.
        if (kind != "growable")
            QVERIFY2(grown < 4 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
    }

    void growableSurvivesFullDisk()
    {
        MmapAudioBuffer b;
        QVERIFY(b.createGrowable(8 << 20));
        // Set after the buffer was created, so the limit is met while growing. The first six
        // blocks of 1 MiB reach it, and the appends after them must still succeed.
        FileSizeLimit limit(6 << 20);
        QList<float> block(1 << 18);
        for (int round = 0; round < 12; ++round) { // 12 MiB: half of it past the limit
            std::fill(block.begin(), block.end(), float(round));
            QVERIFY(b.append(block.constData(), block.size()));
        }
        // One float from each block shows that data from before and after the limit is intact: for
        // round 7, index 1835013 must hold 7.
        for (int round = 0; round < 12; ++round)
            QCOMPARE(b.data()[qint64(round) * block.size() + 5], float(round));
    }
};

int main(int argc, char** argv)
{
    // Handled before Qt Test starts, so the child runs no tests and the first line on its standard
    // output is the folder the parent waits for.
    if (argc == 2 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-hold") == 0))
        return childMain(std::strcmp(argv[1], "--child-hold") == 0);
    QCoreApplication app(argc, argv);
    TestMmapAudioBuffer t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mmapaudiobuffer.moc"
