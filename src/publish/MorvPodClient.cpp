/*
 * Talks to a podcast service over HTTP: it logs in, lists podcasts and episodes, and uploads
 * episodes as multipart forms, with each result reported by signal. A public call checks its
 * input, raises the busy count and starts a request; watched() attaches a ReplyWatch, from which
 * the finished handler later takes the body. Except at login, that handler first asks
 * checkAuthFailure(), which ends the whole session when the token is refused, and only then parses
 * the JSON. The address and user live in QSettings, the token in the credential store, and m_token
 * is the copy that requests read.
 */
#include "MorvPodClient.h"

#include "CredentialStore.h"
#include "FormData.h"
#include "FormDataBody.h"
#include "ImageFileCheck.h"
#include "PodcastMatch.h"
#include "PublishSchedule.h"
#include "ReplyWatch.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <cmath>

namespace {

const QString kGroup = QStringLiteral("MorvPod");
const QString kBaseUrlKey = QStringLiteral("baseUrl");
const QString kUserKey = QStringLiteral("user");
const QString kLegacyTokenKey = QStringLiteral("token");

QString localPathOf(const QString& path)
{
    return path.startsWith(QLatin1String("file://")) ? path.mid(7) : path;
}

QString expiryText()
{
    return MorvPodClient::tr("Tu sesión en MorvPod ha expirado. Por favor, inicia sesión de nuevo.");
}

QString notLoggedInText()
{
    return MorvPodClient::tr("No has iniciado sesión");
}

QString badIdText(const QString& id)
{
    return MorvPodClient::tr("Identificador no válido: \"%1\"").arg(id);
}

// The body the reply's watch kept.
QByteArray bodyOf(QNetworkReply* reply)
{
    ReplyWatch* watch = ReplyWatch::of(reply);
    return watch ? watch->body() : QByteArray();
}

// A member that must be a string: present but of another type reads empty,
// so the callers fall back to their own default texts.
QString stringMember(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// A whole number of a JSON reply, else the fallback. A reply's number is a
// double, and casting a double outside the integer type is undefined: the
// range is checked before the cast (NaN fails every comparison).
int wholeNumber(const QJsonValue& v, int fallback)
{
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // 12 gives 12, while 12.5, 3000000000 and the string "12" give the fallback. The range test is
    // written as a negation so that NaN ends up on the fallback side.
    if (!(d >= INT_MIN && d <= INT_MAX) || d != std::trunc(d))
        return fallback;
    return static_cast<int>(d);
}

// A number of the upload's input map as a decimal integer, 0 when it has
// none. QVariant's own conversion of a double is undefined outside 64 bits,
// so a double is checked first (below 2^63 in size; NaN fails); within,
// it converts as QVariant does.
QString integerText(const QVariant& v)
{
    const int type = v.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = v.toDouble();
        if (!(std::fabs(d) < 9223372036854775808.0))
            return QStringLiteral("0");
    }
    return QString::number(v.toLongLong());
}

} // namespace

MorvPodClient::MorvPodClient(QObject* parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager(this)),
      m_credentials(new CredentialStore(QStringLiteral("ReziVarivo"), this))
{
    // A redirect to another host, port or scheme would carry the token there:
    // only redirects within the service's own origin are followed.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // No signal here: nobody can be connected while the object is still being built.
    // restoreSession() does the same load and announces it.
    loadSession();
}

// The constructor hands the same literal to its CredentialStore, so the two have to change
// together.
QString MorvPodClient::credentialService() { return QStringLiteral("ReziVarivo"); }
QString MorvPodClient::credentialKey() { return QStringLiteral("MorvPod session token"); }
bool MorvPodClient::tokenStoredSecurely() const { return m_credentials->secure(); }

void MorvPodClient::setStallTimeout(int milliseconds)
{
    // Zero or a negative value becomes 1 ms. The timeout is handed over in watched(), so a change
    // counts for requests started after this call.
    m_stallTimeoutMs = qMax(1, milliseconds);
}

// ---- session ---------------------------------------------------------------

