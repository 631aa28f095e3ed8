#pragma once

// An HTTP server on 127.0.0.1 whose answers never end: a chunked body with
// no last chunk, or a declared length it never reaches, optionally after a
// redirect to itself. It runs on a thread of its own, so it keeps streaming
// while a test holds its interface thread up, and it counts what the kernel
// took from it: what the client read, and what sits in the socket buffers
// between them. It writes only as the socket drains, so nothing piles up on
// its side; it stops when the client hangs up, or at a limit.

#include <QAtomicInteger>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

class EndlessHttpServer
{
public:
    enum class Body { Chunked, Declared };

    // Starts listening; false when it could not. `redirectFirst` answers a
    // request for any other path than "/endless" with a redirect there.
    bool start(Body body, bool redirectFirst = false)
    {
        m_body = body;
        m_redirectFirst = redirectFirst;
        QSemaphore listening;
        m_thread.reset(QThread::create([this, &listening] { run(listening); }));
        m_thread->start();
        listening.acquire();
        return m_port > 0;
    }
    ~EndlessHttpServer()
    {
        if (m_thread) {
            m_thread->quit();
            m_thread->wait();
        }
    }

    quint16 port() const { return m_port; }
    QString url(const QString& path = QStringLiteral("/feed.xml")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // Body bytes the kernel took from the server, over every connection.
    qint64 bytesSent() const { return m_sent.loadAcquire(); }
    // Requests answered with the endless body, and connections that ended.
    int streams() const { return m_streams.loadAcquire(); }
    int hungUp() const { return m_hungUp.loadAcquire(); }

    // Far past any cap of the client and what the kernel buffers: a client
    // that never hangs up is cut here, before it eats the machine.
    static constexpr qint64 kLimit = qint64(512) << 20;

    // The most the kernel may hold between a server and a client on this
    // machine: a receive buffer grown to its ceiling and a full send buffer.
    // A client that reads nothing more still lets the server write this much.
    static qint64 kernelBufferBytes()
    {
        auto ceiling = [](const char* path) {
            QFile f(QString::fromLatin1(path));
            const QList<QByteArray> fields =
                f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ') : QList<QByteArray>();
            return fields.size() == 3 ? fields.at(2).toLongLong() : qint64(8) << 20;
        };
        return ceiling("/proc/sys/net/ipv4/tcp_rmem") + ceiling("/proc/sys/net/ipv4/tcp_wmem");
    }

private:
    static constexpr qint64 kPiece = 64 * 1024;
    static constexpr qint64 kQueued = 256 * 1024; // written ahead of the kernel

    void run(QSemaphore& listening)
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost))
            m_port = server.serverPort();
        listening.release();
        if (!m_port)
            return;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
        QEventLoop loop; // until the thread is told to quit
        loop.exec();
    }

    void serve(QTcpSocket* socket)
    {
        struct Connection
        {
            QByteArray head;
            qint64 streamed = -1; // body bytes written; -1 before the answer
        };
        // Held by the handlers, so it goes with the socket.
        auto c = std::make_shared<Connection>();
        auto feed = [this, socket, c] {
            const QByteArray piece(kPiece, ' ');
            while (c->streamed < kLimit && socket->bytesToWrite() < kQueued) {
                if (m_body == Body::Chunked)
                    socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                else
                    socket->write(piece);
                c->streamed += piece.size();
            }
            if (c->streamed >= kLimit)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, c, feed] {
            if (c->streamed >= 0)
                return;
            c->head += socket->readAll();
            if (!c->head.contains("\r\n\r\n"))
                return;
            const QByteArray requestLine = c->head.left(c->head.indexOf("\r\n"));
            c->head.clear();
            if (m_redirectFirst && !requestLine.contains(" /endless ")) {
                socket->write("HTTP/1.1 302 Found\r\nLocation: /endless\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            m_streams.fetchAndAddRelease(1);
            QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n";
            answer += m_body == Body::Chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                              : "Content-Length: " + QByteArray::number(kLimit * 2) + "\r\n";
            socket->write(answer + "\r\n");
            c->streamed = 0;
            feed();
        });
        // What the kernel took is counted as it goes; the answer's head and
        // the chunks' frames are a few bytes in 64 KiB and are counted too.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, c, feed](qint64 n) {
            if (c->streamed >= 0) {
                m_sent.fetchAndAddRelease(n);
                feed();
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_hungUp.fetchAndAddRelease(1);
            socket->deleteLater();
        });
    }

    std::unique_ptr<QThread> m_thread;
    Body m_body = Body::Chunked;
    bool m_redirectFirst = false;
    quint16 m_port = 0;
    QAtomicInteger<qint64> m_sent = 0;
    QAtomicInteger<int> m_streams = 0;
    QAtomicInteger<int> m_hungUp = 0;
};
