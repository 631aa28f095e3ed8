#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP/1.0 server on 127.0.0.1 for the real curl to talk to. Each
// path answers with a fixed status, body and redirect; an answer can be cut
// short after some bytes of its body to act out a dropped connection, or
// stall there (or before its headers) with the connection left open.
class LocalHttpServer : public QTcpServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray location;  // a redirect target path
        qint64 cutAfter = -1; // close the connection after this many body bytes
        enum Stall { None, AfterCut, BeforeHeaders } stall = None; // keep the connection open, silent
    };

    LocalHttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    void set(const QByteArray& path, const Answer& a) { m_answers.insert(path, a); }
    QList<QByteArray> requests;

private:
    void serve(QTcpSocket* s)
    {
        QByteArray& buf = m_pending[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
        m_pending.remove(s);
        const QByteArray method = first.value(0);
        const QByteArray path = first.value(1);
        requests.append(method + ' ' + path);
        const Answer a = m_answers.value(path, Answer{404, QByteArray(2000, 'e'), {}, -1});
        if (a.stall == Answer::BeforeHeaders)
            return;
        QByteArray head = "HTTP/1.0 " + QByteArray::number(a.status) + " X\r\n";
        if (!a.location.isEmpty())
            head += "Location: " + a.location + "\r\n";
        head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n";
        s->write(head);
        if (method != "HEAD")
            s->write(a.cutAfter >= 0 ? a.body.left(a.cutAfter) : a.body);
        if (a.stall == Answer::None)
            s->disconnectFromHost();
    }

    QHash<QByteArray, Answer> m_answers;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