void MorvPodClient::loadSession()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    m_baseUrl = settings.value(kBaseUrlKey).toString();
    m_user = settings.value(kUserKey).toString();
    const QString legacy = settings.value(kLegacyTokenKey).toString();
    // A token in the settings wins over the one in the store. It is used even when the store does
    // not take it, so the user stays logged in and the move is tried again at the next load.
    if (!legacy.isEmpty()) {
        m_token = legacy;
        // The clear-text key goes only once the store holds the token: with
        // no store, removing it would end the session for good.
        if (m_credentials->write(credentialKey(), legacy))
            settings.remove(kLegacyTokenKey);
        return;
    }
    m_token = m_credentials->read(credentialKey());
}

void MorvPodClient::saveSession()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue(kBaseUrlKey, m_baseUrl);
    settings.setValue(kUserKey, m_user);
    // Whatever stood under the old key is stale now; the token is never put
    // into the settings file.
    settings.remove(kLegacyTokenKey);
    // Writes the settings out at once rather than when Qt gets round to it.
    settings.sync();
    // An empty token means logged out. The stored one has to go then, or the next loadSession()
    // would bring the old session back.
    if (m_token.isEmpty())
        m_credentials->remove(credentialKey());
    else
        m_credentials->write(credentialKey(), m_token);
}

void MorvPodClient::restoreSession()
{
    loadSession();
    emit sessionChanged();
}

void MorvPodClient::setBusy(bool value)
{
    // Requests are counted because several can run at once: with two in flight, the end of the
    // first must not make the client look idle. Each setBusy(true) needs exactly one
    // setBusy(false), so every exit of a finished handler has to pass one. The signal goes out
    // only when the answer of busy() changes.
    const bool was = busy();
    if (value)
        ++m_inFlight;
    else if (m_inFlight > 0)
        --m_inFlight;
    if (busy() != was)
        emit busyChanged();
}

void MorvPodClient::login(const QString& baseUrl, const QString& user, const QString& password)
{
    QString address = baseUrl.trimmed();
    if (address.isEmpty()) {
        emit loginFailed(tr("URL inválida"));
        return;
    }
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("https://"));
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);

    m_baseUrl = address;
    m_user = user;
    // Cleared before the request is built: postJson() sends m_token when there is one, and a token
    // from the earlier session must not go to the address just entered. Nothing is saved yet, so a
    // failed login leaves the stored session as it was.
    m_token.clear();

    QJsonObject body;
    body.insert(QStringLiteral("user"), user);
    body.insert(QStringLiteral("password"), password);
    setBusy(true);
    QNetworkReply* reply =
        postJson(QStringLiteral("/api/auth/login"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, user] {
        bool ok = false;
        QString error;
        // checkAuthFailure() is not asked here. A 401 to a login means that the name or password
        // was refused, so it must end as loginFailed with the server's text and not as an expired
        // session.
        const QVariantMap obj = readJsonObject(reply, ok, error);
        reply->deleteLater();
        setBusy(false);
        if (!ok) {
            m_lastError = error;
            emit loginFailed(error.isEmpty() ? tr("No se pudo iniciar sesión") : error);
            return;
        }
        m_token = obj.value(QStringLiteral("token")).toString();
        // The typed name stands unless the reply holds a "user" object. Of that object, "user"
        // goes before "name": {"user": {"user": "u1", "name": "U One"}} gives "u1". A "user" that
        // is a plain string is passed over.
        QString name = user;
        if (obj.contains(QStringLiteral("user"))) {
            const QVariant u = obj.value(QStringLiteral("user"));
            if (u.typeId() == QMetaType::QVariantMap) {
                const QVariantMap um = u.toMap();
                if (um.contains(QStringLiteral("user")))
                    name = um.value(QStringLiteral("user")).toString();
                else if (um.contains(QStringLiteral("name")))
                    name = um.value(QStringLiteral("name")).toString();
            }
        }
        m_user = name;
        // A reply without a token counts as a failure even if the request went through. It has to
        // leave before saveSession(), which would take the empty token as a logout and remove the
        // stored one.
        if (m_token.isEmpty()) {
            emit loginFailed(tr("El servidor no devolvió token"));
            return;
        }
        saveSession();
        emit sessionChanged();
        emit loginSuccess(m_user);
    });
}

