#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class CappedReply;
class QNetworkReply;

// Looks after one reply of the hosting service from its start: keeps the body
// as it arrives, up to a cap (CappedReply, which aborts the reply past it),
// and aborts the reply when no byte has moved either way for the quiet time.
// A long upload that keeps moving is never cut; a server that takes the
// connection and says nothing is. A child of the reply.
class ReplyWatch : public QObject
{
    Q_OBJECT
public:
    enum class Abort { None, TooLarge, Stalled };

    // Made in the call that sends the request, before anything else is done
    // with the reply: the cap's read-ahead limit must reach the network
    // library's thread before the answer does.
    static ReplyWatch* attach(QNetworkReply* reply, int quietMs, qint64 maxBytes, bool upload);
    static ReplyWatch* of(QNetworkReply* reply);

    // The body so far, with whatever the reply still holds, within the cap.
    const QByteArray& body();
    Abort abortReason() const;
    bool upload() const { return m_upload; }
    int quietMs() const { return m_quietMs; }
    // Every byte of the request body went to the socket: past this point the
    // server may have everything, so a cut may come after it acted.
    bool wholeBodySent() const { return m_total > 0 && m_sent >= m_total; }

private:
    ReplyWatch(QNetworkReply* reply, CappedReply* capped, int quietMs, bool upload);
    void moved();
    void stalled();

    QNetworkReply* m_reply;
    CappedReply* m_capped;
    QTimer m_quiet;
    int m_quietMs;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    bool m_upload;
    bool m_stalled = false;
};
