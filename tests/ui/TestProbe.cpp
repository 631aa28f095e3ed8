/*
 * Lets QML tests inspect media files with ffprobe and change the PATH of the running process,
 * through a singleton in the RvTestProbe module. The PATH saved at construction serves both the
 * lookup of ffprobe and the restore in setSearchPath, so the two are independent of what a test
 * has set. Failures give an empty string and a warning.
 */
#include "TestProbe.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QStandardPaths>

TestProbe::TestProbe(QObject* parent) : QObject(parent), m_startPath(qgetenv("PATH")) {}

QString TestProbe::ffprobe(const QString& path) const
{
    // Looked up in the starting PATH, so hiding ffmpeg from the program
    // does not hide the probe from the test.
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("ffprobe"), QString::fromLocal8Bit(m_startPath).split(QLatin1Char(':')));
    if (program.isEmpty()) {
        qWarning() << "[TestProbe] ffprobe not found";
        return {};
    }
    QProcess p;
    p.start(program, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                      QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path});
    if (!p.waitForFinished(20000)) {
        p.kill();
        // kill() does not wait, so this gives the process time to end before p is destroyed.
        p.waitForFinished(2000);
        qWarning() << "[TestProbe] ffprobe timed out on" << path;
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "[TestProbe] ffprobe failed on" << path << ":" << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestProbe::setSearchPath(const QString& path)
{
    qputenv("PATH", path.isEmpty() ? m_startPath : path.toLocal8Bit());
}

static void registerTestProbe()
{
    qmlRegisterSingletonType<TestProbe>("RvTestProbe", 1, 0, "TestProbe",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new TestProbe; });
}
// Runs the registration while the QCoreApplication is being constructed, with no call needed from
// main.
Q_COREAPP_STARTUP_FUNCTION(registerTestProbe)
