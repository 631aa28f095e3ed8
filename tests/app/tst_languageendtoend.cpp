// Qt's own texts follow the interface language, both ways and at once: the
// real program in a child process on the test's X display, the language
// switched in the preferences window with the X mouse, and after each switch
// the dialogs Qt draws for the program looked at as a user meets them: the
// import file dialog, the unsaved-changes question made with the window, the
// message box the open dialog shows for a file that is not there, and the
// preferences' folder dialog, which is kept once made. The
// screen is saved at each of them, in each language.
#include "EndToEndMain.h"
#include "EndToEndSupport.h"
#include "WindowProbe.h"

#include <QTemporaryDir>
#include <QTest>

using namespace e2e;
using probe::ask;
using probe::clickOn;

namespace {

struct Texts
{
    QString file, importItem, preferencesItem, importTitle, openTitle, close;
    QStringList fileDialog; // labels and buttons the import dialog shows
    QString folderType;     // "<type column>: <a folder's type>"
    QString discard;        // title and buttons of the unsaved-changes question
    QString notFound, ok;   // the open dialog's box for a missing file
    QString entry;          // this language in the preferences' list
    QString choose;         // the preferences' button for the projects folder
    QStringList folderDialog;
};

Texts textsOf(const QString& lang)
{
    if (lang == QLatin1String("en"))
        return {"File", "Import audio…", "Preferences…", "Import audio", "Open project", "Close",
                {"Look in:", "File name:", "Files of type:", "Open", "Cancel"}, "Type: Folder",
                "Unsaved changes|Save|Discard|Cancel", "File not found.", "OK", "English", "Choose…",
                {"Look in:", "Directory:", "Choose", "Cancel"}};
    return {"Archivo", "Importar audio…", "Preferencias…", "Importar audio", "Abrir proyecto", "Cerrar",
            {"Ver en:", "Nombre de fichero:", "Ficheros de tipo:", "Abrir", "Cancelar"}, "Tipo: Carpeta",
            "Cambios sin guardar|Guardar|Descartar|Cancelar", "Fichero no encontrado.", "Aceptar", "Español", "Elegir…",
            {"Ver en:", "Directorio:", "Seleccionar", "Cancelar"}};
}

} // namespace

class TestLanguageEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_window;

    void shot(App& app, const QString& name)
    {
        QCOMPARE(ask(app, "shot " RV_SCREENSHOT_DIR "/language_" + name + ".png", "SHOT"), QStringLiteral("1"));
    }

    // A Widgets dialog has shown: its X window, once it is on the display.
    QString dialogWindow(App& app, const QString& title)
    {
        const QString shown = app.waitFor(QStringLiteral("SHOWN "), 30000);
        if (shown.isEmpty())
            return QString();
        return app.xWindow(title);
    }

    // The user's way: File → Preferences…, the language list, the entry.
    void switchTo(App& app, const QString& from, const QString& to)
    {
        const Texts a = textsOf(from), b = textsOf(to);
        QVERIFY(clickOn(app, "title " + a.file, "TITLE"));
        QVERIFY2(clickOn(app, "item " + a.preferencesItem, "ITEM"), "the File menu shows no preferences item");
        QVERIFY2(clickOn(app, "pick " + a.entry, "PICK"), "the preferences show no language list");
        QVERIFY2(clickOn(app, "pick " + b.entry, "PICK"), qPrintable("the language list offers no " + b.entry));
        QVERIFY(clickOn(app, "pick " + b.close, "PICK"));
        QCOMPARE(probe::askUntil(app, "menus", "MENUS", "0"), QStringLiteral("0"));
    }

    // `step` names the screenshots: the run's first language, the step and
    // the language shown.
    void checkDialogs(App& app, const QString& lang, const QString& step)
    {
        const Texts t = textsOf(lang);

        // The import dialog: its labels, its buttons and a folder's type.
        QVERIFY(clickOn(app, "title " + t.file, "TITLE"));
        QVERIFY2(clickOn(app, "item " + t.importItem, "ITEM"), qPrintable("the File menu shows no " + t.importItem));
        QVERIFY2(!dialogWindow(app, t.importTitle).isEmpty(), "no import dialog");
        const QStringList shown = ask(app, "widgets", "WIDGETS").split('|');
        for (const QString& text : t.fileDialog)
            QVERIFY2(shown.contains(text), qPrintable(QStringLiteral("%1, %2: the import dialog lacks \"%3\": %4")
                                                          .arg(step, lang, text, shown.join(", "))));
        const QString type = probe::askUntil(app, "foldertype", "FOLDERTYPE", t.folderType);
        shot(app, "import_" + step);
        QVERIFY(clickOn(app, "wbutton " + t.fileDialog.last(), "WBUTTON"));
        QCOMPARE(type, t.folderType);

        // The unsaved-changes question, made with the window before any switch.
        // A track makes the project unsaved; the program takes the keys in order.
        QVERIFY(pressKeys(m_window, "ctrl+Return"));
        QVERIFY(pressKeys(m_window, "ctrl+n"));
        const QString question = probe::askUntil(app, "qdialog", "QDIALOG", t.discard);
        shot(app, "discard_" + step);
        // Discarded: the new project is a clean one, which the open below
        // then replaces without asking.
        QVERIFY(clickOn(app, "pick " + t.discard.section('|', -2, -2), "PICK"));
        QCOMPARE(question, t.discard);
        QCOMPARE(probe::askUntil(app, "qdialog", "QDIALOG", "none"), QStringLiteral("none"));

        // The open dialog, given a file that is not there: Qt's message box.
        QVERIFY(pressKeys(m_window, "ctrl+o"));
        const QString open = dialogWindow(app, t.openTitle);
        QVERIFY2(!open.isEmpty(), "Ctrl+O opened no dialog");
        QVERIFY(typeIntoField(app, open, t.openTitle, "no-such-episode.morvproj"));
        QVERIFY(xdo({"key", "--window", open, "Return"}));
        QVERIFY2(app.waitFor(QStringLiteral("SHOWN QMessageBox"), 30000).size() > 0, "no box for the missing file");
        const QString box = ask(app, "widgets", "WIDGETS");
        shot(app, "not_found_" + step);
        QVERIFY(clickOn(app, "wbutton " + t.ok, "WBUTTON"));
        QVERIFY2(box.contains(t.notFound) && box.split('|').contains(t.ok),
                 qPrintable(QStringLiteral("%1, %2: %3").arg(step, lang, box)));
        QVERIFY(clickOn(app, "wbutton " + t.fileDialog.last(), "WBUTTON"));
        QCOMPARE(probe::askUntil(app, "widgets", "WIDGETS", "none"), QStringLiteral("none"));

        // The preferences' folder dialog: made the first time it opens and
        // kept, so after a switch it is one made in the other language.
        QVERIFY(clickOn(app, "title " + t.file, "TITLE"));
        QVERIFY(clickOn(app, "item " + t.preferencesItem, "ITEM"));
        QVERIFY2(clickOn(app, "pick " + t.choose, "PICK"), qPrintable("the preferences show no " + t.choose));
        QVERIFY2(!app.waitFor(QStringLiteral("SHOWN QFileDialog"), 30000).isEmpty(), "no folder dialog");
        const QStringList folder = ask(app, "widgets", "WIDGETS").split('|');
        shot(app, "folder_" + step);
        QVERIFY(clickOn(app, "wbutton " + t.folderDialog.last(), "WBUTTON"));
        QVERIFY(clickOn(app, "pick " + t.close, "PICK"));
        for (const QString& text : t.folderDialog)
            QVERIFY2(folder.contains(text), qPrintable(QStringLiteral("%1, %2: the folder dialog lacks \"%3\": %4")
                                                           .arg(step, lang, text, folder.join(", "))));
    }

private slots:
    void qtTextsFollowEverySwitch_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("from Spanish to English and back") << "es" << "en";
        QTest::newRow("from English to Spanish and back") << "en" << "es";
    }
    void qtTextsFollowEverySwitch()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        App app(probe::newHome(m_dir.path(), first, first));
        QVERIFY(!(m_window = probe::start(app)).isEmpty());

        const QString langs[] = {first, second, first};
        for (int i = 0; i < 3 && !QTest::currentTestFailed(); ++i) {
            if (i > 0)
                switchTo(app, langs[i - 1], langs[i]);
            if (!QTest::currentTestFailed())
                checkDialogs(app, langs[i], QStringLiteral("%1_%2_%3").arg(first).arg(i + 1).arg(langs[i]));
        }
        QVERIFY(app.kill());
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestLanguageEndToEnd>(argc, argv, windowProbeChildMain, "the language test");
}

#include "tst_languageendtoend.moc"
