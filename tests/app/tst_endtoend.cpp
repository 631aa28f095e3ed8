// The whole program as a user meets it: the real start-up in a child process
// on the test's X display and audio server, two tracks armed on two virtual
// sources that play different tones, and the user's steps sent as real key
// and mouse events through the X server (XTEST, by xdotool). The child only
// routes and arms the tracks and reports what the document holds.
#include "EndToEndChild.h"
#include "PipeWireTestSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cmath>
#include <memory>

namespace {

constexpr int kRate = 48000;
// Two takes of one recording start and stop on the same engine command, but
// each device delivers whole blocks of the server's quantum, which the
// session may raise up to its default maximum of 2048 frames.
constexpr qint64 kBlock = 2048;
constexpr double kToneA = 440, kToneB = 1000;

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool xdo(const QStringList& args, QByteArray* out = nullptr) { return run(QStringLiteral("xdotool"), args, out); }

// 16-bit stereo WAV of a sine, for pw-play.
bool writeTone(const QString& path, double hz, double seconds)
{
    const qint64 frames = qint64(seconds * kRate);
    QByteArray data(frames * 4, Qt::Uninitialized);
    auto* p = reinterpret_cast<qint16*>(data.data());
    for (qint64 i = 0; i < frames; ++i)
        p[2 * i] = p[2 * i + 1] = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * hz * i / kRate)));
    QByteArray h;
    auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    h.append("RIFF");
    u32(36 + quint32(data.size()));
    h.append("WAVEfmt ");
    u32(16); u16(1); u16(2); u32(kRate); u32(kRate * 4); u16(4); u16(16);
    h.append("data");
    u32(quint32(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h + data) == h.size() + data.size();
}

