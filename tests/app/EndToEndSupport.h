#pragma once

// What the end-to-end tests share: runs of the real program as a child
// process, the X server's keyboard and mouse (XTEST, by xdotool), and virtual
// audio sources that play tones of the test's own.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "PipeWireTestSession.h"
#include "Sanitizers.h"

#include <csignal>
#include <memory>

namespace e2e {

constexpr int kRate = 48000;

// Runs a program to its end; true when it ended normally with status 0.
using pwtest::run;
bool xdo(const QStringList& args, QByteArray* out = nullptr);
// 16-bit stereo WAV of a sine, for pw-play.
bool writeTone(const QString& path, double hz, double seconds);
// The user at the keyboard: focus goes to the window, the keys go through
// the X server's test extension like a real keyboard's.
bool pressKeys(const QString& window, const QString& keys);
bool clickAt(int x, int y);
// The number of a "key=value" field of a line a child reported, -1 without one.
double field(const QString& line, const QString& key);

// A virtual source of the test's own with a player linked into it by hand
// (the session manager links players to sinks only). It is described by its
// name, which the input lists then show.
class ToneSource
{
public:
    ToneSource(const QString& name, const QString& wav) : m_name(name)
    {
        m_ok = run(QStringLiteral("pw-cli"),
                   {QStringLiteral("create-node"), QStringLiteral("adapter"),
                    QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 node.description=%1 media.class=Audio/Source/Virtual "
                                   "object.linger=true audio.channels=2 audio.position=[ FL FR ] audio.rate=48000 }")
                        .arg(name)});
        if (!m_ok)
            return;
        const QString player = name + QStringLiteral("-player");
        m_play.setStandardOutputFile(QProcess::nullDevice());
        m_play.setStandardErrorFile(QProcess::nullDevice());
        m_play.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), QStringLiteral("0"), QStringLiteral("-P"),
                                                 QStringLiteral("{ node.name = %1 }").arg(player), wav});
        m_ok = m_play.waitForStarted();
        QElapsedTimer t;
        t.start();
        bool linked = false;
        while (m_ok && !linked && t.elapsed() < 5000) {
            linked = run(QStringLiteral("pw-link"), {player + QStringLiteral(":output_FL"), name + QStringLiteral(":input_FL")})
                     && run(QStringLiteral("pw-link"), {player + QStringLiteral(":output_FR"), name + QStringLiteral(":input_FR")});
            if (!linked)
                QThread::msleep(20);
        }
        m_ok = m_ok && linked;
    }
    ~ToneSource()
    {
        m_play.kill();
        m_play.waitForFinished(2000);
        run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), m_name});
    }
    bool ok() const { return m_ok; }
    QString name() const { return m_name; }

private:
    QString m_name;
    QProcess m_play;
    bool m_ok = false;
};

// Where an end-to-end run plays: an audio server of the test's own (tests run
// before it on the shared session leave that one unable to link new players)
// with two virtual sources playing different tones, and the program's homes.
class Stage
{
public:
    // Empty when ready, otherwise why not; `skip` is set when the machine
    // lacks the audio server rather than the stage failing.
    QString start(const QString& prefix, double hzA, double hzB, bool* skip);
    void stop();
    QString sourceA() const { return m_a ? m_a->name() : QString(); }
    QString sourceB() const { return m_b ? m_b->name() : QString(); }
    // A home whose program opens on the editor, its projects folder a fresh one.
    QString newHome(const QString& name);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<pwtest::PrivateServer> m_server;
    std::unique_ptr<ToneSource> m_a, m_b;
};

