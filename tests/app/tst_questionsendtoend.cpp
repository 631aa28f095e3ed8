// An answered question as a hand on the mouse meets it: the real program in
// a child process on the test's X display, every click sent through the X
// server, in Spanish and in English. A project with unsaved changes is
// opened over or quit; the question's «Save» is clicked while a long job of
// the child's own holds the job runner, so the save waits behind it, and a
// second button of the question is clicked 0.2 s later. The question is off
// the screen while the save waits (the scene has no dialog open, and the
// screen where its buttons were no longer shows them), the second click
// starts nothing, and once the job ends the one save runs and then what the
// question was asked for: the open dialog once, or the end of the program.
#include "EndToEndChild.h"
#include "EndToEndMain.h"
#include "EndToEndSupport.h"
#include "WindowProbe.h"

#include "JobRunner.h"
#include "ProjectIO.h"
#include "Startup.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace e2e;
using probe::ask;

namespace {

// A job of the child's own on the whole document, running until the parent
// sends "release": what the window asks for meanwhile waits behind it, as
// behind a long edit.
struct Hold
{
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
};

// The child's own commands. The first "hold" also has every save said,
// "SAVED", as it ends.
bool childAnswer(AppServices& s, const QString& line)
{
    static std::shared_ptr<Hold> hold;
    static bool savesSaid = false;
    if (line == QLatin1String("hold")) {
        if (!savesSaid) {
            QObject::connect(s.projectIO, &ProjectIO::projectSaved, s.app, [] { say(QStringLiteral("SAVED")); });
            savesSaid = true;
        }
        auto h = std::make_shared<Hold>();
        JobRunner::Job job;
        job.label = QStringLiteral("Trabajo de la prueba");
        job.documentWide = true;
        job.work = [h](JobContext& context) {
            std::unique_lock<std::mutex> lock(h->mutex);
            while (!h->done && !context.cancelRequested())
                h->released.wait_for(lock, std::chrono::milliseconds(50));
        };
        job.finish = [] {};
        const bool started = !hold && s.jobRunner->start(std::move(job));
        if (started)
            hold = h;
        say(QStringLiteral("HELD %1").arg(int(started)));
        return true;
    }
    if (line == QLatin1String("release")) {
        if (hold) {
            {
                std::lock_guard<std::mutex> lock(hold->mutex);
                hold->done = true;
            }
            hold->released.notify_all();
            hold.reset();
        }
        say(QStringLiteral("RELEASED 1"));
        return true;
    }
    // "JOBS <busy> <what waits behind the running job, or ->".
    if (line == QLatin1String("jobs")) {
        const QString waiting = s.jobRunner->waiting();
        say(QStringLiteral("JOBS %1 %2").arg(int(s.jobRunner->busy())).arg(waiting.isEmpty() ? QStringLiteral("-") : waiting));
        return true;
    }
    return false;
}

int questionsChildMain(int argc, char** argv)
{
    return windowProbeChildMain(argc, argv, childAnswer);
}

struct Texts
{
    QString discard, quit;      // the two questions: title and buttons, left to right
    QString save, drop;         // the buttons clicked
    QString openTitle, cancel;  // the open dialog and its way out
};

Texts textsOf(const QString& lang)
{
    if (lang == QLatin1String("en"))
        return {"Unsaved changes|Save|Discard|Cancel", "Save changes|Save|Discard|Cancel", "Save", "Discard",
                "Open project", "Cancel"};
    return {"Cambios sin guardar|Guardar|Descartar|Cancelar", "Guardar cambios|Guardar|Descartar|Cancelar", "Guardar",
            "Descartar", "Abrir proyecto", "Cancelar"};
}

// How much of `area` two shots of the screen have alike, pixel for pixel.
double sameShare(const QString& a, const QString& b, const QRect& area)
{
    const QImage x(a), y(b);
    if (x.isNull() || y.isNull() || x.size() != y.size() || area.isEmpty())
        return -1;
    const QRect r = area.intersected(x.rect());
    qint64 same = 0;
    for (int j = r.top(); j <= r.bottom(); ++j)
        for (int i = r.left(); i <= r.right(); ++i)
            same += x.pixel(i, j) == y.pixel(i, j) ? 1 : 0;
    return double(same) / double(qint64(r.width()) * r.height());
}

QRect rectOf(const probe::Rect& r)
{
    return QRect(r.x, r.y, r.w, r.h);
}

} // namespace

class TestQuestionsEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString shot(App& app, const QString& name)
    {
        const QString path = QStringLiteral(RV_SCREENSHOT_DIR "/questions_%1.png").arg(name);
        return ask(app, "shot " + path, "SHOT") == QLatin1String("1") ? path : QString();
    }

    static QString windowName(const QString& window)
    {
        QByteArray out;
        return xdo({QStringLiteral("getwindowname"), window}, &out) ? QString::fromUtf8(out).trimmed() : QString();
    }

    // The window's title once it reads `title`, or the last one read when
    // the time is up.
    static QString titleOnceIt(App& app, const QString& window, const QString& title)
    {
        QDeadlineTimer deadline(15000 * kSanitizerSlowdown);
        QString now = windowName(window);
        while (now != title && !deadline.hasExpired() && app.running()) {
            app.pump(50);
            now = windowName(window);
        }
        return now;
    }

