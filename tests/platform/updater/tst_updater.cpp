#include "Appcast.h"
#include "UpdaterController.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

QByteArray feedWith(const QString& shortVersion)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n"
               "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
               "<channel><title>ReziVarivo</title><link>https://example.org/rezivarivo</link>"
               "<item><title>old</title><enclosure url=\"https://example.org/a.tar\" sparkle:version=\"270\" "
               "sparkle:shortVersionString=\"2.70\"/></item>"
               "<item><title>new</title><link>https://example.org/releases/%1</link>"
               "<sparkle:shortVersionString>%1</sparkle:shortVersionString></item>"
               "</channel></rss>")
        .arg(shortVersion)
        .toUtf8();
}

// A minimal HTTP/1.1 server on 127.0.0.1 that answers every request with one
// fixed status and body, then closes the connection.
class FeedServer : public QTcpServer
{
public:
    QByteArray body;
    int status = 200;
    FeedServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* sock = nextPendingConnection()) {
                connect(sock, &QTcpSocket::readyRead, sock, [this, sock] {
                    if (!sock->readAll().contains("\r\n\r\n"))
                        return;
                    sock->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/xml\r\n"
                                "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
                    sock->write(body);
                    sock->disconnectFromHost();
                });
                connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT
    QTemporaryDir config;
    FeedServer server;

    QString runCheck(bool expectOk)
    {
        UpdaterController c(QStringLiteral("2.82"));
        QSignalSpy done(&c, &UpdaterController::checkFinished);
        c.checkForUpdates();
        if (done.isEmpty())
            done.wait(10000);
        [&] { QCOMPARE(done.count(), 1); QCOMPARE(done.first().first().toBool(), expectOk); }();
        if (!c.window() || !c.window()->isVisible())
            return QStringLiteral("<no window>");
        return c.statusText();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("cmp");
        QTest::newRow("numeric parts") << "2.10" << "2.9" << 1;
        QTest::newRow("equal") << "2.82" << "2.82" << 0;
        QTest::newRow("missing part is zero") << "2.82" << "2.82.0" << 0;
        QTest::newRow("older") << "2.81.5" << "2.82" << -1;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, cmp);
        QCOMPARE(compareVersions(a, b), cmp);
        QCOMPARE(compareVersions(b, a), -cmp);
    }

    void appcastParsing()
    {
        const AppcastResult r = parseAppcast(feedWith("2.90"));
        QVERIFY(r.ok);
        QVERIFY(r.hasRelease);
        QCOMPARE(r.newest.version, QStringLiteral("2.90"));
        QCOMPARE(r.newest.infoUrl, QUrl("https://example.org/releases/2.90"));

        QVERIFY(!parseAppcast("<rss><channel><item>").ok);       // truncated
        QVERIFY(!parseAppcast("<html><body>hi</body></html>").ok); // not a feed
        const AppcastResult empty = parseAppcast("<rss version=\"2.0\"><channel/></rss>");
        QVERIFY(empty.ok && !empty.hasRelease);
        // Only web pages are offered as links, never other schemes.
        const AppcastResult js = parseAppcast(
            "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
            "<link>javascript:alert(1)</link><sparkle:shortVersionString>9.0</sparkle:shortVersionString>"
            "</item></channel></rss>");
        QVERIFY(js.ok);
        QVERIFY(js.newest.infoUrl.isEmpty());
    }

    void checkWithoutFeedNamesPackageManager()
    {
        QSettings().remove(UpdaterController::kFeedUrlKey);
        const QString text = runCheck(true);
        QVERIFY2(text.contains("gestor de paquetes"), qPrintable(text));
    }

    void checkAgainstFeed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::newRow("newer published") << 200 << feedWith("2.90") << true
                                         << "Hay una versión más reciente publicada: 2.90";
        QTest::newRow("same version") << 200 << feedWith("2.82") << true << "Tienes la versión más reciente.";
        QTest::newRow("server error") << 500 << QByteArray("oops") << false << "No se pudo consultar";
        QTest::newRow("garbage feed") << 200 << QByteArray("<rss><channel>") << false << "no es válido";
    }
    void checkAgainstFeed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        server.status = status;
        server.body = body;
        QSettings().setValue(UpdaterController::kFeedUrlKey,
                             QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
        const QString text = runCheck(ok);
        QVERIFY2(text.contains(expected), qPrintable(text));
        if (QTest::currentDataTag() == QByteArray("newer published"))
            QVERIFY(text.contains("href=\"https://example.org/releases/2.90\""));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Morv");
    QCoreApplication::setApplicationName("ReziVarivoUpdaterTest");
    TestUpdater t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_updater.moc"
