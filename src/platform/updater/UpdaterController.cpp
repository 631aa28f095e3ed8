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
#include <QVBoxLayout>
#include <QWidget>

UpdaterController::UpdaterController(const QString& installedVersion, QObject* parent)
    : QObject(parent), m_installedVersion(installedVersion)
{
}

UpdaterController::~UpdaterController()
{
    if (m_reply)
        m_reply->abort();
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
    QNetworkRequest request(feed);
    request.setTransferTimeout(15000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // A feed is a small text: anything far larger is not one, and is not kept in memory.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void UpdaterController::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    m_reply.clear();
    const QString packageText =
        tr("En Linux las actualizaciones llegan a través del gestor de paquetes del sistema.").toHtmlEscaped();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        const QString why = reply->error() == QNetworkReply::OperationCanceledError
                                ? tr("la respuesta es demasiado grande")
                                : reply->errorString();
        qWarning().noquote() << "[SparkleUpdater] update feed failed:" << why;
        setStatus(packageText + QStringLiteral("<br><br>")
                  + tr("No se pudo consultar el canal de actualizaciones: %1").arg(why).toHtmlEscaped());
        emit checkFinished(false);
        return;
    }
    const AppcastResult feed = parseAppcast(reply->readAll());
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
