#include "LanguageManager.h"
#include "Sanitizers.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// The effective language depends on the system locale, which Qt reads once
// per process from the environment; each locale case therefore runs this
// executable again as a child in probe mode.
static int probeMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LanguageManager* lm = LanguageManager::instance();
    lm->init(nullptr);
    std::printf("%s %s %d %d\n", qPrintable(lm->currentLanguage()), qPrintable(lm->effectiveLanguage()),
                lm->translatorInstalled() ? 1 : 0, lm->qtTranslatorInstalled() ? 1 : 0);
    return 0;
}

// Qt's texts as a program with a QQmlApplicationEngine meets them: a button
// of Qt's dialogs and the type its file dialog gives a folder, at start and
// after a switch to the other language and back ("<button>/<folder>" each).
static int qtProbeMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QQmlApplicationEngine engine;
    LanguageManager* lm = LanguageManager::instance();
    lm->init(&engine);
    // The engine installs its own catalogue of Qt's texts when it loads its
    // first scene, as the program's does.
    engine.loadData("import QtQml\nQtObject {}");
    QTemporaryDir dir;
    const QAbstractFileIconProvider icons;
    const auto texts = [&] {
        return QCoreApplication::translate("QPlatformTheme", "Cancel") + QLatin1Char('/') + icons.type(QFileInfo(dir.path()));
    };
    QStringList seen{texts()};
    const QString first = lm->effectiveLanguage();
    lm->setLanguage(first == QLatin1String("es") ? QStringLiteral("en") : QStringLiteral("es"));
    seen << texts();
    lm->setLanguage(first);
    seen << texts();
    std::printf("%s\n", qPrintable(seen.join(QLatin1Char(' '))));
    return 0;
}

// What this executable prints run again as a probe of `mode`, under the
// configuration folder and the system locale given.
static QString probe(const char* mode, const QString& config, const QString& locale)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RV_LANGUAGE_PROBE", QString::fromLatin1(mode));
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("LC_ALL", locale);
    env.insert("LANG", locale);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(10000 * kSanitizerSlowdown))
        return QStringLiteral("(the probe did not finish)");
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

