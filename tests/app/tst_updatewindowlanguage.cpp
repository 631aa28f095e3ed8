/*
 * Runs an update check in Spanish, then switches to English and back, comparing the same open
 * window after each switch. Each data row supplies a feed setting and the status fragment expected
 * in both languages, so the sequence runs once without a feed and once with one that refuses
 * connections. The settings are written before the updater is built, and main() points them at a
 * temporary directory before the application exists.
 */
#include "LanguageManager.h"
#include "SparkleUpdater.h"
#include "UpdaterController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// The update-check window is a widget window, not part of the QML scene:
// its texts must follow a language switch all the same, the title and the
// button as well as the line a finished check left.
class TestUpdateWindowLanguage : public QObject
{
    Q_OBJECT

    static QStringList labelTexts(QWidget* w)
    {
        QStringList out;
        // The search is recursive, so labels inside nested layouts or containers count too.
        for (QLabel* l : w->findChildren<QLabel*>())
            out << l->text();
        return out;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<bool>("feed"); // a feed that cannot be reached
        QTest::addColumn<QString>("spanish");
        QTest::addColumn<QString>("english");
        QTest::newRow("package manager only") << false << "gestor de paquetes del sistema" << "package manager";
        // The reason after the colon is the network library's own text, which
        // follows the language through Qt's catalogue.
        QTest::newRow("unreachable feed") << true << "No se pudo consultar el canal de actualizaciones: "
                                          << "The update feed could not be reached: ";
    }
    void textsFollowTheLanguage()
    {
        QFETCH(bool, feed);
        QFETCH(QString, spanish);
        QFETCH(QString, english);
        LanguageManager* lm = LanguageManager::instance();
        lm->init(nullptr);
        lm->setLanguage("es");
        // Settings outlive a row, so each one starts without a feed address.
        QSettings().remove(UpdaterController::kFeedUrlKey);
        if (feed) {
            // Listening on port 0 makes the system pick a free port. The server closes at the end
            // of this block, so the later check finds nobody listening there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            QSettings().setValue(UpdaterController::kFeedUrlKey,
                                 QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(probe.serverPort()));
            // Also an expectation: the row fails if this warning never comes.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[SparkleUpdater\\] update feed failed"));
        }

        SparkleUpdater updater;
        QVERIFY(updater.controller());
        // Connected before the check starts, so a result emitted synchronously is counted as well.
        QSignalSpy done(updater.controller(), &UpdaterController::checkFinished);
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
        QWidget* w = updater.controller()->window();
        QVERIFY(w);
        // This pointer is used after both switches, so the window must retranslate its button in
        // place, not recreate it.
        auto* close = w->findChild<QPushButton*>();
        QVERIFY(close);
        QCOMPARE(w->windowTitle(), QStringLiteral("Buscar actualizaciones"));
        QCOMPARE(close->text(), QStringLiteral("Cerrar"));
        QVERIFY(updater.controller()->statusText().contains(spanish));

        lm->setLanguage("en");
        // Waits because the change may arrive through the event loop. Only the title is waited
        // for; the other texts must be updated by then.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Check for updates"), 5000);
        QCOMPARE(close->text(), QStringLiteral("Close"));
        const QStringList english_ = labelTexts(w);
        QVERIFY2(english_.filter(QRegularExpression("^Installed version: ")).size() == 1, qPrintable(english_.join('|')));
        QVERIFY2(updater.controller()->statusText().contains(english), qPrintable(updater.controller()->statusText()));
        // The old line must be replaced, not kept beside the new one.
        QVERIFY(!updater.controller()->statusText().contains(spanish));

        lm->setLanguage("es");
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Buscar actualizaciones"), 5000);
        QCOMPARE(close->text(), QStringLiteral("Cerrar"));
        QCOMPARE(labelTexts(w).filter(QRegularExpression("^Versión instalada: ")).size(), 1);
        QVERIFY(updater.controller()->statusText().contains(spanish));
    }
};

int main(int argc, char** argv)
{
    // Declared before the application, so the directory is removed only after the application is
    // destroyed.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Qt reads this while constructing the application, so it must be set first; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestUpdateWindowLanguage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_updatewindowlanguage.moc"
