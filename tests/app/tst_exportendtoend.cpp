// The window stays the user's while an export runs: the real program in a
// child process on the test's X display, an episode with unsaved changes,
// an export started from the export panel by hand and held part-way by its
// encoder. Meanwhile Ctrl+S, a click on play and the master limiter switched
// on in its window, all through the X server's keyboard and mouse: the save
// waits behind the export, named on the busy badge beside the export's
// percentage, and runs after it (a saved archive, no ● in the title); the
// exported samples are those of an export of the document as it stood when
// the export started. The window is saved on screen while the export runs,
// in Spanish and in English.
#include "EncoderGate.h"
#include "EndToEndChild.h"
#include "EndToEndMain.h"
#include "EndToEndSupport.h"
#include "WindowProbe.h"

#include "AudioEngine.h"
#include "ExportManager.h"
#include "JobRunner.h"
#include "MasterChain.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace e2e;
using probe::ask;
using probe::clickOn;

namespace {

// The episode: three voices of a minute, loud enough together for the
// master limiter to be heard when it is switched on.
constexpr qint64 kEpisodeFrames = 60 * kRate;
// What the encoder takes before it waits: some 27 s of the minute, past the
// first voice's share of the progress (25 %).
constexpr qint64 kHeldBytes = 158 * 65536;

// ---------------------------------------------------------------- the child

bool shownItem(const QQuickItem* i)
{
    for (; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    return true;
}

// The first shown item of the program's scene windows that `pred` accepts.
QQuickItem* findShown(const std::function<bool(QQuickItem*)>& pred)
{
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* under) -> QQuickItem* {
        const auto items = under->childItems();
        for (QQuickItem* i : items) {
            if (shownItem(i) && i->width() > 0 && i->height() > 0 && pred(i))
                return i;
            if (QQuickItem* found = walk(i))
                return found;
        }
        return nullptr;
    };
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->isVisible())
            if (QQuickItem* found = walk(q->contentItem()))
                return found;
    return nullptr;
}

QString rectOf(const QQuickItem* i)
{
    if (!i)
        return QStringLiteral("none");
    const QPointF p = i->mapToGlobal(QPointF(0, 0));
    return QStringLiteral("%1,%2,%3,%4").arg(qRound(p.x())).arg(qRound(p.y())).arg(qRound(i->width())).arg(qRound(i->height()));
}

// A line of the busy badge as drawn, empty while it is hidden.
QString badgeLine(AppServices& s, const char* name)
{
    QQuickWindow* w = mainWindow(s);
    QObject* o = w ? w->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    return o && o->property("visible").toBool() ? o->property("text").toString() : QString();
}

QList<float> voice(int index)
{
    QList<float> s(kEpisodeFrames * 2);
    const double hz = 180.0 + 70.0 * index;
    for (qint64 f = 0; f < kEpisodeFrames; ++f) {
        const double t = double(f) / kRate;
        const double gate = std::fmod(t + 0.4 * index, 1.7) < 1.1 ? 1.0 : 0.05;
        const double v = 0.7 * std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(2 * M_PI * 3.1 * hz * t);
        s[2 * f] = float(0.55 * gate * v);
        s[2 * f + 1] = float(0.5 * gate * v);
    }
    return s;
}