class TestLanguageManager : public QObject
{
    Q_OBJECT
private slots:
    void startupLanguage_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no stored choice
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected"); // "current effective installed qtInstalled"
        QTest::newRow("auto, Mexican Spanish") << "" << "es_MX.UTF-8" << "auto es 0 1";
        QTest::newRow("auto, French") << "" << "fr_FR.UTF-8" << "auto en 1 0";
        QTest::newRow("auto, US English") << "" << "en_US.UTF-8" << "auto en 1 0";
        QTest::newRow("en chosen on Spanish system") << "en" << "es_ES.UTF-8" << "en en 1 0";
        QTest::newRow("es chosen on English system") << "es" << "en_US.UTF-8" << "es es 0 1";
        QTest::newRow("upper-case EN acts as auto") << "EN" << "es_ES.UTF-8" << "auto es 0 1";
        QTest::newRow("unknown value acts as auto") << "de" << "de_DE.UTF-8" << "auto en 1 0";
    }
    void startupLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QTemporaryDir config;
        if (!stored.isEmpty()) {
            QSettings s(config.path() + "/MorvStudio/ReziVarivo.conf", QSettings::IniFormat);
            s.setValue("app/language", stored);
        }
        QCOMPARE(probe("1", config.path(), locale), expected);
        if (!stored.isEmpty()) { // the stored value is never rewritten at start
            QSettings s(config.path() + "/MorvStudio/ReziVarivo.conf", QSettings::IniFormat);
            QCOMPARE(s.value("app/language").toString(), stored);
        }
    }

    // Qt's own catalogue follows the choice, not the system's locale, which
    // the application engine would install for itself; and the folder type
    // Qt's Spanish catalogue lacks comes from ours.
    void qtTextsFollowTheChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English on a Spanish system") << "en" << "es_ES.UTF-8" << "Cancel/Folder Cancelar/Carpeta Cancel/Folder";
        QTest::newRow("auto on a Spanish system") << "auto" << "es_ES.UTF-8" << "Cancelar/Carpeta Cancel/Folder Cancelar/Carpeta";
        QTest::newRow("Spanish on an English system") << "es" << "en_US.UTF-8" << "Cancelar/Carpeta Cancel/Folder Cancelar/Carpeta";
    }
    void qtTextsFollowTheChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QTemporaryDir config;
        QSettings(config.path() + "/MorvStudio/ReziVarivo.conf", QSettings::IniFormat).setValue("app/language", stored);
        QCOMPARE(probe("qt", config.path(), locale), expected);
    }

    void switchingRetranslatesInPlace()
    {
        QQmlEngine engine;
        LanguageManager* lm = LanguageManager::instance();
        lm->init(&engine);
        lm->setLanguage("es");

        QQmlComponent c(&engine);
        // qsTr takes its context from the file name: "main", as in the window.
        c.setData("import QtQml\nQtObject { property string t: qsTr(\"(sin guardar)\") }",
                  QUrl("qrc:/probe/main.qml"));
        std::unique_ptr<QObject> obj(c.create());
        QVERIFY2(obj, qPrintable(c.errorString()));
        QCOMPARE(obj->property("t").toString(), QStringLiteral("(sin guardar)"));

        QSignalSpy changed(lm, &LanguageManager::languageChanged);
        lm->setLanguage("en");
        QCOMPARE(changed.count(), 1);
        QVERIFY(lm->translatorInstalled());
        QCOMPARE(lm->effectiveLanguage(), QStringLiteral("en"));
        QCOMPARE(obj->property("t").toString(), QStringLiteral("(unsaved)"));
        QCOMPARE(QSettings("MorvStudio", "ReziVarivo").value("app/language").toString(), QStringLiteral("en"));

        lm->setLanguage("es");
        QCOMPARE(changed.count(), 2);
        QVERIFY(!lm->translatorInstalled());
        QCOMPARE(obj->property("t").toString(), QStringLiteral("(sin guardar)"));

        // The language already in force: no signal and nothing written.
        QSettings("MorvStudio", "ReziVarivo").remove("app/language");
        lm->setLanguage("es");
        QCOMPARE(changed.count(), 2);
        QVERIFY(!QSettings("MorvStudio", "ReziVarivo").contains("app/language"));
    }

    // Qt's own dialogs (file dialogs, standard buttons) speak the chosen
    // language too, and follow a switch.
    void qtDialogTextsFollowTheLanguage()
    {
        LanguageManager* lm = LanguageManager::instance();
        lm->setLanguage("en");
        lm->setLanguage("es");
        QVERIFY(lm->qtTranslatorInstalled());
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Ver en:"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Guardar"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));

        lm->setLanguage("en");
        QVERIFY(!lm->qtTranslatorInstalled());
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Save"));

        lm->setLanguage("es");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    }

    void outlivesTheEngine()
    {
        LanguageManager* lm = LanguageManager::instance();
        lm->setLanguage("es");
        {
            QQmlEngine engine;
            lm->init(&engine);
            QCOMPARE(lm->engine(), &engine);
        }
        // The engine is gone: the manager must not keep it, and a later
        // switch retranslates nothing instead of touching freed memory.
        QCOMPARE(lm->engine(), nullptr);
        QSignalSpy changed(lm, &LanguageManager::languageChanged);
        lm->setLanguage("en");
        lm->setLanguage("es");
        QCOMPARE(changed.count(), 2);
        QVERIFY(!lm->translatorInstalled());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariable("RV_LANGUAGE_PROBE") == QLatin1String("qt"))
        return qtProbeMain(argc, argv);
    if (qEnvironmentVariableIsSet("RV_LANGUAGE_PROBE"))
        return probeMain(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestLanguageManager t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_languagemanager.moc"
