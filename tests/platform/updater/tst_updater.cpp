#include "Appcast.h"
#include "EndlessHttpServer.h"
#include "ProcessMemory.h"
#include "Sanitizers.h"
#include "UpdaterController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkReply>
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

// A feed padded with a comment to about `bytes` bytes: still a valid feed.
QByteArray paddedFeed(qint64 bytes)
{
    QByteArray f = feedWith("2.90");
    f.insert(f.indexOf("<rss"), "<!--" + QByteArray(std::max<qint64>(0, bytes - f.size() - 7), 'p') + "-->\n");
    return f;
}

// A minimal HTTP/1.1 server on 127.0.0.1 that answers every request with one
// fixed status and body, then closes the connection. Chunked, it sends the
// body in chunks without a length; silent, it never answers.
class FeedServer : public QTcpServer
{
public:
    enum Mode { Sized, Chunked, Silent };
    QByteArray body;
    int status = 200;
    Mode mode = Sized;
    FeedServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* sock = nextPendingConnection()) {
                connect(sock, &QTcpSocket::readyRead, sock, [this, sock] {
                    if (!sock->readAll().contains("\r\n\r\n") || mode == Silent)
                        return;
                    const QByteArray head = "HTTP/1.1 " + QByteArray::number(status)
                                            + " X\r\nContent-Type: application/xml\r\nConnection: close\r\n";
                    if (mode == Sized) {
                        sock->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
                        sock->write(body);
                    } else {
                        sock->write(head + "Transfer-Encoding: chunked\r\n\r\n");
                        for (qsizetype at = 0; at < body.size(); at += 65536) {
                            const QByteArray piece = body.mid(at, 65536);
                            sock->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                        }
                        sock->write("0\r\n\r\n");
                    }
                    sock->disconnectFromHost();
                });
                connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
            }
        });
    }
};

