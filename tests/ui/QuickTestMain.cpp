// Runs one QML test file against the program's real objects: the same look,
// types and services as start-up makes, published under the same names.
#include "LanguageManager.h"
#include "CoreAudioManager.h"
#include "Startup.h"
#include "TestSupport.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class UiTestSetup : public QObject
{
    Q_OBJECT
public:
    explicit UiTestSetup(AppServices& s) : m_services(s) {}

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        m_services.languageManager->init(engine);
        publishAppServices(engine->rootContext(), m_services);
        engine->rootContext()->setContextProperty(QStringLiteral("TestSupport"), &m_support);
    }

private:
    AppServices& m_services;
    TestSupport m_support;
};

int main(int argc, char** argv)
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_DONT_USE_NATIVE_DIALOGS", "1");
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    applyApplicationLook(app);
    registerQmlTypes();

    AppServices s;
    createAppServices(s, &app);
    s.deviceManager->start();
    s.languageManager = LanguageManager::instance();

    UiTestSetup setup(s);
    const int code = quick_test_main_with_setup(argc, argv, "rezivarivo_ui", nullptr, &setup);
    s.deviceManager->stopAll();
    return code;
}

#include "QuickTestMain.moc"
