// Runs one QML test file against the program's real objects: start-up's own
// look, types and services, published under the same names.
#include "Startup.h"
#include "TestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class UiTestSetup : public QObject
{
    Q_OBJECT
public:
    explicit UiTestSetup(const AppServices& s) : m_services(s) {}

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        prepareSceneEngine(engine, m_services);
        engine->rootContext()->setContextProperty(QStringLiteral("TestSupport"), &m_support);
    }

private:
    const AppServices& m_services;
    TestSupport m_support;
};

int main(int argc, char** argv)
{
    return runWithAppServices(argc, argv, [&](AppServices& s) {
        UiTestSetup setup(s);
        return quick_test_main_with_setup(argc, argv, "rezivarivo_ui", nullptr, &setup);
    });
}

#include "QuickTestMain.moc"