// The test's own questions and steps, beside the probe's:
//   episode <path>    EPISODE <saved> <dirty>   three voices, saved there once, then changed
//   exportref <path>  EXPORTREF <ok>            an export of the document as it stands (FLAC)
//   busy              BUSY <exporting>|<running job>|<badge's line>|<badge's next line>
//   object <name>     OBJECT x,y,w,h            the shown item of that object name
//   tip <text>        TIP x,y,w,h               the shown button of that tooltip
//   reveal <name>     REVEALED                  its form scrolled so the item shows
//   wintitle          WINTITLE <title>
//   state             ENGINE <transport state>
//   limiter           LIMITER <enabled>         the master limiter
//   stop              STOPPED 1
// and, as they happen, "EXPORTED <ok>" and "SAVED <path>".
bool exportCommands(AppServices& s, const QString& line)
{
    const QString cmd = line.section(' ', 0, 0);
    const QString arg = line.section(' ', 1);
    if (cmd == QLatin1String("episode")) {
        QObject::connect(s.exportManager, &ExportManager::exportFinished, s.app,
                         [](bool ok) { say(QStringLiteral("EXPORTED %1").arg(int(ok))); });
        QObject::connect(s.projectIO, &ProjectIO::projectSaved, s.app,
                         [&s] { say(QStringLiteral("SAVED %1").arg(s.projectIO->currentPath())); });
        for (int t = 0; t < 3; ++t) {
            s.trackModel->addTrack(QStringLiteral("Voz %1").arg(t + 1));
            const int src = s.trackModel->addSourceToTrack(t, voice(t), kRate, 2);
            s.trackModel->addClipRaw(t, src, 0, 0, kEpisodeFrames);
        }
        s.trackModel->trackFxChain(1)->compressor->setEnabled(true);
        const bool saved = s.projectIO->save(arg);
        s.trackModel->updateGain(0, 0.9f);
        say(QStringLiteral("EPISODE %1 %2").arg(int(saved)).arg(int(s.projectIO->isDirty())));
    } else if (cmd == QLatin1String("exportref")) {
        const bool ok = s.exportManager->exportWithOptions(arg, {{QStringLiteral("format"), QStringLiteral("flac")}});
        say(QStringLiteral("EXPORTREF %1").arg(int(ok)));
    } else if (cmd == QLatin1String("busy")) {
        say(QStringLiteral("BUSY %1|%2|%3|%4")
                .arg(int(s.exportManager->isExporting()))
                .arg(s.jobRunner->label(), badgeLine(s, "jobBusyText"), badgeLine(s, "jobWaitingText")));
    } else if (cmd == QLatin1String("object")) {
        say(QStringLiteral("OBJECT ") + rectOf(findShown([&](QQuickItem* i) { return i->objectName() == arg; })));
    } else if (cmd == QLatin1String("tip")) {
        say(QStringLiteral("TIP ")
            + rectOf(findShown([&](QQuickItem* i) { return i->property("toolTipText").toString() == arg; })));
    } else if (cmd == QLatin1String("reveal")) {
        QQuickItem* item = findShown([&](QQuickItem* i) { return i->objectName() == arg; });
        QQuickItem* flick = item ? item->parentItem() : nullptr;
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        if (flick) {
            auto* content = flick->property("contentItem").value<QQuickItem*>();
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            const double most = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
            flick->setProperty("contentY", std::clamp(y - 20.0, 0.0, most));
        }
        say(QStringLiteral("REVEALED %1").arg(int(flick != nullptr)));
    } else if (cmd == QLatin1String("wintitle")) {
        QQuickWindow* w = mainWindow(s);
        say(QStringLiteral("WINTITLE ") + (w ? w->title() : QString()));
    } else if (cmd == QLatin1String("state")) {
        say(QStringLiteral("ENGINE %1").arg(int(s.audioEngine->state())));
    } else if (cmd == QLatin1String("limiter")) {
        say(QStringLiteral("LIMITER %1").arg(int(s.masterChain->limiter()->isEnabled())));
    } else if (cmd == QLatin1String("stop")) {
        s.audioEngine->stop();
        say(QStringLiteral("STOPPED 1"));
    } else {
        return false;
    }
    return true;
}

int exportChildMain(int argc, char** argv)
{
    return windowProbeChildMain(argc, argv, exportCommands);
}

// --------------------------------------------------------------- the parent

struct Texts
{
    QString file, exportItem, normalize, dialog, exporting, saving, next, play, effects, dynamics, limiter;
};