void MorvPodClient::logout()
{
    // A logout is local: no request goes to the service. Clearing the token first makes
    // saveSession() remove the stored one, while the address and user name stay for the next
    // login.
    m_token.clear();
    m_podcasts.clear();
    emit podcastsChanged();
    saveSession();
    emit sessionChanged();
}

// ---- requests and replies --------------------------------------------------

QUrl MorvPodClient::endpoint(const QString& path) const
{
    // Both "api/x" and "/api/x" lead to the same URL. The path may already carry a query with
    // percent escapes; they are kept as they stand.
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return QUrl(m_baseUrl + p, QUrl::TolerantMode);
}

static QNetworkRequest makeRequest(const QUrl& url, const QString& token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "ReziVarivo/0.3");
    // With no token the header is left out altogether, as for the login request.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QNetworkReply* MorvPodClient::watched(QNetworkReply* reply, bool upload) const
{
    // Each request of this client passes through here, and the handlers depend on it: without a
    // watch bodyOf() returns nothing, and transportFailure() can tell neither a stall nor an
    // oversized reply. The upload flag picks the wording of the failure texts.
    ReplyWatch::attach(reply, m_stallTimeoutMs, kMaxReplyBytes, upload);
    return reply;
}

QNetworkReply* MorvPodClient::get(const QString& path)
{
    return watched(m_network->get(makeRequest(endpoint(path), m_token)), false);
}

QNetworkReply* MorvPodClient::postJson(const QString& path, const QByteArray& body)
{
    QNetworkRequest request = makeRequest(endpoint(path), m_token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return watched(m_network->post(request, body), false);
}

QNetworkReply* MorvPodClient::postMultipart(const QString& path, FormDataBody* multipart)
{
    QNetworkRequest request = makeRequest(endpoint(path), m_token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, multipart->contentType());
    request.setRawHeader("MIME-Version", "1.0");
    // Adds the closing delimiter and opens the device, which has to happen before post(), since
    // the network library reads the body from an open device.
    multipart->finish();
    QNetworkReply* reply = watched(m_network->post(request, multipart), true);
    // The body must outlive the transfer, so the reply owns it from here on. Deleting the reply
    // then deletes the body and, through it, the files it took over.
    multipart->setParent(reply);
    return reply;
}

QString MorvPodClient::transportFailure(QNetworkReply* reply)
{
    const ReplyWatch* watch = ReplyWatch::of(reply);
    const bool upload = watch && watch->upload();
    const bool wholeBodySent = watch && watch->wholeBodySent();
    // Rounds up to whole seconds: 30000 ms reads as 30, 1500 as 2 and 1 as 1, so a short timeout
    // is not shown as 0 s.
    const QString seconds = QString::number(watch ? (watch->quietMs() + 999) / 1000 : 0);
    const ReplyWatch::Abort abort = watch ? watch->abortReason() : ReplyWatch::Abort::None;
    // The watch's reason is asked before the error code. An aborted reply carries
    // OperationCanceledError, which the switch below would describe as a connection that was cut.
    // The shift by 20 turns bytes into MiB.
    if (abort == ReplyWatch::Abort::TooLarge)
        return tr("La respuesta de MorvPod es demasiado grande (más de %1 MiB).").arg(kMaxReplyBytes >> 20);
    // An upload's text says whether the server may have the whole episode,
    // so that the user knows whether trying again could publish it twice.
    auto byStage = [&](const QString& request, const QString& afterWholeBody, const QString& beforeWholeBody) {
        return !upload ? request : wholeBodySent ? afterWholeBody : beforeWholeBody;
    };
    if (abort == ReplyWatch::Abort::Stalled)
        return byStage(tr("MorvPod no respondió en %1 s.").arg(seconds),
                       tr("MorvPod no respondió en %1 s después de recibir el episodio entero: comprueba en "
                          "MorvPod si llegó antes de volver a intentarlo.")
                           .arg(seconds),
                       tr("La subida se detuvo: no se movió ningún dato en %1 s. El episodio no llegó entero "
                          "a MorvPod; puedes volver a intentarlo.")
                           .arg(seconds));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The same error code stands for a refused redirect and for a dropped connection; the status
    // tells them apart. When no response arrived the status reads as 0, and the code goes on to
    // the text for a closed connection.
    if (reply->error() == QNetworkReply::ContentReSendError && (status == 307 || status == 308))
        return tr("MorvPod respondió a la subida con una redirección (HTTP %1). Para no enviar el episodio dos veces "
                  "no se sigue; la subida no se ha hecho.")
            .arg(status);
    // The library asked to send the request again after the connection
    // closed and was refused; its own text for that says "Unknown error".
    const QString reason = reply->error() == QNetworkReply::ContentReSendError
                               ? tr("el servidor cerró la conexión sin responder")
                               : reply->errorString();
    // The first group is reported as a failure to connect, with the same text for uploads and
    // other requests. The second is a connection that was cut, where an upload's text depends on
    // how much of the body had gone out.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("No se pudo conectar con MorvPod: %1").arg(reason);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return byStage(tr("La conexión con MorvPod se cortó: %1").arg(reason),
                       tr("La conexión se cortó durante la subida, después de enviar el episodio entero: "
                          "comprueba en MorvPod si llegó antes de volver a intentarlo. (%1)")
                           .arg(reason),
                       tr("La conexión se cortó durante la subida: el episodio no llegó entero a MorvPod; "
                          "puedes volver a intentarlo. (%1)")
                           .arg(reason));
    default:
        // Empty tells the caller to go on: it covers success, and also HTTP errors, whose
        // explanation readJsonReply() looks for in the body.
        return {};
    }
}

