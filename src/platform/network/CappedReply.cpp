#include "CappedReply.h"

#include <QNetworkReply>

CappedReply* CappedReply::attach(QNetworkReply* reply, qint64 maxBytes)
{
    // First of all: whatever runs between the start and this line (even the
    // making of this object, slow under a sanitizer) is time in which the
    // library's thread may read the answer without a limit.
    reply->setReadBufferSize(kReadAhead);
    return new CappedReply(reply, maxBytes);
}

CappedReply::CappedReply(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes)
{
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, &CappedReply::readSome);
    // The last bytes may come with the end: counted before any handler of
    // the end, made after this one, asks why the reply ended.
    connect(reply, &QNetworkReply::finished, this, &CappedReply::readSome);
    // A redirect starts the request afresh on the library's thread, which
    // forgets the limit; the new start comes after this signal, before a
    // call queued now.
    connect(reply, &QNetworkReply::redirected, this, &CappedReply::holdReadAheadSoon);
    // A request with a body starts on the next turn of the event loop, and a
    // limit set before that never reaches the library's thread: set once
    // more, as the first thing after the start. The body goes out only after
    // that, as the interface thread hands it over, so the answer to the
    // whole request cannot come before the limit.
    holdReadAheadSoon();
}

void CappedReply::holdReadAheadSoon()
{
    QMetaObject::invokeMethod(
        this, [this] { m_reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
}

CappedReply* CappedReply::of(QNetworkReply* reply)
{
    return reply ? reply->findChild<CappedReply*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

const QByteArray& CappedReply::body()
{
    readSome();
    return m_body;
}

void CappedReply::readSome()
{
    if (m_tooLarge || !m_reply->isOpen())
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
    if (m_body.size() > m_maxBytes)
        refuse();
}

void CappedReply::refuse()
{
    if (m_tooLarge)
        return;
    m_tooLarge = true;
    m_body.clear();
    m_body.squeeze();
    // Finishes the reply at once, and its handlers see why; the library's
    // thread drops the connection as soon as it hears.
    if (!m_reply->isFinished())
        m_reply->abort();
}
