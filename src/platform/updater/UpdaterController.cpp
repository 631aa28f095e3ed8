/*
 * Drives the update window and the single feed request behind it. checkForUpdates builds the
 * window once, starts the download and a timer, and onReplyFinished turns the outcome into a
 * Status. Every outcome goes through setStatus, which stores the facts and has retranslate write
 * the texts; a language change runs retranslate again from the same facts. Network and timer
 * events arrive through the event loop, and m_reply being set is what marks a check as under way.
 */
#include "UpdaterController.h"

#include "Appcast.h"
#include "CappedReply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <QWidget>

#include <algorithm>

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
    // The text is the label's rich text, with its markup and escapes, and is empty until the first
    // check creates the label.
    return m_statusLabel ? m_statusLabel->text() : QString();
}

void UpdaterController::setTimeout(int milliseconds)
{
    // Zero and negative values become 1 ms. A timer already running keeps its old interval.
    m_timeoutMs = std::max(1, milliseconds);
}

void UpdaterController::setStatus(Status status, const QString& detail, const QUrl& link)
{
    // Detail and link are replaced together with the status, by empty values when the caller gives
    // none, so a link from an earlier check can't linger.
    m_status = status;
    m_detail = detail;
    m_link = link;
    retranslate();
}

bool UpdaterController::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event still goes on to the window, since the base implementation's result
    // is returned.
    if (watched == m_window && event->type() == QEvent::LanguageChange)
        retranslate();
    return QObject::eventFilter(watched, event);
}

void UpdaterController::retranslate()
{
    if (!m_window)
        return;
    m_window->setWindowTitle(tr("Buscar actualizaciones"));
    m_closeButton->setText(tr("Cerrar"));
    m_versionLabel->setText(tr("Versión instalada: %1").arg(m_installedVersion));

    // The label shows rich text, so each piece is escaped before it joins the markup. A detail
    // containing "<" then appears as that character instead of starting a tag.
    QString text =
        tr("En Linux las actualizaciones llegan a través del gestor de paquetes del sistema.").toHtmlEscaped();
    QString line;
    switch (m_status) {
    case Status::PackageManager:
        break;
    case Status::Checking:
        line = tr("Buscando actualizaciones…").toHtmlEscaped();
        break;
    case Status::Unreachable: {
        // The controller's own abort reasons are translated afresh here. Other failures show
        // m_detail, the network library's wording, which stays in the language it was produced in.
        const QString why = m_failure == Abort::TooLarge  ? tr("la respuesta es demasiado grande")
                            : m_failure == Abort::TimedOut ? tr("el servidor no respondió a tiempo")
                                                           : m_detail;
        line = tr("No se pudo consultar el canal de actualizaciones: %1").arg(why).toHtmlEscaped();
        break;
    }
    case Status::Invalid:
        line = tr("El canal de actualizaciones no es válido: %1").arg(m_detail).toHtmlEscaped();
        break;
    case Status::Newer:
        line = tr("Hay una versión más reciente publicada: %1").arg(m_detail).toHtmlEscaped();
        if (!m_link.isEmpty()) {
            // Escaped after URL encoding, because "&" is legal in a URL but not bare in an
            // attribute: "?a=1&b=2" becomes "?a=1&amp;b=2".
            const QString href = QString::fromUtf8(m_link.toEncoded()).toHtmlEscaped();
            // Both values go into one arg() call, which substitutes them in a single pass. With
            // chained calls, a "%20" inside the address would be taken for a placeholder.
            line += QStringLiteral("<br><a href=\"%1\">%2</a>").arg(href, tr("Ver la versión nueva").toHtmlEscaped());
        }
        break;
    case Status::Latest:
        line = tr("Tienes la versión más reciente.").toHtmlEscaped();
        break;
    }
    if (!line.isEmpty())
        text += QStringLiteral("<br><br>") + line;
    m_statusLabel->setText(text);
}

