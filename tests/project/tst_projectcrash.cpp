// Crash safety with real processes: a child saves, backs up or records and is
// killed with SIGKILL at chosen points; the test then opens what it left with
// a service of its own, under the same data folder, as the next start would.
#include "FloatWavFile.h"
#include "ProjectCrashContent.h"
#include "ProjectIO.h"
#include "SmallTmpfs.h"
#include "TrackModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using namespace crashcontent;

namespace {

// Floats of the source whose save is killed: 100 MB, so that the kill lands
// inside the write and the sync.
constexpr qint64 kBigFloats = 25'000'000;

// How long the child may take to reach a point the test waits for: the
// conditions hold within seconds; a slow machine gets room, not a failure.
constexpr int kDeadlineMs = 90'000;

QList<float> samplesOf(const TrackModel& m, int t, int s)
{
    const TrackModel::SourceView v = m.trackSourceView(t, s);
    return v.data ? QList<float>(v.data, v.data + v.count) : QList<float>();
}

// The hidden temporaries of atomic writes in a folder, with their sizes.
QMap<QString, qint64> temporaries(const QString& folder)
{
    QMap<QString, qint64> out;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries)
        if (e.fileName().startsWith('.') && e.fileName().endsWith(".tmp"))
            out.insert(e.fileName(), e.size());
    return out;
}

// Whether every thread of the process has stopped: what the files then hold
// is what a kill at that instant would leave.
bool allThreadsStopped(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString& id : ids) {
        QFile stat(tasks + '/' + id + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The state follows the command's closing parenthesis.
        const qsizetype at = line.lastIndexOf(')');
        if (at < 0 || at + 2 >= line.size() || (line[at + 2] != 'T' && line[at + 2] != 't'))
            return false;
    }
    return true;
}

// The copies of takes in a folder that a reader would refuse for a take of
// this rate, mono: empty, cut in the header, or anything but such a header.
QStringList unreadableCopies(const QString& folder)
{
    static const QRegularExpression copy(QStringLiteral("^track[0-9]+_src[0-9]+\\.wav$"));
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (!copy.match(name).hasMatch())
            continue;
        FloatWavFile::Info info;
        FloatWavFile::probe(folder + '/' + name, &info);
        const qint64 size = QFileInfo(folder + '/' + name).size();
        if (info.sampleRate != kRate || info.channels != 1 || info.dataOffset != 44 || size < 44)
            out << QStringLiteral("%1 (%2 bytes)").arg(name).arg(size);
    }
    return out;
}

// One run of the child under a data folder of its own.
class Child
{
public:
    explicit Child(const QString& home) : m_home(home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("TMPDIR", home);
        env.insert("QT_LOGGING_RULES", "*.debug=false");
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Child()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    bool start(const QStringList& args)
    {
        m_proc.start(QStringLiteral(PROJECTCRASH_CHILD), args);
        return m_proc.waitForStarted(5000);
    }

    qint64 pid() const { return m_proc.processId(); }
    bool isRunning() const { return m_proc.state() != QProcess::NotRunning; }

    // Reads lines as they come; true once `line` arrived.
    bool waitForLine(const QByteArray& line, int timeoutMs = kDeadlineMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_lines.contains(line)) {
            if (t.elapsed() > timeoutMs || m_proc.state() == QProcess::NotRunning)
                return false;
            m_proc.waitForReadyRead(20);
            readLines();
        }
        return true;
    }

    // Polls `ready` (every fraction of a millisecond, without waiting on the
    // pipe) and kills the child the moment it holds. False when the child
    // ended or the time ran out first.
    template <typename Ready>
    bool killWhen(Ready ready, int timeoutMs = kDeadlineMs)
    {
        QElapsedTimer t;
        t.start();
        while (!ready()) {
            if (t.elapsed() > timeoutMs || m_proc.state() == QProcess::NotRunning)
                return false;
            QThread::usleep(200);
        }
        ::kill(pid_t(m_proc.processId()), SIGKILL);
        m_proc.waitForFinished(5000);
        readLines();
        return m_proc.exitStatus() == QProcess::CrashExit;
    }

    // The lines that have arrived, without waiting for more.
    void readLines()
    {
        m_proc.waitForReadyRead(0);
        while (m_proc.canReadLine())
            m_lines << m_proc.readLine().trimmed();
    }
    // The last line that starts with `prefix`, its number; -1 when none.
    int lastNumber(const QByteArray& prefix) const
    {
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
            if (it->startsWith(prefix))
                return it->mid(prefix.size()).toInt();
        return -1;
    }

private:
    QString m_home;
    QProcess m_proc;
    QList<QByteArray> m_lines;
};

// The next start: a service and a document of the test's own, under the
// child's data folder.
struct NextStart
{
    TrackModel tracks;
    ProjectIO io;
    explicit NextStart(const QString& home)
    {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/data"));
        io.setTrackModel(&tracks);
    }
};

} // namespace

class TestProjectCrash : public QObject
{
    Q_OBJECT