// One run of the program, under a home folder of the test's own.
class App
{
public:
    explicit App(const QString& home, const QStringList& inputs = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RV_E2E_CHILD", "1");
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        // The program's temporary files (an open project's extracted audio)
        // stay in the home, which goes with the test even where a run is
        // killed on purpose.
        QDir().mkpath(home + "/tmp");
        env.insert("TMPDIR", home + "/tmp");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LOGGING_RULES", "*.debug=false");
        env.insert("LC_ALL", "es_ES.UTF-8");
        if (!inputs.isEmpty())
            env.insert("RV_E2E_INPUTS", inputs.join(','));
        m_env = env;
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~App()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    void setEnv(const QString& k, const QString& v) { m_env.insert(k, v); }

    bool start(const QStringList& args = {})
    {
        m_proc.setProcessEnvironment(m_env);
        m_proc.start(QCoreApplication::applicationFilePath(), args);
        return m_proc.waitForStarted(5000);
    }
    qint64 pid() const { return m_proc.processId(); }
    bool running() const { return m_proc.state() != QProcess::NotRunning; }

    // The first line from now on that starts with `prefix`; empty when the
    // time ran out or the program ended first.
    QString waitFor(const QString& prefix, int timeoutMs = 15000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_next < m_lines.size()) {
                const QString l = m_lines[m_next++];
                if (l.startsWith(QLatin1String("FAILED")))
                    qWarning("[endtoend] the program says: %s", qPrintable(l));
                if (l.startsWith(prefix))
                    return l;
            }
            if (t.elapsed() > timeoutMs || (!running() && !m_proc.bytesAvailable()))
                return QString();
            m_proc.waitForReadyRead(20);
            readLines();
        }
    }
    // Reads what came so far; the last line starting with `prefix`.
    QString latest(const QString& prefix)
    {
        readLines();
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
            if (it->startsWith(prefix))
                return *it;
        return QString();
    }
    void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            m_proc.waitForReadyRead(20);
            readLines();
        }
    }
    void send(const QString& command) { m_proc.write((command + '\n').toUtf8()); m_proc.waitForBytesWritten(1000); }
    bool kill()
    {
        ::kill(pid_t(m_proc.processId()), SIGKILL);
        m_proc.waitForFinished(5000);
        readLines();
        return m_proc.exitStatus() == QProcess::CrashExit;
    }
    bool waitForExit(int ms) { return m_proc.waitForFinished(ms) && m_proc.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_proc.exitCode(); }

    // The program's visible top-level window with this title, as an X window id.
    QString xWindow(const QString& title, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        do {
            QByteArray out;
            if (xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(pid()), QStringLiteral("--name"), QRegularExpression::escape(title)},
                    &out))
                return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts).value(0);
            pump(50);
        } while (t.elapsed() < timeoutMs && running());
        return QString();
    }

private:
    void readLines()
    {
        while (m_proc.canReadLine())
            m_lines << QString::fromUtf8(m_proc.readLine()).trimmed();
    }
    QProcessEnvironment m_env;
    QProcess m_proc;
    QStringList m_lines;
    qsizetype m_next = 0;
};

// Types `text` over what the focused field of the dialog window (X id
// `window`, titled `title`) holds, as a user would. A dialog that has just
// appeared may still be taking the focus and lose the first keys, so the
// program is asked what the field holds until it holds the text, and the
// text is typed again when it does not in time.
inline bool typeIntoField(App& app, const QString& window, const QString& title, const QString& text)
{
    const QString want = QStringLiteral("FIELD ") + text;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!xdo({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+a")})
            || !xdo({QStringLiteral("type"), QStringLiteral("--window"), window, text}))
            return false;
        // The child may be instrumented: it takes the keys in later.
        QDeadlineTimer deadline(3000 * kSanitizerSlowdown);
        QString said;
        do {
            app.send(QStringLiteral("field ") + title);
            said = app.waitFor(QStringLiteral("FIELD"), 2000 * kSanitizerSlowdown);
            if (said == want)
                return true;
            app.pump(100);
        } while (!deadline.hasExpired() && app.running());
        qWarning("[endtoend] the dialog's field: %s", qPrintable(said));
    }
    return false;
}

} // namespace e2e