// The reply's body as JSON, or an empty document with `error` set: what
// went wrong on the way, or the server's own message for an HTTP error (the
// member named first in `messageKeys` that it sends), else the parse failure.
static QJsonDocument readJsonReply(QNetworkReply* reply, const QString& failure, QString& error,
                                   const QString (&messageKeys)[2])
{
    const QByteArray body = bodyOf(reply);
    if (!failure.isEmpty()) {
        error = failure;
        return {};
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Qt's own text is the fallback, kept when the body is no JSON object or has neither of
        // the keys.
        error = reply->errorString();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject()) {
            const QJsonObject o = doc.object();
            for (const QString& key : messageKeys) {
                // The search stops at the first key present, whatever its type. With "error" asked
                // first, {"error": 5, "message": "x"} leaves the text empty, and upload() then
                // shows its own "Error al publicar".
                if (o.contains(key)) {
                    error = stringMember(o, key);
                    break;
                }
            }
        }
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("Respuesta no es JSON válido: %1").arg(parseError.errorString());
        return {};
    }
    return doc;
}

QVariantMap MorvPodClient::readJsonObject(QNetworkReply* reply, bool& ok, QString& error) const
{
    ok = false;
    static const QString keys[2] = {QStringLiteral("error"), QStringLiteral("message")};
    const QJsonDocument doc = readJsonReply(reply, transportFailure(reply), error, keys);
    // A null document means that readJsonReply() has already dealt with `error`. An empty object
    // is not null and goes on as a valid reply.
    if (doc.isNull())
        return {};
    if (!doc.isObject()) {
        error = QStringLiteral("Se esperaba objeto JSON");
        return {};
    }
    ok = true;
    return doc.object().toVariantMap();
}