void UpdaterController::checkForUpdates()
{
    // The widgets are created without texts; the setStatus call that follows on either path below
    // fills them in.
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Window);
        m_window->installEventFilter(this);
        auto* layout = new QVBoxLayout(m_window);
        m_versionLabel = new QLabel(m_window);
        m_statusLabel = new QLabel(m_window);
        m_statusLabel->setWordWrap(true);
        m_statusLabel->setTextFormat(Qt::RichText);
        m_statusLabel->setOpenExternalLinks(true); // the browser opens the page; nothing is fetched here
        m_closeButton = new QPushButton(m_window);
        // Closing only hides the window, as it isn't set to delete itself on close, so the widget
        // pointers stay valid and the next check shows it again.
        connect(m_closeButton, &QPushButton::clicked, m_window, &QWidget::close);
        layout->addWidget(m_versionLabel);
        layout->addWidget(m_statusLabel);
        layout->addWidget(m_closeButton, 0, Qt::AlignRight);
        m_window->setMinimumWidth(380);
    }

    const QUrl feed(QSettings().value(QString::fromLatin1(kFeedUrlKey)).toString().trimmed());
    const QString scheme = feed.scheme().toLower();
    // Without a usable feed address the check ends here, and checkFinished is emitted before this
    // call returns, so a listener must be connected beforehand.
    if (feed.isEmpty() || !feed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        setStatus(Status::PackageManager);
        m_window->show();
        m_window->raise();
        emit checkFinished(true);
        return;
    }

    setStatus(Status::Checking);
    m_window->show();
    m_window->raise();
    // The running request keeps its timer, and both calls share one checkFinished.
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
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Cleared for each request, since a reason left from the previous one would make abortReply do
    // nothing and a good answer count as failed.
    m_abort = Abort::None;
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // A feed is a small text: anything larger is not one and is not kept in
    // memory, whatever the reply declares or whether it declares a length at
    // all. Capped before anything else is done with the reply.
    CappedReply::attach(reply, kMaxFeedBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    // A total time, not a quiet time: a server trickling bytes ends too.
    m_timer->start(m_timeoutMs);
}

void UpdaterController::abortReply(Abort why)
{
    if (!m_reply || m_abort != Abort::None)
        return;
    // Recorded before aborting: abort() emits finished() synchronously, so onReplyFinished has
    // already read the reason by the time it returns. The first reason stands.
    m_abort = why;
    m_reply->abort(); // finishes the reply, which reports the reason
}

void UpdaterController::onReplyFinished(QNetworkReply* reply)
{
    // Deletion is deferred because this runs inside the reply's own signal.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    // Frees the slot before any signal goes out, so a checkFinished handler can start the next
    // check directly.
    m_reply.clear();
    m_timer->stop();
    CappedReply* capped = CappedReply::of(reply);
    const QByteArray body = capped->body();
    // The size verdict comes from CappedReply. It is taken over only if no abort was recorded, so
    // a timeout keeps its own reason.
    if (m_abort == Abort::None && capped->tooLarge())
        m_abort = Abort::TooLarge;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_abort != Abort::None || reply->error() != QNetworkReply::NoError || status >= 400) {
        // Has to precede setStatus, which draws the window at once and picks the wording from
        // m_failure.
        m_failure = m_abort;
        const QString why = m_abort == Abort::TooLarge  ? tr("la respuesta es demasiado grande")
                            : m_abort == Abort::TimedOut ? tr("el servidor no respondió a tiempo")
                                                         : reply->errorString();
        qWarning().noquote() << "[SparkleUpdater] update feed failed:" << why;
        setStatus(Status::Unreachable, reply->errorString());
        emit checkFinished(false);
        return;
    }
    const AppcastResult feed = parseAppcast(body);
    if (!feed.ok) {
        qWarning().noquote() << "[SparkleUpdater] update feed unreadable:" << feed.error;
        setStatus(Status::Invalid, feed.error);
        emit checkFinished(false);
        return;
    }
    // A feed without releases, or whose newest version equals or precedes the installed one,
    // counts as up to date. With 2.82 installed, "2.82-beta" leads to Latest and "2.100" to Newer.
    if (feed.hasRelease && compareVersions(feed.newest.version, m_installedVersion) > 0)
        setStatus(Status::Newer, feed.newest.version, feed.newest.infoUrl);
    else
        setStatus(Status::Latest);
    // True means that the feed could be read, whether or not it names a newer version.
    emit checkFinished(true);
}
