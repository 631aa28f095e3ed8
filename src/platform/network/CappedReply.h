#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

// Keeps a reply's body as it arrives, up to a cap, and aborts the reply the
// moment it is known to be larger: by the length it declares, before any of
// the body is read, or by the bytes as they come, one past the cap.
//
// Reading as it arrives is only half of it: the network library reads the
// socket on a thread of its own and, unless told otherwise, hands the
// interface thread everything it gets, however far that thread lags. A busy
// thread, or a server that never stops, then piles the body up in memory
// behind the handler that would have refused it. So the reply is held to a
// small read-ahead; what the thread has not taken yet waits in the socket.
//
// A child of the reply. Attach it in the same call that makes the request,
// before anything else: the library starts a request without a body at once,
// and reads freely until the limit reaches its thread.
class CappedReply : public QObject
{
    Q_OBJECT
public:
    static CappedReply* attach(QNetworkReply* reply, qint64 maxBytes);
    static CappedReply* of(QNetworkReply* reply);

    // The body so far, with whatever the reply still holds, within the cap;
    // empty once the reply was cut for its size.
    const QByteArray& body();
    bool tooLarge() const { return m_tooLarge; }

    // What the library may hold of a reply that is not taken yet.
    static constexpr qint64 kReadAhead = 1024 * 1024;

private:
    CappedReply(QNetworkReply* reply, qint64 maxBytes);
    // The limit again, once the start that is on its way has been made.
    void holdReadAheadSoon();
    void readSome();
    void refuse();

    QNetworkReply* m_reply;
    QByteArray m_body;
    qint64 m_maxBytes;
    bool m_tooLarge = false;
};
