// The benchmarks leave nothing behind: real benchmarks run as children with
// a temporary folder and a home of the test's own, are stopped by a signal
// once they have written something, or run to their end, and afterwards
// both folders are empty and nothing new sits beside the binaries.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Every file and folder below `root`, by its path under it.
QStringList everythingUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

using Env = QMap<QString, QString>;

// A benchmark run with TMPDIR and HOME in `root` and nothing else pointing
// elsewhere.
struct Run
{
    QString tmp, home;
    QProcess process;

    Run(const QString& root, const QString& program, const Env& extra = {})
        : tmp(root + "/tmp"), home(root + "/home")
    {
        QDir().mkpath(tmp);
        QDir().mkpath(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "RV_BENCH_KEEP"})
            env.remove(name);
        env.insert("TMPDIR", tmp);
        env.insert("HOME", home);
        env.insert("QT_LOGGING_RULES", "*.debug=false");
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program);
    }
    // True once the benchmark is in the middle of its work, with what it
    // generated around it: it has printed a figure, or written a file.
    bool waitUntilBusy(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && waited.elapsed() < timeoutMs) {
            process.waitForReadyRead(100);
            while (process.canReadLine())
                if (process.readLine().contains(": "))
                    return true;
            if (QDirIterator(tmp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories).hasNext())
                return true;
        }
        return false;
    }
    ~Run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TestBenchTemp : public QObject
{
    Q_OBJECT

private slots:
    void stoppedRunLeavesNothing_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("signal");
        QTest::addColumn<Env>("env");
        QTest::newRow("clips, SIGINT") << QStringLiteral(RV_BENCH_CLIPS) << int(SIGINT) << Env();
        QTest::newRow("clips, SIGHUP") << QStringLiteral(RV_BENCH_CLIPS) << int(SIGHUP) << Env();
        // A minute of audio in mapped files.
        QTest::newRow("undo, SIGTERM") << QStringLiteral(RV_BENCH_UNDO) << int(SIGTERM)
                                       << Env{{"RV_BENCH_UNDO_SECONDS", "60"}};
    }
    void stoppedRunLeavesNothing()
    {
        QFETCH(QString, program);
        QFETCH(int, signal);
        QFETCH(Env, env);
        const QString beside = QFileInfo(program).absolutePath();
        const QStringList besideBefore = QDir(beside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QTemporaryDir root;
        Run run(root.path(), program, env);
        QVERIFY(run.process.waitForStarted());
        QVERIFY(run.waitUntilBusy(120000));
        const pid_t pid = pid_t(run.process.processId());
        QVERIFY(run.process.state() == QProcess::Running && pid > 0);
        ::kill(pid, signal);
        QVERIFY(run.process.waitForFinished(60000));
        QCOMPARE(run.process.exitStatus(), QProcess::CrashExit); // ended by the signal, as without a handler
        QCOMPARE(everythingUnder(run.tmp), QStringList());
        QCOMPARE(everythingUnder(run.home), QStringList());
        QCOMPARE(QDir(beside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), besideBefore);
    }

    void finishedRunLeavesNothing()
    {
        QTemporaryDir root;
        Run run(root.path(), QStringLiteral(RV_BENCH_UNDO),
                {{"RV_BENCH_UNDO_SECONDS", "2"}, {"RV_BENCH_UNDO_HELD_SECONDS", "2"}});
        QVERIFY(run.process.waitForFinished(120000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        QCOMPARE(everythingUnder(run.tmp), QStringList());
        QCOMPARE(everythingUnder(run.home), QStringList());
    }

    void keptOnRequest()
    {
        QTemporaryDir root;
        Run run(root.path(), QStringLiteral(RV_BENCH_UNDO),
                {{"RV_BENCH_UNDO_SECONDS", "2"}, {"RV_BENCH_UNDO_HELD_SECONDS", "2"}, {"RV_BENCH_KEEP", "1"}});
        QVERIFY(run.process.waitForFinished(120000));
        QCOMPARE(run.process.exitCode(), 0);
        const QStringList kept = QDir(run.tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().startsWith("rv-bench-undo-"), qPrintable(kept.first()));
        QCOMPARE(everythingUnder(run.home), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBenchTemp)
#include "tst_benchtemp.moc"
