#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QNetworkReply;

// Looks after one reply of the hosting service from its start: keeps the body
// as it arrives, up to a cap, and aborts the reply when the body grows past
// the cap (as declared or as counted) or when no byte has moved either way
// for the quiet time. A long upload that keeps moving is never cut; a server
// that takes the connection and says nothing is. A child of the reply.
class ReplyWatch : public QObject
{
    Q_OBJECT
public:
    enum class Abort { None, TooLarge, Stalled };

    ReplyWatch(QNetworkReply* reply, int quietMs, qint64 maxBytes, bool upload);
    static ReplyWatch* of(QNetworkReply* reply);

    // The body so far, with whatever the reply still holds, within the cap.
    const QByteArray& body();
    Abort abortReason() const { return m_abort; }
    bool upload() const { return m_upload; }
    int quietMs() const { return m_quietMs; }
    // Every byte of the request body went to the socket: past this point the
    // server may have everything, so a cut may come after it acted.
    bool wholeBodySent() const { return m_total > 0 && m_sent >= m_total; }

private:
    static constexpr qint64 kReadAhead = 1024 * 1024;
    void moved();
    void readSome();
    void abortFor(Abort why);

    QNetworkReply* m_reply;
    QTimer m_quiet;
    QByteArray m_body;
    qint64 m_maxBytes;
    int m_quietMs;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    bool m_upload;
    Abort m_abort = Abort::None;
};