QVariantList MorvPodClient::readJsonArray(QNetworkReply* reply, bool& ok, QString& error) const
{
    ok = false;
    // Here "message" is asked before "error", the reverse of readJsonObject(), so the order
    // decides which text is shown when a server sends both.
    static const QString keys[2] = {QStringLiteral("message"), QStringLiteral("error")};
    const QJsonDocument doc = readJsonReply(reply, transportFailure(reply), error, keys);
    if (doc.isNull())
        return {};
    if (doc.isArray()) {
        ok = true;
        return doc.array().toVariantList();
    }
    // A list may come bare or wrapped: [..] and {"items": [..]} give the same result, and the
    // other members of the wrapper are dropped.
    if (doc.isObject() && doc.object().value(QStringLiteral("items")).isArray()) {
        ok = true;
        return doc.object().value(QStringLiteral("items")).toArray().toVariantList();
    }
    error = QStringLiteral("Se esperaba array JSON");
    return {};
}

bool MorvPodClient::checkAuthFailure(QNetworkReply* reply)
{
    if (!reply)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // True means that the session is over and has already been cleared and announced, so callers
    // only release the reply and lower the busy count. It has to be asked before the reply is
    // parsed, or a refused token would show up as an ordinary server error. A 403 is treated like
    // a 401.
    if (status != 401 && status != 403
        && reply->error() != QNetworkReply::AuthenticationRequiredError)
        return false;
    QString message = expiryText();
    // Only the first 1024 bytes are parsed. A longer body is cut in the middle of its JSON and
    // does not parse, so the expiry text stands. Otherwise "message" goes before "error", and an
    // empty one is passed over.
    const QJsonDocument doc = QJsonDocument::fromJson(bodyOf(reply).left(1024));
    if (doc.isObject()) {
        const QString m = doc.object().value(QStringLiteral("message")).toVariant().toString();
        const QString e = doc.object().value(QStringLiteral("error")).toVariant().toString();
        if (!m.isEmpty())
            message = m;
        else if (!e.isEmpty())
            message = e;
    }
    // The error text, token and list are set before the first signal, so a slot that looks at the
    // client already finds it logged out. saveSession() with the empty token also removes the
    // stored one, which keeps the next start from loading a token the service has refused.
    m_lastError = message;
    m_token.clear();
    m_podcasts.clear();
    emit podcastsChanged();
    saveSession();
    emit sessionChanged();
    emit sessionExpired(message);
    return true;
}

// ---- podcasts and episodes -------------------------------------------------

void MorvPodClient::fetchPodcasts()
{
    if (m_token.isEmpty()) {
        emit podcastsFailed(notLoggedInText());
        return;
    }
    setBusy(true);
    QNetworkReply* reply = get(QStringLiteral("/api/podcasts"));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // No podcastsFailed follows in this case: sessionExpired has already gone out with the
        // message.
        if (checkAuthFailure(reply)) {
            reply->deleteLater();
            setBusy(false);
            return;
        }
        bool ok = false;
        QString error;
        const QVariantList list = readJsonArray(reply, ok, error);
        reply->deleteLater();
        setBusy(false);
        if (!ok) {
            m_lastError = error;
            emit podcastsFailed(error);
            return;
        }
        // Replaced only on success. After an ordinary failure the earlier list stays, and
        // matchPodcast() goes on working from it.
        m_podcasts = list;
        emit podcastsChanged();
        emit podcastsLoaded(list);
    });
}

