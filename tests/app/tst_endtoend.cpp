// The whole program as a user meets it: the real start-up in a child process
// on the test's X display and audio server, two tracks armed on two virtual
// sources that play different tones, and the user's steps sent as real key
// and mouse events through the X server (XTEST, by xdotool). The child only
// routes and arms the tracks and reports what the document holds.
#include "EndToEndChild.h"
#include "EndToEndSupport.h"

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

using namespace e2e;

// Two takes of one recording start and stop on the same engine command, but
// each device delivers whole blocks of the server's quantum, which the
// session may raise up to its default maximum of 2048 frames.
constexpr qint64 kBlock = 2048;
constexpr double kToneA = 440, kToneB = 1000;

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

    Stage m_stage;
    QString m_window;   // the main window of the program now running
    bool m_keys = true; // the window offers the shortcuts
    bool m_saveDialog = true, m_recoveryDialog = true;
    QStringList m_stand; // the steps done through the services, for the log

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
        bool skip = false;
        const QString why = m_stage.start(QStringLiteral("rv-e2e"), kToneA, kToneB, &skip);
        if (skip)
            QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase()
    {
        m_stage.stop();
        if (!m_stand.isEmpty())
            qWarning("[endtoend] the window offered no keys yet for: %s; those steps went through the services",
                     qPrintable(m_stand.join(", ")));
    }

    // Record two speakers, play, save into a folder, quit, start again with
    // the file: both takes are there, each with its own voice.
    void recordPlaySaveQuitAndOpen()
    {
        const QString home = m_stage.newHome("one");
        const QString project = home + "/projects/episodio-e2e.morvproj";
        {
            App app(home, {m_stage.sourceA(), m_stage.sourceB()});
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
                QVERIFY(typeIntoField(app, dialog, QStringLiteral("Guardar proyecto como"), QFileInfo(project).completeBaseName()));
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
        const QString home = m_stage.newHome("two");
        const QString description = home + "/data/Morv/ReziVarivo/recovery/project_recovery.json";
        QList<qint64> before;
        {
            App app(home, {m_stage.sourceA(), m_stage.sourceB()});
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
