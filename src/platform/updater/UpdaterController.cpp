#include "UpdaterController.h"

#include "Appcast.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <QWidget>

UpdaterController::UpdaterController(const QString& installedVersion, QObject* parent)
    : QObject(parent), m_installedVersion(installedVersion)
{
}

UpdaterController::~UpdaterController()
{
    // Aborting emits the reply's finished() at once; disconnected first, a
    // controller on its way out reports nothing and touches no widget.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    delete m_window; // a top-level widget has no QObject parent to delete it
}

bool UpdaterController::start(QString* error)
{
    if (error)
        error->clear();
    m_started = true;
    return true;
}

QWidget* UpdaterController::window() const
{
    return m_window;
}

QString UpdaterController::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
}

void UpdaterController::setTimeout(int milliseconds)
{
    m_timeoutMs = std::max(1, milliseconds);
}

void UpdaterController::setStatus(const QString& html)
{
    if (m_statusLabel)
        m_statusLabel->setText(html);
}

void UpdaterController::checkForUpdates()
{
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Window);
        m_window->setWindowTitle(tr("Buscar actualizaciones"));
        auto* layout = new QVBoxLayout(m_window);
        m_versionLabel = new QLabel(m_window);
        m_statusLabel = new QLabel(m_window);
        m_statusLabel->setWordWrap(true);
        m_statusLabel->setTextFormat(Qt::RichText);
        m_statusLabel->setOpenExternalLinks(true); // the browser opens the page; nothing is fetched here
        auto* close = new QPushButton(tr("Cerrar"), m_window);
        connect(close, &QPushButton::clicked, m_window, &QWidget::close);
        layout->addWidget(m_versionLabel);
        layout->addWidget(m_statusLabel);
        layout->addWidget(close, 0, Qt::AlignRight);
        m_window->setMinimumWidth(380);
    }
    m_versionLabel->setText(tr("Versión instalada: %1").arg(m_installedVersion));

    const QString packageText =
        tr("En Linux las actualizaciones llegan a través del gestor de paquetes del sistema.").toHtmlEscaped();
    const QUrl feed(QSettings().value(QString::fromLatin1(kFeedUrlKey)).toString().trimmed());
    const QString scheme = feed.scheme().toLower();
    if (feed.isEmpty() || !feed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        setStatus(packageText);
        m_window->show();
        m_window->raise();
        emit checkFinished(true);
        return;
    }

    setStatus(packageText + QStringLiteral("<br><br>") + tr("Buscando actualizaciones…").toHtmlEscaped());
    m_window->show();
    m_window->raise();
    if (m_reply)
        return; // a check is already on its way; its answer fills the window

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { abortReply(Abort::TimedOut); });
    }
    QNetworkRequest request(feed);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_body.clear();
    m_abort = Abort::None;
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // A feed is a small text: anything larger is not one and is not kept in
    // memory. The bytes are counted as they arrive, whatever the reply
    // declares or whether it declares a length at all.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply == m_reply && length.isValid() && length.toLongLong() > kMaxFeedBytes)
            abortReply(Abort::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReplyData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    // A total time, not a quiet time: a server trickling bytes ends too.
    m_timer->start(m_timeoutMs);
}

void UpdaterController::onReplyData(QNetworkReply* reply)
{
    if (reply != m_reply)
        return;
    m_body += reply->read(kMaxFeedBytes + 1 - m_body.size());
    if (m_body.size() > kMaxFeedBytes)
        abortReply(Abort::TooLarge);
}

void UpdaterController::abortReply(Abort why)
{
    if (!m_reply || m_abort != Abort::None)
        return;
    m_abort = why;
    m_reply->abort(); // finishes the reply, which reports the reason
}

void UpdaterController::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply.clear();
    m_timer->stop();
    if (m_abort == Abort::None && reply->error() == QNetworkReply::NoError) {
        // What is left after the last readyRead, counted like the rest.
        m_body += reply->read(kMaxFeedBytes + 1 - m_body.size());
        if (m_body.size() > kMaxFeedBytes)
            m_abort = Abort::TooLarge;
    }
    const QByteArray body = std::exchange(m_body, QByteArray());
    const QString packageText =
        tr("En Linux las actualizaciones llegan a través del gestor de paquetes del sistema.").toHtmlEscaped();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_abort != Abort::None || reply->error() != QNetworkReply::NoError || status >= 400) {
        const QString why = m_abort == Abort::TooLarge  ? tr("la respuesta es demasiado grande")
                            : m_abort == Abort::TimedOut ? tr("el servidor no respondió a tiempo")
                                                         : reply->errorString();
        qWarning().noquote() << "[SparkleUpdater] update feed failed:" << why;
        setStatus(packageText + QStringLiteral("<br><br>")
                  + tr("No se pudo consultar el canal de actualizaciones: %1").arg(why).toHtmlEscaped());
        emit checkFinished(false);
        return;
    }
    const AppcastResult feed = parseAppcast(body);
    if (!feed.ok) {
        qWarning().noquote() << "[SparkleUpdater] update feed unreadable:" << feed.error;
        setStatus(packageText + QStringLiteral("<br><br>")
                  + tr("El canal de actualizaciones no es válido: %1").arg(feed.error).toHtmlEscaped());
        emit checkFinished(false);
        return;
    }
    QString text;
    if (feed.hasRelease && compareVersions(feed.newest.version, m_installedVersion) > 0) {
        text = tr("Hay una versión más reciente publicada: %1").arg(feed.newest.version).toHtmlEscaped();
        if (!feed.newest.infoUrl.isEmpty()) {
            const QString href = QString::fromUtf8(feed.newest.infoUrl.toEncoded()).toHtmlEscaped();
            text += QStringLiteral("<br><a href=\"%1\">%2</a>").arg(href, tr("Ver la versión nueva").toHtmlEscaped());
        }
    } else {
        text = tr("Tienes la versión más reciente.").toHtmlEscaped();
    }
    setStatus(packageText + QStringLiteral("<br><br>") + text);
    emit checkFinished(true);
}