// A virtual source of the test's own with a player linked into it by hand
// (the session manager links players to sinks only).
class ToneSource
{
public:
    ToneSource(const QString& name, const QString& wav) : m_name(name)
    {
        m_ok = run(QStringLiteral("pw-cli"),
                   {QStringLiteral("create-node"), QStringLiteral("adapter"),
                    QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 media.class=Audio/Source/Virtual "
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

// The user at the keyboard: focus goes to the window, the keys go through
// the X server's test extension like a real keyboard's.
bool pressKeys(const QString& window, const QString& keys)
{
    return xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
           && xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}


bool clickAt(int x, int y)
{
    return xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                QStringLiteral("1")});
}

struct Track
{
    qint64 frames = 0;
    double e440 = 0, e1000 = 0;
};

// "LOADED n f:e:e f:e:e" → the tracks.
QList<Track> tracksOf(const QString& loaded)
{
    QList<Track> out;
    const QStringList parts = loaded.split(' ', Qt::SkipEmptyParts).mid(2);
    for (const QString& p : parts) {
        const QStringList f = p.split(':');
        out.append({f.value(0).toLongLong(), f.value(1).toDouble(), f.value(2).toDouble()});
    }
    return out;
}

// "STATE s f0 f1" → the take lengths.
QList<qint64> framesOf(const QString& state)
{
    QList<qint64> out;
    for (const QString& f : state.split(' ', Qt::SkipEmptyParts).mid(2))
        out << f.toLongLong();
    return out;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // An audio server of the test's own: tests run before it on the shared
    // session leave it unable to link new players.
    std::unique_ptr<pwtest::PrivateServer> m_server;
    std::unique_ptr<ToneSource> m_a, m_b;
    QString m_window;   // the main window of the program now running
    bool m_keys = true; // the window offers the shortcuts
    bool m_saveDialog = true, m_recoveryDialog = true;
    QStringList m_stand; // the steps done through the services, for the log

    // The program opens on the editor, its projects folder a fresh one.
    QString newHome(const QString& name)
    {
        const QString home = m_dir.filePath(name);
        QDir().mkpath(home + "/config/Morv");
        QDir().mkpath(home + "/projects");
        QFile conf(home + "/config/Morv/ReziVarivo.conf");
        if (conf.open(QIODevice::WriteOnly))
            conf.write("[app]\nshowLibraryOnStart=false\nprefProjectsDir=" + QFile::encodeName(home) + "/projects\n");
        return home;
    }

    // Reads what the window offers and finds it on the display.
    bool meetWindow(App& app)
    {
        const QString w = app.waitFor(QStringLiteral("WINDOW"));
        if (w.isEmpty())
            return false;
        m_keys = !w.contains(QLatin1String("shortcuts=0 "));
        m_saveDialog = w.contains(QLatin1String("saveDialog=1"));
        m_recoveryDialog = w.contains(QLatin1String("recoveryDialog=1"));
        m_window = app.xWindow(QStringLiteral("Morv Editor"));
        // The window offers every step as a user takes it; a missing one is
        // a fault of the window, not a reason to take the services' way.
        if (!m_keys || !m_saveDialog || !m_recoveryDialog)
            qWarning("[endtoend] window lacks: %s", qPrintable(w));
        return !m_window.isEmpty() && m_keys && m_saveDialog && m_recoveryDialog;
    }

    // One user's step: the keys when the window offers them, otherwise the
    // same step through the services (noted, so the log says what waited).
    bool step(App& app, const QString& keys, const QString& standIn, const QString& expect)
    {
        if (m_keys) {
            if (!pressKeys(m_window, keys))
                return false;
        } else {
            m_stand << keys;
            app.send(standIn);
        }
        return !app.waitFor(expect, 5000).isEmpty();
    }

    void checkTones(const QList<Track>& tracks)
    {
        QCOMPARE(tracks.size(), 2);
        // Each take holds its own source's tone, and the other's not at all.
        QVERIFY2(tracks[0].e440 > 0.001 && tracks[0].e440 > 1000 * tracks[0].e1000,
                 qPrintable(QStringLiteral("track 1: %1 at 440 Hz, %2 at 1000 Hz").arg(tracks[0].e440).arg(tracks[0].e1000)));
        QVERIFY2(tracks[1].e1000 > 0.001 && tracks[1].e1000 > 1000 * tracks[1].e440,
                 qPrintable(QStringLiteral("track 2: %1 at 440 Hz, %2 at 1000 Hz").arg(tracks[1].e440).arg(tracks[1].e1000)));
    }

private slots:
    void initTestCase()
    {
        if (!pwtest::PrivateServer::available())
            QSKIP("pipewire, wireplumber or pw-cli not installed");
        m_server = std::make_unique<pwtest::PrivateServer>();
        if (!m_server->startServer())
            QSKIP("the test's own PipeWire server did not come up");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is missing (scripts/setup.sh installs it)");
        const QString wavA = m_dir.filePath("a.wav"), wavB = m_dir.filePath("b.wav");
        QVERIFY(writeTone(wavA, kToneA, 60) && writeTone(wavB, kToneB, 60));
        const QString tag = QString::number(QCoreApplication::applicationPid());
        m_a = std::make_unique<ToneSource>(QStringLiteral("rv-e2e-a-") + tag, wavA);
        m_b = std::make_unique<ToneSource>(QStringLiteral("rv-e2e-b-") + tag, wavB);
        QVERIFY(m_a->ok() && m_b->ok());
    }
    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
        m_server.reset();
        if (!m_stand.isEmpty())
            qWarning("[endtoend] the window offered no keys yet for: %s; those steps went through the services",
                     qPrintable(m_stand.join(", ")));
    }

    // Record two speakers, play, save into a folder, quit, start again with
    // the file: both takes are there, each with its own voice.
    void recordPlaySaveQuitAndOpen()
    {
        const QString home = newHome("one");
        const QString project = home + "/projects/episodio-e2e.morvproj";
        {
            App app(home, {m_a->name(), m_b->name()});
            QVERIFY(app.start());
            QVERIFY(meetWindow(app));
            QVERIFY2(!app.waitFor(QStringLiteral("ARMED 2")).isEmpty(), "the two tracks were not armed");

            QVERIFY2(step(app, "ctrl+r", "record", "STATE 2"), "Ctrl+R did not start the take");
            app.pump(3000);
            QVERIFY2(step(app, "ctrl+r", "stop", "STATE 0"), "Ctrl+R did not stop the take");
            const QList<qint64> recorded = framesOf(app.latest(QStringLiteral("STATE 2")));
            QCOMPARE(recorded.size(), 2);
            QVERIFY2(recorded[0] > 2 * kRate, qPrintable(QString::number(recorded[0])));

            // The take left the playhead at its end: back to the start first.
            if (m_keys)
                QVERIFY(pressKeys(m_window, "Home"));
            else
                app.send("home"), m_stand << "Home";
            app.pump(200);
            QVERIFY2(step(app, "space", "play", "STATE 1"), "Space did not start playback");
            app.pump(500);
            QVERIFY2(app.latest(QStringLiteral("STATE")).startsWith(QLatin1String("STATE 1")),
                     "playback ended at once: Home did not bring the playhead back");
            QVERIFY2(step(app, "space", "stop", "STATE 0"), "Space did not stop playback");

            if (m_keys && m_saveDialog) {
                QVERIFY(pressKeys(m_window, "ctrl+s"));
                const QString dialog = app.xWindow(QStringLiteral("Guardar proyecto como"));
                QVERIFY2(!dialog.isEmpty(), "Ctrl+S opened no save dialog");
                // The dialog opens in the projects folder proposing
                // "untitled.morvproj"; the user types a name over it. Keys
                // from the test extension reach the main window, not this
                // modal dialog, though the X focus is on it: here they are
                // sent to the dialog's window itself.
                QVERIFY(xdo({"key", "--window", dialog, "ctrl+a"}));
                QVERIFY(xdo({"type", "--window", dialog, QFileInfo(project).completeBaseName()}));
                QVERIFY(xdo({"key", "--window", dialog, "Return"}));
            } else {
                m_stand << "ctrl+s and the save dialog";
                app.send("save " + project);
            }
            QCOMPARE(app.waitFor(QStringLiteral("SAVED")), QStringLiteral("SAVED ") + project);
            if (m_keys)
                QVERIFY(pressKeys(m_window, "ctrl+q"));
            else
                app.send("quit");
            QVERIFY2(app.waitForExit(10000), "the program did not end on Ctrl+Q");
            QCOMPARE(app.exitCode(), 0);
        }

        App again(home);
        again.setEnv("RV_E2E_SCREENSHOT", QStringLiteral(RV_SCREENSHOT_DIR "/endtoend_two_takes.png"));
        QVERIFY(again.start({project}));
        const QString loaded = again.waitFor(QStringLiteral("LOADED"));
        QVERIFY2(loaded.startsWith(QLatin1String("LOADED 2 ")), qPrintable(loaded));
        const QList<Track> tracks = tracksOf(loaded);
        checkTones(tracks);
        QVERIFY2(std::abs(tracks[0].frames - tracks[1].frames) <= kBlock,
                 qPrintable(QStringLiteral("%1 and %2 frames").arg(tracks[0].frames).arg(tracks[1].frames)));
        QVERIFY2(tracks[0].frames > 2 * kRate && tracks[0].frames < 6 * kRate, qPrintable(QString::number(tracks[0].frames)));
        qInfo("[endtoend] takes of %lld and %lld frames; energies %g/%g and %g/%g at 440/1000 Hz", tracks[0].frames,
              tracks[1].frames, tracks[0].e440, tracks[0].e1000, tracks[1].e440, tracks[1].e1000);
        QVERIFY(again.kill());
    }

    // Killed during the take: the next start offers the restore, and the take
    // comes back up to its last block.
    void killedDuringTheTakeIsRestored()
    {
        const QString home = newHome("two");
        const QString description = home + "/data/Morv/ReziVarivo/recovery/project_recovery.json";
        QList<qint64> before;
        {
            App app(home, {m_a->name(), m_b->name()});
            QVERIFY(app.start());
            QVERIFY(meetWindow(app));
            QVERIFY(!app.waitFor(QStringLiteral("ARMED 2")).isEmpty());
            QVERIFY2(step(app, "ctrl+r", "record", "STATE 2"), "Ctrl+R did not start the take");
            // Long enough for the backup's description to exist beside the
            // takes' copies, which grow block by block.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 15000 && !(QFile::exists(description) && t.elapsed() > 2500))
                app.pump(50);
            QVERIFY2(QFile::exists(description), "no recovery description during the take");
            before = framesOf(app.latest(QStringLiteral("STATE 2")));
            QVERIFY(app.kill());
        }
        QCOMPARE(before.size(), 2);

        App again(home);
        QVERIFY(again.start());
        QVERIFY(meetWindow(again));
        if (m_recoveryDialog) {
            again.pump(1000);
            again.send("button Recuperar grabación|Recuperar");
            const QStringList at = again.waitFor(QStringLiteral("BUTTON")).split(' ');
            QVERIFY2(at.size() == 3, qPrintable(at.join(' ')));
            QVERIFY(clickAt(at[1].toInt(), at[2].toInt()));
        } else {
            m_stand << "the recovery window's Recuperar";
            again.send("recover");
        }
        const QString loaded = again.waitFor(QStringLiteral("LOADED"));
        QVERIFY2(loaded.startsWith(QLatin1String("LOADED 2 ")), qPrintable(loaded));
        const QList<Track> tracks = tracksOf(loaded);
        checkTones(tracks);
        for (int i = 0; i < 2; ++i) {
            // Everything the take held when last reported, less at most the
            // block in flight; more only by what came until the kill.
            QVERIFY2(tracks[i].frames >= before[i] - kBlock && tracks[i].frames <= before[i] + kRate / 2,
                     qPrintable(QStringLiteral("track %1: %2 frames restored, %3 recorded")
                                    .arg(i + 1).arg(tracks[i].frames).arg(before[i])));
        }
        qInfo("[endtoend] restored %lld and %lld frames of %lld and %lld recorded before the kill",
              tracks[0].frames, tracks[1].frames, before[0], before[1]);
        QVERIFY(again.kill());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("RV_E2E_CHILD"))
        return endToEndChildMain(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: the end-to-end test needs an X display (the test command starts Xvfb)");
        return 77;
    }
    QCoreApplication app(argc, argv);
    TestEndToEnd t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_endtoend.moc"