// Holds the interface thread up before each queued call a network reply gets
// from the library's thread (its answer's head, each piece of its body), as a
// thread busy with other work between its events does, while the server
// streams on in its own thread. It lets go for good once the process has
// grown by `giveUpKb`: the fault is shown by then, and a reply read without
// a limit would otherwise grow until the machine's memory runs out.
class BusyInterface : public QObject
{
public:
    BusyInterface(int holdMs, qint64 giveUpKb) : m_holdMs(holdMs), m_giveUpKb(giveUpKb)
    {
        qApp->installEventFilter(this);
    }
    ~BusyInterface() override { qApp->removeEventFilter(this); }
    int holds = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_holdMs > 0 && event->type() == QEvent::MetaCall && qobject_cast<QNetworkReply*>(watched)) {
            ++holds;
            QDeadlineTimer busy(m_holdMs);
            while (!busy.hasExpired())
                QThread::yieldCurrentThread();
            if (ProcessMemory::residentKb() - m_startKb > m_giveUpKb)
                m_holdMs = 0;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_holdMs;
    qint64 m_giveUpKb;
    qint64 m_startKb = ProcessMemory::residentKb();
};

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT
    QTemporaryDir config;
    FeedServer server;

    QString runCheck(bool expectOk, int timeoutMs = UpdaterController::kDefaultTimeoutMs)
    {
        UpdaterController c(QStringLiteral("2.82"));
        c.setTimeout(timeoutMs);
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
        QTest::newRow("number with a label") << "2.100a" << "2.82" << 1;
        QTest::newRow("pre-release before release") << "2.82-beta" << "2.82" << -1;
        QTest::newRow("pre-release after older release") << "2.82-beta" << "2.81" << 1;
        QTest::newRow("label on a later part") << "2.82.1-rc1" << "2.82" << 1;
        QTest::newRow("labels in order") << "2.82-alpha" << "2.82-beta" << -1;
        QTest::newRow("label numbers as numbers") << "2.82-rc10" << "2.82-rc2" << 1;
        QTest::newRow("leading zeros") << "2.082" << "2.82" << 0;
        QTest::newRow("longer than any integer") << "2.123456789012345678901234" << "2.99999999999999999999999" << 1;
        QTest::newRow("v prefix") << "v2.90" << "2.82" << 1;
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
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        const int sized = FeedServer::Sized, chunked = FeedServer::Chunked;
        const qint64 limit = UpdaterController::kMaxFeedBytes;
        QTest::newRow("newer published") << sized << 200 << feedWith("2.90") << true
                                         << "Hay una versión más reciente publicada: 2.90";
        QTest::newRow("same version") << sized << 200 << feedWith("2.82") << true << "Tienes la versión más reciente.";
        QTest::newRow("pre-release of the installed one") << sized << 200 << feedWith("2.82-beta") << true
                                                          << "Tienes la versión más reciente.";
        QTest::newRow("server error") << sized << 500 << QByteArray("oops") << false << "No se pudo consultar";
        QTest::newRow("garbage feed") << sized << 200 << QByteArray("<rss><channel>") << false << "no es válido";
        QTest::newRow("chunked feed") << chunked << 200 << feedWith("2.90") << true << "publicada: 2.90";
        QTest::newRow("just under the limit, chunked") << chunked << 200 << paddedFeed(limit - 100) << true
                                                       << "publicada: 2.90";
        QTest::newRow("3 MiB declared") << sized << 200 << paddedFeed(3 << 20) << false << "demasiado grande";
        QTest::newRow("3 MiB chunked") << chunked << 200 << paddedFeed(3 << 20) << false << "demasiado grande";
        QTest::newRow("just over the limit, chunked") << chunked << 200 << paddedFeed(limit + 10) << false
                                                      << "demasiado grande";
    }
    void checkAgainstFeed()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        server.mode = FeedServer::Mode(mode);
        server.status = status;
        server.body = body;
        QSettings().setValue(UpdaterController::kFeedUrlKey,
                             QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
        if (!ok)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[SparkleUpdater\\] update feed"));
        const QString text = runCheck(ok);
        QVERIFY2(text.contains(expected), qPrintable(text));
        if (QTest::currentDataTag() == QByteArray("newer published"))
            QVERIFY(text.contains("href=\"https://example.org/releases/2.90\""));
    }

    void silentServerTimesOut()
    {
        server.mode = FeedServer::Silent;
        QSettings().setValue(UpdaterController::kFeedUrlKey,
                             QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
        QTest::ignoreMessage(QtWarningMsg, "[SparkleUpdater] update feed failed: el servidor no respondió a tiempo");
        QElapsedTimer clock;
        clock.start();
        const QString text = runCheck(false, 150);
        QVERIFY2(text.contains("el servidor no respondió a tiempo"), qPrintable(text));
        QVERIFY(!text.contains("demasiado grande"));
        QVERIFY(clock.elapsed() < 5000);
    }

    // A feed server whose answer never ends: the check stops at the cap with
    // the cap's message, not at the time-out, and neither the program nor
    // the socket buffers between take in much more than the cap, because
    // the network library reads ahead only a little of what the check has
    // not taken. Also when the interface thread is busy between its events
    // while the server streams, and after a redirect, which starts the
    // request afresh on the library's thread.
    void endlessFeedStopsAtTheCap_data()
    {
        QTest::addColumn<int>("body");
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<int>("holdMs");
        const int chunked = int(EndlessHttpServer::Body::Chunked), declared = int(EndlessHttpServer::Body::Declared);
        QTest::newRow("chunked") << chunked << false << 0;
        QTest::newRow("chunked, busy interface") << chunked << false << 20;
        QTest::newRow("chunked after a redirect, busy interface") << chunked << true << 20;
        QTest::newRow("declared length, busy interface") << declared << false << 20;
    }
    void endlessFeedStopsAtTheCap()
    {
        QFETCH(int, body);
        QFETCH(bool, redirect);
        QFETCH(int, holdMs);
        EndlessHttpServer feed;
        QVERIFY(feed.start(EndlessHttpServer::Body(body), redirect));
        QTest::ignoreMessage(QtWarningMsg,
                             "[SparkleUpdater] update feed failed: la respuesta es demasiado grande");
        const qint64 cap = UpdaterController::kMaxFeedBytes;
        UpdaterController c(QStringLiteral("2.82"));
        QSignalSpy done(&c, &UpdaterController::checkFinished);
        // The window first, on a check without a feed: its making is not
        // what is measured.
        QSettings().remove(UpdaterController::kFeedUrlKey);
        c.checkForUpdates();
        QSettings().setValue(UpdaterController::kFeedUrlKey, feed.url());
        done.clear();
        QVERIFY(ProcessMemory::resetPeak());
        const qint64 before = ProcessMemory::statusKb("VmHWM");
        {
            BusyInterface busy(holdMs, 8 * cap / 1024);
            c.checkForUpdates();
            QVERIFY(done.wait(UpdaterController::kDefaultTimeoutMs + 5000));
            QVERIFY(holdMs == 0 || busy.holds > 0);
        }
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY2(c.statusText().contains("la respuesta es demasiado grande"), qPrintable(c.statusText()));
        QCOMPARE(feed.streams(), 1);
        // The server learns of the end: the connection is dropped at once.
        QTRY_COMPARE_WITH_TIMEOUT(feed.hungUp(), 1, 5000);
        // What left the server: what the check took in (the cap, and at
        // most the library's read-ahead past it), and what the kernel holds
        // between them.
        const qint64 sent = feed.bytesSent();
        const qint64 bound = cap + (1 << 20) + EndlessHttpServer::kernelBufferBytes();
        QVERIFY2(sent < bound, qPrintable(QStringLiteral("%1 MiB sent, %2 MiB at most").arg(sent >> 20).arg(bound >> 20)));
        // A sanitizer's quarantine of freed blocks raises the peak by what
        // was freed; the bytes sent, above, still bound what came in.
        const qint64 grownMb = (ProcessMemory::statusKb("VmHWM") - before) / 1024;
        if (!kUnderSanitizer)
            QVERIFY2(grownMb < 4 * (cap >> 20), qPrintable(QStringLiteral("%1 MB held").arg(grownMb)));
    }

    void destroyedControllerReportsNothing()
    {
        server.mode = FeedServer::Silent;
        QSettings().setValue(UpdaterController::kFeedUrlKey,
                             QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
        auto* c = new UpdaterController(QStringLiteral("2.82"));
        QSignalSpy done(c, &UpdaterController::checkFinished);
        c->checkForUpdates();
        QTest::qWait(50); // the request is on its way
        QCOMPARE(done.count(), 0);
        delete c;
        QCOMPARE(done.count(), 0);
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