private slots:
    void secondClickStartsNothing_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("quit");
        QTest::newRow("es, open over unsaved changes") << "es" << false;
        QTest::newRow("en, open over unsaved changes") << "en" << false;
        QTest::newRow("es, quit with unsaved changes") << "es" << true;
        QTest::newRow("en, quit with unsaved changes") << "en" << true;
    }
    void secondClickStartsNothing()
    {
        QFETCH(QString, lang);
        QFETCH(bool, quit);
        const Texts t = textsOf(lang);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(", ", "_").replace(' ', '_');
        const QString home = probe::newHome(m_dir.path(), tag, lang);
        const QString project = home + QStringLiteral("/projects/episodio.morvproj");
        {
            QFile f(project);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"version": 1, "tracks": [{"name": "Voz", "clips": []}]})");
        }
        App app(home);
        const QString window = probe::start(app, {project});
        QVERIFY(!window.isEmpty());
        const QString clean = QStringLiteral("episodio — Morv Editor");
        QCOMPARE(titleOnceIt(app, window, clean), clean);
        // A track: an unsaved change.
        QVERIFY(pressKeys(window, "ctrl+Return"));
        QCOMPARE(titleOnceIt(app, window, "● " + clean), "● " + clean);

        QVERIFY(pressKeys(window, quit ? "ctrl+q" : "ctrl+o"));
        const QString question = quit ? t.quit : t.discard;
        QCOMPARE(probe::askUntil(app, "qdialog", "QDIALOG", question), question);
        const probe::Rect save = probe::where(app, "pick " + t.save, "PICK");
        const probe::Rect drop = probe::where(app, "pick " + t.drop, "PICK");
        const probe::Rect cancel = probe::where(app, "pick " + t.cancel, "PICK");
        QVERIFY(save.ok() && drop.ok() && cancel.ok());
        const QRect buttons = rectOf(save).united(rectOf(drop)).united(rectOf(cancel));
        const QString asked = shot(app, tag + "_asked");
        QVERIFY(!asked.isEmpty());

        QCOMPARE(ask(app, "hold", "HELD"), QStringLiteral("1"));
        QVERIFY(clickAt(save.cx(), save.cy()));
        app.pump(200);
        QVERIFY(clickAt(drop.cx(), drop.cy()));
        const QString dialog = probe::askUntil(app, "qdialog", "QDIALOG", "none", 5000);
        // The screen where the buttons were, once it shows them no more (as
        // it is when the time is up otherwise).
        QString during;
        double same = -1;
        const QDeadlineTimer drawn(5000 * kSanitizerSlowdown);
        do {
            during = shot(app, tag + "_saving");
            same = sameShare(asked, during, buttons);
        } while ((same < 0 || same >= 0.5) && !drawn.hasExpired());
        const QString jobs = ask(app, "jobs", "JOBS");
        const QString shownMeanwhile = app.latest(QStringLiteral("SHOWN "));
        const bool savedMeanwhile = !app.latest(QStringLiteral("SAVED")).isEmpty();
        QCOMPARE(ask(app, "release", "RELEASED"), QStringLiteral("1"));
        QVERIFY2(jobs.startsWith(QLatin1String("1 ")) && !jobs.endsWith(QLatin1String(" -")),
                 qPrintable("the save did not wait behind the job: " + jobs));
        QCOMPARE(dialog, QStringLiteral("none"));
        QVERIFY2(same >= 0 && same < 0.5,
                 qPrintable(QStringLiteral("the question's buttons are still on the screen (%1 of their pixels unchanged)")
                                .arg(same)));
        QVERIFY2(shownMeanwhile.isEmpty(), qPrintable("a dialog opened while the save waited: " + shownMeanwhile));
        QVERIFY(!savedMeanwhile);

        QVERIFY2(!app.waitFor(QStringLiteral("SAVED"), 30000).isEmpty(), "the save never ran");
        if (quit) {
            QVERIFY2(app.waitForExit(30000), "the program did not end after the save");
            QCOMPARE(app.exitCode(), 0);
            QVERIFY(app.latest(QStringLiteral("SHOWN ")).isEmpty());
            return;
        }
        const QString shown = app.waitFor(QStringLiteral("SHOWN "), 30000);
        QCOMPARE(shown, QStringLiteral("SHOWN QFileDialog|%1 menus=0").arg(t.openTitle));
        QCOMPARE(windowName(window), clean);
        QVERIFY(!shot(app, tag + "_then_open").isEmpty());
        QVERIFY(probe::clickOn(app, "wbutton " + t.cancel, "WBUTTON"));
        QCOMPARE(probe::askUntil(app, "widgets", "WIDGETS", "none"), QStringLiteral("none"));
        QCOMPARE(probe::askUntil(app, "jobs", "JOBS", "0 -"), QStringLiteral("0 -"));
        // The one open dialog was the one after the save.
        QCOMPARE(app.latest(QStringLiteral("SHOWN ")), shown);
        QCOMPARE(ask(app, "qdialog", "QDIALOG"), QStringLiteral("none"));
        QVERIFY(app.kill());
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestQuestionsEndToEnd>(argc, argv, questionsChildMain, "the questions test");
}

#include "tst_questionsendtoend.moc"