Texts textsOf(const QString& lang)
{
    if (lang == QLatin1String("en"))
        return {"File", "Export episode…", "Normalize to LUFS", "Export episode", "Exporting episode…",
                "Saving project…", "Next: “%1”", "Play (Space)", "Effects", "Dynamics", "Limiter…"};
    return {"Archivo", "Exportar episodio…", "Normalizar a LUFS", "Exportar episodio", "Exportando episodio…",
            "Guardando proyecto…", "Después: «%1»", "Reproducir (Espacio)", "Efectos", "Dinámica", "Limitador…"};
}

// The samples of an audio file as 32-bit integers, decoded by ffmpeg.
QByteArray decoded(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "s32le", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

} // namespace

class TestExportEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_window;

    // Asks "busy" until `wanted` holds for its fields or the time is up; the
    // last answer's fields.
    static QStringList busyUntil(App& app, const std::function<bool(const QStringList&)>& wanted)
    {
        QDeadlineTimer deadline(30000 * kSanitizerSlowdown);
        QStringList f;
        do {
            f = ask(app, QStringLiteral("busy"), QStringLiteral("BUSY")).split('|');
            if (f.size() == 4 && wanted(f))
                break;
            app.pump(100);
        } while (!deadline.hasExpired() && app.running());
        return f;
    }

