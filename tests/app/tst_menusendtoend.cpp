// The menu bar as a hand on the mouse works it: the real program in a child
// process on the test's X display, every click and key sent through the X
// server. A click on a title opens its menu at once, whatever closed the
// menu before (Escape, a second click, a chosen item); and an item that
// opens a file dialog has closed its menu before the dialog appears.
#include "EndToEndMain.h"
#include "EndToEndSupport.h"
#include "WindowProbe.h"

#include <QTemporaryDir>
#include <QTest>

using namespace e2e;
using probe::ask;
using probe::clickOn;

class TestMenusEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_window;

    static QString menus(App& app, const QString& expected) { return probe::askUntil(app, "menus", "MENUS", expected); }

private slots:
    // Each step and the menus drawn open after it ("n titles").
    void titlesOpenOnTheFirstClick()
    {
        struct Step
        {
            const char* what; // "click <title>", "hover <title>" or "key <keys>" (alt+e: the title's mnemonic)
            const char* open;
        };
        const Step steps[] = {
            {"click Archivo", "1 Archivo"},      {"key Escape", "0"},
            {"click Archivo", "1 Archivo"},      {"key Escape", "0"},
            {"click Editar", "1 Editar"},        {"key Escape", "0"},
            {"click Herramientas", "1 Herramientas"}, {"key Escape", "0"},
            {"click Editar", "1 Editar"},        {"click Editar", "0"},
            {"click Archivo", "1 Archivo"},      {"hover Editar", "1 Editar"},
            {"hover Herramientas", "1 Herramientas"}, {"click Herramientas", "0"},
            {"hover Archivo", "0"},             {"click Archivo", "1 Archivo"},
            {"key Escape", "0"},                 {"key alt+e", "1 Editar"},
            {"key Escape", "0"},                 {"click Editar", "1 Editar"},
            {"key Escape", "0"},
        };
        App app(probe::newHome(m_dir.path(), "titles", "es"));
        QVERIFY(!(m_window = probe::start(app)).isEmpty());
        int n = 0;
        for (const Step& s : steps) {
            const QString what = QString::fromLatin1(s.what);
            const QString verb = what.section(' ', 0, 0), target = what.section(' ', 1);
            if (verb == QLatin1String("key")) {
                QVERIFY(pressKeys(m_window, target));
            } else {
                const probe::Rect r = probe::where(app, "title " + target, "TITLE");
                QVERIFY2(r.ok(), qPrintable("no title " + target));
                QVERIFY(verb == QLatin1String("click") ? clickAt(r.cx(), r.cy())
                                                       : xdo({"mousemove", QString::number(r.cx()), QString::number(r.cy())}));
            }
            const QString open = menus(app, QString::fromLatin1(s.open));
            if (++n == 3 || n == 5)
                QCOMPARE(ask(app, QStringLiteral("shot " RV_SCREENSHOT_DIR "/menus_after_escape_%1.png").arg(n), "SHOT"),
                         QStringLiteral("1"));
            QVERIFY2(open == QString::fromLatin1(s.open),
                     qPrintable(QStringLiteral("step %1 (%2): open menus \"%3\", wanted \"%4\"").arg(n).arg(what, open, s.open)));
        }
        QVERIFY(app.kill());
    }

    // An item that opens a modal file dialog: the menu is closed by the time
    // the dialog shows, and stays closed while it is open.
    void chosenItemClosesItsMenuFirst_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("open project") << "Abrir proyecto…" << "Abrir proyecto";
        QTest::newRow("import audio") << "Importar audio…" << "Importar audio";
        QTest::newRow("save as") << "Guardar como…" << "Guardar proyecto como";
    }
    void chosenItemClosesItsMenuFirst()
    {
        QFETCH(QString, item);
        QFETCH(QString, dialog);
        App app(probe::newHome(m_dir.path(), QTest::currentDataTag(), "es"));
        QVERIFY(!(m_window = probe::start(app)).isEmpty());
        QVERIFY(clickOn(app, "title Archivo", "TITLE"));
        QCOMPARE(menus(app, "1 Archivo"), QStringLiteral("1 Archivo"));
        QVERIFY(clickOn(app, "item " + item, "ITEM"));
        const QString shown = app.waitFor(QStringLiteral("SHOWN QFileDialog|"), 30000);
        QVERIFY2(!app.xWindow(dialog).isEmpty(), qPrintable("no dialog " + dialog));
        app.pump(300); // a few frames of the window behind the dialog
        const QString during = ask(app, "menus", "MENUS");
        QCOMPARE(ask(app, "shot " RV_SCREENSHOT_DIR "/menus_dialog_" + QString(QTest::currentDataTag()).replace(' ', '_')
                              + ".png",
                     "SHOT"),
                 QStringLiteral("1"));
        QVERIFY(clickOn(app, "wbutton Cancelar", "WBUTTON"));
        QCOMPARE(shown, QStringLiteral("SHOWN QFileDialog|%1 menus=0").arg(dialog));
        QCOMPARE(during, QStringLiteral("0"));
        // And the bar is as it was: the next click opens a menu at once.
        QCOMPARE(probe::askUntil(app, "widgets", "WIDGETS", "none"), QStringLiteral("none"));
        QVERIFY(clickOn(app, "title Archivo", "TITLE"));
        QCOMPARE(menus(app, "1 Archivo"), QStringLiteral("1 Archivo"));
        QVERIFY(app.kill());
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestMenusEndToEnd>(argc, argv, windowProbeChildMain, "the menus test");
}

#include "tst_menusendtoend.moc"