    // Where HOME and XDG_DATA_HOME point between test functions: a
    // service that writes there after its test's home is gone writes into
    // this folder, which goes with the test.
    QTemporaryDir m_between;

private slots:
    void initTestCase()
    {
        nameApplication();
        cleanup();
    }
    void cleanup()
    {
        qputenv("HOME", QFile::encodeName(m_between.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_between.path() + "/data"));
    }

    // The save onto an existing project is killed while its temporary grows:
    // the file keeps the previous project (near the end, the complete new one
    // if the rename won the race), and what is left beside it is hidden and is
    // not a project file.
    void saveKilledKeepsThePreviousProject_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::newRow("temporary created") << 0.0;
        QTest::newRow("half way") << 0.5;
        QTest::newRow("all bytes written") << 1.0;
    }
    void saveKilledKeepsThePreviousProject()
    {
        QFETCH(double, fraction);
        QTemporaryDir home;
        const QString folder = home.filePath("show");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/episode.morvproj";
        Child child(home.path());
        QVERIFY(child.start({"save", target, QString::number(kBigFloats)}));
        QVERIFY(child.waitForLine("saved"));
        QVERIFY(child.waitForLine("saving"));
        const qint64 bytes = qint64(double(kBigFloats * 4) * fraction);
        QVERIFY(child.killWhen([&] {
            const QMap<QString, qint64> t = temporaries(folder);
            return !t.isEmpty() && t.first() >= bytes;
        }));

        NextStart next(home.path());
        QVERIFY2(next.io.open(target), qPrintable(next.io.lastError()));
        if (fraction < 1.0 || next.tracks.count() == 2) {
            QCOMPARE(next.tracks.count(), 2);
            for (int t = 0; t < 2; ++t)
                QCOMPARE(samplesOf(next.tracks, t, 0), tone(96000, 10 + t));
        } else {
            QCOMPARE(next.tracks.count(), 3);
            QCOMPARE(samplesOf(next.tracks, 2, 0), tone(kBigFloats, 99));
        }
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : left) {
            if (name == "episode.morvproj")
                continue;
            QVERIFY2(name.startsWith('.') && name.endsWith(".tmp"), qPrintable(name));
            if (fraction < 1.0) {
                NextStart stray(home.path());
                QVERIFY(!stray.io.open(folder + '/' + name)); // cut short: refused
            }
        }
    }

    // A save onto a full disk fails with a reason, and leaves the previous
    // project, the dirty state and the disk as they were.
    void saveOntoAFullDisk_data()
    {
        QTest::addColumn<bool>("fillFirst");
        QTest::addColumn<qint64>("floats");
        QTest::newRow("small change, disk full") << true << qint64(16);
        QTest::newRow("larger than the disk") << false << qint64(48000);
    }
    void saveOntoAFullDisk()
    {
        QFETCH(bool, fillFirst);
        QFETCH(qint64, floats);
        QTemporaryDir dir;
        SmallTmpfs disk(dir.filePath("small"));
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString target = disk.path() + "/p.morvproj";
        NextStart doc(dir.path());
        doc.tracks.addTrack("A");
        doc.tracks.addSourceToTrack(0, tone(1000, 1), kRate, 1);
        doc.tracks.addClipRaw(0, 0, 0, 0, 1000);
        QVERIFY(doc.io.save(target));
        const QByteArray before = [&] {
            QFile f(target);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (fillFirst)
            QVERIFY(disk.fill());
        doc.tracks.addTrack("B");
        doc.tracks.addSourceToTrack(1, tone(floats, 2), kRate, 1);
        doc.tracks.addClipRaw(1, 0, 0, 0, floats);
        doc.io.markDirty();
        QVERIFY(!doc.io.save(target));
        QVERIFY2(doc.io.lastError().contains("p.morvproj") || doc.io.lastError().contains("No space"),
                 qPrintable(doc.io.lastError()));
        QVERIFY(doc.io.isDirty());
        QCOMPARE(doc.io.currentPath(), target);
        QCOMPARE(disk.entries(), fillFirst ? QStringList({"filler", "p.morvproj"}) : QStringList({"p.morvproj"}));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);

        NextStart next(dir.path());
        QVERIFY(next.io.open(target));
        QCOMPARE(next.tracks.count(), 1);
        QCOMPARE(samplesOf(next.tracks, 0, 0), tone(1000, 1));
    }

    // A backup is killed while it writes a copy of a changed source: the
    // previous backup restores whole, with the content of the last round
    // the child completed.
    void backupKilledKeepsThePreviousBackup_data()
    {
        QTest::addColumn<int>("sources");
        QTest::newRow("one source") << 1;
        QTest::newRow("two sources, killed in the second") << 2;
    }
    void backupKilledKeepsThePreviousBackup()
    {
        QFETCH(int, sources);
        constexpr qint64 floats = 12'000'000; // 48 MB a copy
        QTemporaryDir home;
        const QString recovery = home.filePath("data/Morv/ReziVarivo/recovery");
        Child child(home.path());
        QVERIFY(child.start({"backup", QString::number(floats), QString::number(sources)}));
        QVERIFY(child.waitForLine("backup 1"));
        const QString last = QString(".track%1_src0-").arg(sources - 1);
        QVERIFY(child.killWhen([&] {
            const QMap<QString, qint64> t = temporaries(recovery);
            for (auto it = t.cbegin(); it != t.cend(); ++it)
                if (it.key().startsWith(last) && it.value() >= floats * 2)
                    return true;
            return false;
        }));
        const int round = child.lastNumber("backup ");
        QVERIFY(round >= 1);

        NextStart next(home.path());
        QVERIFY(next.io.hasRecoveryProject());
        QVERIFY2(next.io.recoverProject(), qPrintable(next.io.lastError()));
        QCOMPARE(next.tracks.count(), sources);
        for (int t = 0; t < sources; ++t)
            QVERIFY2(samplesOf(next.tracks, t, 0) == tone(floats, round * 10 + t),
                     qPrintable(QString("track %1 is not the content of round %2").arg(t).arg(round)));
    }

    // Takes follow one another, each copy replacing the last under its name;
    // the child is stopped at many instants, each as a kill there would leave
    // the folder: a take's copy is never there without a header a reader
    // takes, whether the stop caught it being made, growing or replaced.
    void anInstantLeavesNoCopyOrAReadableOne()
    {
        constexpr int kStops = 300;
        QTemporaryDir home;
        const QString recovery = home.filePath("data/Morv/ReziVarivo/recovery");
        Child child(home.path());
        QVERIFY(child.start({"takes"}));
        QVERIFY(child.waitForLine("take 0"));
        QRandomGenerator rng(20260601);
        int present = 0;
        for (int stop = 0; stop < kStops; ++stop) {
            // A take further on, and a point at random in the takes after it.
            const int seen = child.lastNumber("take ");
            QElapsedTimer waited;
            waited.start();
            while (child.lastNumber("take ") == seen) {
                QVERIFY2(child.isRunning() && waited.elapsed() < kDeadlineMs, "the child stopped taking");
                child.readLines();
            }
            QElapsedTimer spin;
            spin.start();
            const qint64 at = rng.bounded(2000) * 1000;
            while (spin.nsecsElapsed() < at) {
            }
            QCOMPARE(::kill(pid_t(child.pid()), SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(allThreadsStopped(child.pid()), kDeadlineMs);
            const QStringList bad = unreadableCopies(recovery);
            present += QFileInfo::exists(recovery + "/track0_src0.wav") ? 1 : 0;
            QCOMPARE(::kill(pid_t(child.pid()), SIGCONT), 0);
            QVERIFY2(bad.isEmpty(), qPrintable(QString("stop %1: %2").arg(stop).arg(bad.join(", "))));
        }
        QVERIFY(child.killWhen([] { return true; }));
        QVERIFY2(unreadableCopies(recovery).isEmpty(), qPrintable(unreadableCopies(recovery).join(", ")));
        // The copy is replaced, never taken away first.
        QCOMPARE(present, kStops);
    }

    // A take whose process is killed: the next start offers it, and the
    // restore holds every block the child saw reach the take's copy.
    void takeKilledIsOfferedAtTheNextStart()
    {
        QTemporaryDir home;
        const QString recovery = home.filePath("data/Morv/ReziVarivo/recovery");
        Child child(home.path());
        QVERIFY(child.start({"take"}));
        QVERIFY(child.waitForLine("block 0"));
        // The backup timer fires two seconds after the first block; the kill
        // comes after a little more recording, counted in blocks on disk (a
        // busy machine feeds its 10 ms blocks late, and fewer in a second).
        int atBackup = -1;
        QVERIFY(child.killWhen([&] {
            child.readLines();
            const int reported = child.lastNumber("block ");
            if (atBackup < 0 && QFileInfo::exists(recovery + "/project_recovery.json"))
                atBackup = reported;
            return atBackup >= 0 && reported > 100 && reported >= atBackup + 30;
        }));
        const int lastBlock = child.lastNumber("block ");
        QVERIFY(lastBlock > 100);

        NextStart next(home.path());
        QVERIFY(next.io.hasRecoveryProject());
        QVERIFY2(next.io.recoverProject(), qPrintable(next.io.lastError()));
        QCOMPARE(next.tracks.count(), 1);
        const QList<float> take = samplesOf(next.tracks, 0, 0);
        const qint64 reported = qint64(lastBlock + 1) * kBlockFrames;
        QVERIFY2(take.size() >= reported, qPrintable(QString("%1 < %2").arg(take.size()).arg(reported)));
        for (qint64 i = 0; i < take.size(); ++i)
            if (take[i] != sample(i, 7))
                QFAIL(qPrintable(QString("float %1 of the take differs").arg(i)));
        const QVariantList clips = next.tracks.clipsOf(0);
        QCOMPARE(clips.size(), 1);
        QVERIFY(next.tracks.clipCurrentLength(0, 0) >= reported);
    }
};

QTEST_GUILESS_MAIN(TestProjectCrash)
#include "tst_projectcrash.moc"