void MorvPodClient::fetchEpisodes(const QString& podcastId, int page, int perPage, const QString& query)
{
    if (m_token.isEmpty()) {
        emit episodesFailed(podcastId, notLoggedInText());
        return;
    }
    if (!isPathSegment(podcastId)) {
        emit episodesFailed(podcastId, badIdText(podcastId));
        return;
    }
    // Built by hand so the search is percent-encoded in full: a "+" or "&"
    // typed into it must reach the service as itself.
    QString query_ = QStringLiteral("page=%1&per_page=%2").arg(qMax(1, page)).arg(qMax(1, perPage));
    // For page 0, 20 per page and the search " a+b " the query reads page=1&per_page=20&q=a%2Bb. A
    // search of nothing but spaces leaves q out.
    const QString text = query.trimmed();
    if (!text.isEmpty())
        query_ += QStringLiteral("&q=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
    // Both values go in with a single arg() call. Chained calls would search the text already
    // filled in, where an escape such as %2F in the ID would be taken for the marker %2.
    const QString path = QStringLiteral("/api/podcasts/%1/episodes?%2").arg(pathSegment(podcastId), query_);
    setBusy(true);
    QNetworkReply* reply = get(path);
    connect(reply, &QNetworkReply::finished, this, [this, reply, podcastId] {
        if (checkAuthFailure(reply)) {
            reply->deleteLater();
            setBusy(false);
            return;
        }
        // All that is needed from the reply is taken first; then the reply is released and the
        // busy count lowered. The exits below therefore have only their one signal to emit.
        const QByteArray body = bodyOf(reply);
        const QString failure = transportFailure(reply);
        const QNetworkReply::NetworkError netError = reply->error();
        const QString netText = reply->errorString();
        reply->deleteLater();
        setBusy(false);
        if (!failure.isEmpty()) {
            emit episodesFailed(podcastId, failure);
            return;
        }
        if (netError != QNetworkReply::NoError) {
            emit episodesFailed(podcastId, tr("Error de red: %1").arg(netText));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            emit episodesFailed(podcastId, tr("Respuesta no es JSON: %1").arg(parseError.errorString()));
            return;
        }
        QVariantList items;
        int total = 0, pageNo = 1, pages = 1;
        if (doc.isArray()) {
            items = doc.array().toVariantList();
            total = items.size();
        } else if (doc.isObject()) {
            const QJsonObject o = doc.object();
            if (o.value(QStringLiteral("items")).isArray())
                items = o.value(QStringLiteral("items")).toArray().toVariantList();
            // Paging values that are missing or no whole numbers fall back to what the list itself
            // shows: three items with "total": "3" give a total of 3, on page 1 of 1. An object
            // without an "items" array is reported as loaded, with an empty list.
            total = wholeNumber(o.value(QStringLiteral("total")), items.size());
            pageNo = wholeNumber(o.value(QStringLiteral("page")), 1);
            pages = wholeNumber(o.value(QStringLiteral("pages")), 1);
        }
        emit episodesLoaded(podcastId, items, total, pageNo, pages);
    });
}

// ---- uploads ---------------------------------------------------------------

void MorvPodClient::addFormField(FormDataBody* multipart, const QString& name, const QString& value) const
{
    multipart->addField(name, value);
}

void MorvPodClient::addFilePart(FormDataBody* multipart, const QString& name, const QString& path) const
{
    // Cover and transcript are optional, and upload() passes their paths on without looking, so an
    // empty path simply adds no part.
    if (path.isEmpty())
        return;
    const QString local = localPathOf(path);
    auto* file = new QFile(local);
    // The part is left out with a warning and the form goes on without it. addFile() has not taken
    // the file over yet, so it is deleted here.
    if (!file->open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[MorvPodClient] no se pudo abrir para subir:" << local;
        delete file;
        return;
    }
    static const QMimeDatabase mimeDatabase;
    QString mime = mimeDatabase.mimeTypeForFile(local).name();
    if (mime.isEmpty())
        mime = QStringLiteral("application/octet-stream");
    // Streamed from the open file while the request is sent, never read
    // into memory: episodes run to hundreds of megabytes.
    multipart->addFile(name, QFileInfo(local).fileName(), mime.toUtf8(), file);
}

void MorvPodClient::publishEpisode(const QString& podcastId, const QVariantMap& data)
{
    if (m_token.isEmpty()) {
        emit publishFinished(false, QString(), notLoggedInText());
        return;
    }
    if (!isPathSegment(podcastId)) {
        emit publishFinished(false, QString(), badIdText(podcastId));
        return;
    }
    const QString audio = data.value(QStringLiteral("audioPath")).toString();
    // A new episode needs its audio, so this is checked before a form is built; upload() relies on
    // it and does not look again when it is not an update.
    if (audio.isEmpty() || !QFileInfo(localPathOf(audio)).isFile()) {
        emit publishFinished(false, QString(), tr("Archivo de audio no encontrado"));
        return;
    }
    upload(QStringLiteral("/api/podcasts/%1/episodes").arg(pathSegment(podcastId)), data, false);
}

void MorvPodClient::updateEpisode(const QString& podcastId, const QString& episodeId, const QVariantMap& data)
{
    if (m_token.isEmpty()) {
        emit episodeUpdateFinished(false, QString(), notLoggedInText());
        return;
    }
    // Both IDs become part of the path, so both are checked first; the message names the first one
    // refused.
    for (const QString& id : {podcastId, episodeId}) {
        if (!isPathSegment(id)) {
            emit episodeUpdateFinished(false, QString(), badIdText(id));
            return;
        }
    }
    upload(QStringLiteral("/api/podcasts/%1/episodes/%2").arg(pathSegment(podcastId), pathSegment(episodeId)),
           data, true);
}

void MorvPodClient::upload(const QString& path, const QVariantMap& data, bool isUpdate)
{
    auto* multipart = new FormDataBody;
    // Asks whether the key is there, not whether it holds something: an update with an empty
    // "author" sends an empty field, one without the key sends none.
    auto has = [&](const char* key) { return data.contains(QLatin1String(key)); };
    auto text = [&](const char* key) { return data.value(QLatin1String(key)).toString(); };
    auto number = [&](const char* key) { return integerText(data.value(QLatin1String(key))); };

    // A new episode always sends these three, empty if need be. An update sends only those in the
    // map.
    for (const char* key : {"title", "description", "author"}) {
        if (!isUpdate || has(key))
            addFormField(multipart, QLatin1String(key), text(key));
    }
    if (has("episodeNumber"))
        addFormField(multipart, QStringLiteral("episode"), number("episodeNumber"));
    if (has("seasonNumber"))
        addFormField(multipart, QStringLiteral("season"), number("seasonNumber"));
    if (has("episodeType"))
        addFormField(multipart, QStringLiteral("episode_type"), text("episodeType"));
    if (has("explicit"))
        addFormField(multipart, QStringLiteral("explicit"),
                     data.value(QStringLiteral("explicit")).toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    // Unlike the fields above, an empty value here is not sent at all.
    if (!text("publishAt").isEmpty())
        addFormField(multipart, QStringLiteral("publish_at"), text("publishAt"));
    // Either key will do, and "duration" wins when both are there. The value goes out under both
    // names: {"duration": 90} sends 90 as duration and as duration_secs.
    const char* durationKey = has("duration") ? "duration" : has("duration_secs") ? "duration_secs" : nullptr;
    if (durationKey) {
        addFormField(multipart, QStringLiteral("duration"), number(durationKey));
        addFormField(multipart, QStringLiteral("duration_secs"), number(durationKey));
    }

    const QString audio = text("audioPath");
    // An update without a usable audio file leaves the part out, which is how the other data can
    // be changed without uploading the sound again.
    if (!isUpdate || (!audio.isEmpty() && QFileInfo(localPathOf(audio)).isFile()))
        addFilePart(multipart, QStringLiteral("audio"), audio);
    addFilePart(multipart, QStringLiteral("cover"), text("coverPath"));
    addFilePart(multipart, QStringLiteral("transcript"), text("transcriptPath"));

    const QVariantList chapters = data.value(QStringLiteral("chapters")).toList();
    if (!chapters.isEmpty()) {
        QJsonArray array;
        for (int i = 0; i < chapters.size(); ++i) {
            const QVariantMap ch = chapters.at(i).toMap();
            QJsonObject o;
            o.insert(QStringLiteral("startTime"), ch.value(QStringLiteral("startTime")).toDouble());
            o.insert(QStringLiteral("title"), ch.value(QStringLiteral("title")).toString());
            const QString url = ch.value(QStringLiteral("url")).toString();
            if (!url.isEmpty())
                o.insert(QStringLiteral("url"), url);
            const QString img = ch.value(QStringLiteral("img")).toString();
            if (img.startsWith(QLatin1String("http://")) || img.startsWith(QLatin1String("https://"))) {
                o.insert(QStringLiteral("img"), img);
            } else if (!img.isEmpty()) {
                // Only a picture goes out as a chapter image: a path from a
                // project made elsewhere may name any file of this machine.
                if (isImageFileByContent(localPathOf(img))) {
                    // The part is named after the chapter's place in the list, and img_ref repeats
                    // that name to tie the two together. If only the first and third chapters have
                    // local pictures, the parts are chapter_img_0 and chapter_img_2. An image
                    // given by a web address needs no part; its link goes into the JSON.
                    const QString part = QStringLiteral("chapter_img_%1").arg(i);
                    addFilePart(multipart, part, img);
                    o.insert(QStringLiteral("img_ref"), part);
                } else {
                    qWarning().noquote() << "[MorvPodClient] la imagen del capítulo no es una imagen:"
                                         << localPathOf(img);
                }
            }
            array.append(o);
        }
        // Added after the pictures, since the JSON with its img_ref names is complete only when
        // the loop has ended.
        addFormField(multipart, QStringLiteral("chapters"),
                     QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    }

    setBusy(true);
    emit publishProgress(0);
    QNetworkReply* reply = postMultipart(path, multipart);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // Qt reports a total of -1 when it does not know the size, and a total of 0 would divide
        // by zero. With 150 of 600 bytes sent, the signal carries 25.
        if (total <= 0)
            return;
        emit publishProgress(static_cast<int>(qBound<qint64>(qint64(0), sent * 100 / total, qint64(100))));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, isUpdate] {
        // Each way through this handler ends in exactly one call of it, so whoever started the
        // upload gets one result, on the signal that belongs to a new episode or to an update.
        auto finish = [&](bool success, const QString& url, const QString& message) {
            if (isUpdate)
                emit episodeUpdateFinished(success, url, message);
            else
                emit publishFinished(success, url, message);
        };
        if (checkAuthFailure(reply)) {
            reply->deleteLater();
            setBusy(false);
            // An upload reports its own end here as well, after sessionExpired, unlike the list
            // requests. The text is the general one; the server's message went out with
            // sessionExpired.
            finish(false, QString(), expiryText());
            return;
        }
        bool ok = false;
        QString error;
        const QVariantMap obj = readJsonObject(reply, ok, error);
        reply->deleteLater();
        setBusy(false);
        if (!ok) {
            m_lastError = error;
            finish(false, QString(),
                   !error.isEmpty() ? error : isUpdate ? tr("Error al actualizar") : tr("Error al publicar"));
            return;
        }
        QString url = obj.value(QStringLiteral("url")).toString();
        const QString slug = obj.value(QStringLiteral("slug")).toString();
        const QString podcastSlug = obj.value(QStringLiteral("podcast_slug")).toString();
        // When the reply names no URL, one is put together from the slugs: podcast_slug "radio"
        // and slug "one" give the base address followed by "/@radio/one". With either slug missing
        // it stays empty, and the upload still counts as a success.
        if (url.isEmpty() && !slug.isEmpty() && !podcastSlug.isEmpty())
            url = m_baseUrl + QStringLiteral("/@") + podcastSlug + QLatin1Char('/') + slug;
        // Brings the progress to its end even if no step with a known total was reported on the
        // way.
        emit publishProgress(100);
        finish(true, url, QString());
    });
}

// ---- helpers of the publish panel -----------------------------------------

QVariantMap MorvPodClient::matchPodcast(const QString& projectName) const
{
    // Searches the list of the last successful fetch, which is empty before the first one and
    // after a logout. The :: is needed because the member of the same name hides the free
    // function.
    return ::matchPodcast(m_podcasts, projectName);
}

QString MorvPodClient::normalizePodcastName(const QString& name) const
{
    return normalizedPodcastName(name);
}

QString MorvPodClient::publishAtFromLocal(const QString& localDateTime) const
{
    // Without the :: this would call itself endlessly, as the member takes the same argument.
    return ::publishAtFromLocal(localDateTime);
}
