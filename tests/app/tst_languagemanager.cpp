#include "LanguageManager.h"

#include <QGuiApplication>
#include <QProcess>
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
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RV_LANGUAGE_PROBE", "1");
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("LC_ALL", locale);
        env.insert("LANG", locale);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
        if (!stored.isEmpty()) { // the stored value is never rewritten at start
            QSettings s(config.path() + "/MorvStudio/ReziVarivo.conf", QSettings::IniFormat);
            QCOMPARE(s.value("app/language").toString(), stored);
        }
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
