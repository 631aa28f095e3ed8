#include "ReplyWatch.h"

#include <QNetworkReply>

ReplyWatch::ReplyWatch(QNetworkReply* reply, int quietMs, qint64 maxBytes, bool upload)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes), m_quietMs(quietMs), m_upload(upload)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { abortFor(Abort::Stalled); });
    // Every sign of bytes moving, in either direction, restarts the count.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // The library reports 0 of 0 when a reply ends; that says nothing
        // about how much of the body went out.
        if (total > 0) {
            m_sent = sent;
            m_total = total;
        }
        moved();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWatch::moved);
    connect(reply, &QNetworkReply::redirected, this, &ReplyWatch::moved);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        moved();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes)
            abortFor(Abort::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        moved();
        readSome();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_quiet.stop();
        readSome();
    });
    // The library keeps reading from the network into memory only up to
    // this much not yet taken; the rest waits in the socket. A request with
    // a body starts on the library's next event-loop turn, and the limit set
    // before that never reaches the thread that reads the socket: such a
    // reply would be read as fast as the server sends. Set once more after
    // the start, so every reply is held to it before its answer comes.
    m_reply->setReadBufferSize(kReadAhead);
    QMetaObject::invokeMethod(
        this, [this] { m_reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
    m_quiet.start();
}

ReplyWatch* ReplyWatch::of(QNetworkReply* reply)
{
    return reply ? reply->findChild<ReplyWatch*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

const QByteArray& ReplyWatch::body()
{
    readSome();
    return m_body;
}

void ReplyWatch::moved()
{
    if (m_quiet.isActive())
        m_quiet.start();
}

void ReplyWatch::readSome()
{
    if (m_abort != Abort::None)
        return;
    // One byte past the cap is enough to know; the rest is never taken in.
    // Straight into the body: no buffer sized by the cap on each read.
    const qint64 want = qMin(m_reply->bytesAvailable(), m_maxBytes + 1 - m_body.size());
    if (want > 0) {
        const qsizetype had = m_body.size();
        m_body.resize(had + want);
        const qint64 got = m_reply->read(m_body.data() + had, want);
        m_body.resize(had + qMax<qint64>(0, got));
    }
    if (m_body.size() > m_maxBytes) {
        m_body.clear();
        m_body.squeeze();
        abortFor(Abort::TooLarge);
    }
}

void ReplyWatch::abortFor(Abort why)
{
    if (m_abort != Abort::None)
        return;
    m_quiet.stop();
    m_abort = why;
    if (!m_reply->isFinished())
        m_reply->abort(); // finishes the reply at once; its handler reads the reason
}