private slots:
    void saveAndPlayDuringAnExport_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("es") << "es";
        QTest::newRow("en") << "en";
    }
    void saveAndPlayDuringAnExport()
    {
        QFETCH(QString, lang);
        const Texts t = textsOf(lang);
        EncoderGate gate(kHeldBytes);
        QVERIFY(gate.ok());
        const QString home = probe::newHome(m_dir.path(), lang, lang);
        App app(home);
        app.setEnv(QStringLiteral("PATH"), gate.binDir() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        QVERIFY(!(m_window = probe::start(app)).isEmpty());

        const QString project = home + QStringLiteral("/projects/episodio.morvproj");
        QCOMPARE(ask(app, "episode " + project, "EPISODE"), QStringLiteral("1 1"));
        const QString dirtyTitle = probe::askUntil(app, "wintitle", "WINTITLE", "● episodio — Morv Editor");
        QCOMPARE(dirtyTitle, QStringLiteral("● episodio — Morv Editor"));
        const QDateTime savedAt = QFileInfo(project).lastModified();

        // What the document gives as it stands.
        gate.open();
        app.send("exportref " + home + "/before.flac");
        // The exporter's callers hear its end inside the call.
        QCOMPARE(app.waitFor(QStringLiteral("EXPORTED "), 120000 * kSanitizerSlowdown), QStringLiteral("EXPORTED 1"));
        QCOMPARE(app.waitFor(QStringLiteral("EXPORTREF "), 5000), QStringLiteral("EXPORTREF 1"));

        // The export panel by hand: FLAC, no loudness normalisation (which
        // would mix the whole episode before the encoder sees any of it).
        QVERIFY(clickOn(app, "title " + t.file, "TITLE"));
        QVERIFY2(clickOn(app, "item " + t.exportItem, "ITEM"), qPrintable("no " + t.exportItem));
        QVERIFY2(clickOn(app, "pick MP3 (192k CBR)", "PICK"), "no format choice");
        QVERIFY2(clickOn(app, "pick FLAC", "PICK"), "no FLAC among the formats");
        QVERIFY2(clickOn(app, "pick " + t.normalize, "PICK"), qPrintable("no " + t.normalize));
        QCOMPARE(ask(app, "reveal exportStartButton", "REVEALED"), QStringLiteral("1"));
        QVERIFY(clickOn(app, "object exportStartButton", "OBJECT"));
        QVERIFY2(!app.waitFor(QStringLiteral("SHOWN QFileDialog|") + t.dialog, 30000).isEmpty(), "no file dialog");
        const QString dialog = app.xWindow(t.dialog);
        QVERIFY(!dialog.isEmpty());
        QVERIFY(typeIntoField(app, dialog, t.dialog, home + "/during.flac"));
        QVERIFY(xdo({"key", "--window", dialog, "Return"}));

        // Held by its encoder after the first voice's share, the export runs
        // and the badge shows how far it got.
        const QString running = t.exporting + QStringLiteral(" 25 %");
        QStringList busy = busyUntil(app, [&](const QStringList& f) { return f[0] == "1" && f[2] == running; });
        QCOMPARE(busy.value(0), QStringLiteral("1"));
        QCOMPARE(busy.value(1), t.exporting);
        QCOMPARE(busy.value(2), running);

        // Ctrl+S: the save waits for the export, and the badge says so.
        QVERIFY(pressKeys(m_window, "ctrl+s"));
        const QString next = t.next.arg(t.saving);
        busy = busyUntil(app, [&](const QStringList& f) { return f[3] == next; });
        QCOMPARE(busy.value(3), next);

        // Play, with the transport bar's button.
        QVERIFY2(clickOn(app, "tip " + t.play, "TIP"), qPrintable("no button " + t.play));
        QCOMPARE(probe::askUntil(app, "state", "ENGINE", "1"), QStringLiteral("1"));

        // The master limiter switched on in its window.
        QVERIFY(clickOn(app, "title " + t.effects, "TITLE"));
        QVERIFY2(clickOn(app, "item " + t.dynamics, "ITEM"), qPrintable("no " + t.dynamics));
        QVERIFY2(clickOn(app, "item " + t.limiter, "ITEM"), qPrintable("no " + t.limiter));
        QVERIFY2(clickOn(app, "object limiterBadge", "OBJECT"), "no limiter window");
        QCOMPARE(probe::askUntil(app, "limiter", "LIMITER", "1"), QStringLiteral("1"));

        // All of it landed while the export ran.
        busy = busyUntil(app, [](const QStringList&) { return true; });
        QCOMPARE(busy.value(0), QStringLiteral("1"));
        QCOMPARE(busy.value(2), running);
        QCOMPARE(busy.value(3), next);
        QCOMPARE(ask(app, QStringLiteral("shot " RV_SCREENSHOT_DIR "/export_during_%1.png").arg(lang), "SHOT"),
                 QStringLiteral("1"));
        QVERIFY(QFileInfo(project).lastModified() == savedAt);

        // Let go, the export ends first, then the save runs.
        gate.open();
        QCOMPARE(app.waitFor(QStringLiteral("EXPORTED "), 120000 * kSanitizerSlowdown), QStringLiteral("EXPORTED 1"));
        QCOMPARE(app.waitFor(QStringLiteral("SAVED "), 60000 * kSanitizerSlowdown), "SAVED " + project);
        QCOMPARE(probe::askUntil(app, "wintitle", "WINTITLE", "episodio — Morv Editor"),
                 QStringLiteral("episodio — Morv Editor"));
        QVERIFY(QFileInfo(project).lastModified() > savedAt);
        busy = busyUntil(app, [](const QStringList& f) { return f[0] == "0" && f[2].isEmpty() && f[3].isEmpty(); });
        QCOMPARE(busy.value(0), QStringLiteral("0"));
        QCOMPARE(busy.value(2), QString());
        QCOMPARE(busy.value(3), QString());
        // What the user did meanwhile stays done.
        QCOMPARE(ask(app, "limiter", "LIMITER"), QStringLiteral("1"));
        QCOMPARE(ask(app, "state", "ENGINE"), QStringLiteral("1"));
        QCOMPARE(ask(app, "stop", "STOPPED"), QStringLiteral("1"));
        QVERIFY(app.kill());

        // The export is the document as it stood when it started.
        const QByteArray before = decoded(home + "/before.flac");
        QCOMPARE(before.size(), qsizetype(kEpisodeFrames * 2 * 4));
        QVERIFY2(decoded(home + "/during.flac") == before, "the samples differ from the export of the document");
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestExportEndToEnd>(argc, argv, exportChildMain, "the export test");
}

#include "tst_exportendtoend.moc"
