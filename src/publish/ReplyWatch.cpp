#include "ReplyWatch.h"

#include "CappedReply.h"

#include <QNetworkReply>

ReplyWatch* ReplyWatch::attach(QNetworkReply* reply, int quietMs, qint64 maxBytes, bool upload)
{
    CappedReply* capped = CappedReply::attach(reply, maxBytes);
    return new ReplyWatch(reply, capped, quietMs, upload);
}

ReplyWatch::ReplyWatch(QNetworkReply* reply, CappedReply* capped, int quietMs, bool upload)
    : QObject(reply), m_reply(reply), m_capped(capped), m_quietMs(quietMs), m_upload(upload)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &ReplyWatch::stalled);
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
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::moved);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::moved);
    connect(reply, &QNetworkReply::finished, &m_quiet, &QTimer::stop);
    m_quiet.start();
}

ReplyWatch* ReplyWatch::of(QNetworkReply* reply)
{
    return reply ? reply->findChild<ReplyWatch*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

const QByteArray& ReplyWatch::body()
{
    return m_capped->body();
}

ReplyWatch::Abort ReplyWatch::abortReason() const
{
    return m_stalled ? Abort::Stalled : m_capped->tooLarge() ? Abort::TooLarge : Abort::None;
}

void ReplyWatch::moved()
{
    if (m_quiet.isActive())
        m_quiet.start();
}

void ReplyWatch::stalled()
{
    if (m_capped->tooLarge() || m_reply->isFinished())
        return;
    m_stalled = true;
    m_reply->abort(); // finishes the reply at once; its handler reads the reason
}
