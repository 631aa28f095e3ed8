#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class CredentialStore;
class FormDataBody;
class QNetworkAccessManager;
class QNetworkReply;

// The client of the hosting service's REST interface: session, podcast and
// episode lists, episode uploads. One instance lives for the whole run; the
// interface reaches it as the context property "MorvPod".
class MorvPodClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY sessionChanged)
    Q_PROPERTY(QString currentUser READ currentUser NOTIFY sessionChanged)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY sessionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariantList podcasts READ cachedPodcasts NOTIFY podcastsChanged)

public:
    explicit MorvPodClient(QObject* parent = nullptr);

    QString baseUrl() const { return m_baseUrl; }
    QString currentUser() const { return m_user; }
    bool loggedIn() const { return !m_token.isEmpty(); }
    bool busy() const { return m_inFlight > 0; }

    Q_INVOKABLE void login(const QString& baseUrl, const QString& user, const QString& password);
    Q_INVOKABLE void logout();
    Q_INVOKABLE void restoreSession();
    Q_INVOKABLE void fetchPodcasts();
    Q_INVOKABLE QVariantList cachedPodcasts() const { return m_podcasts; }
    Q_INVOKABLE void fetchEpisodes(const QString& podcastId, int page = 1, int perPage = 10,
                                   const QString& query = QString());
    Q_INVOKABLE void publishEpisode(const QString& podcastId, const QVariantMap& data);
    Q_INVOKABLE void updateEpisode(const QString& podcastId, const QString& episodeId,
                                   const QVariantMap& data);
    Q_INVOKABLE QString lastError() const { return m_lastError; }

    // Helpers of the publish panel: the account's podcast for a project's
    // podcast name (an empty map for none), and the "publishAt" text for a
    // local date and time with the UTC offset in force at that date.
    Q_INVOKABLE QVariantMap matchPodcast(const QString& projectName) const;
    Q_INVOKABLE QString normalizePodcastName(const QString& name) const;
    Q_INVOKABLE QString publishAtFromLocal(const QString& localDateTime) const;

    // Where the session token is kept; tests look into it.
    static QString credentialService();
    static QString credentialKey();
    bool tokenStoredSecurely() const;

    // How long a request may go without a byte moving either way before it
    // fails; the next request uses it. Tests shorten it.
    int stallTimeout() const { return m_stallTimeoutMs; }
    void setStallTimeout(int milliseconds);
    static constexpr int kDefaultStallTimeoutMs = 30000;
    // Far above any real answer: a reply past it is not one and is not kept.
    static constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;

signals:
    void sessionChanged();
    void sessionExpired(QString message);
    void busyChanged();
    void podcastsChanged();
    void loginSuccess(QString user);
    void loginFailed(QString reason);
    void podcastsLoaded(QVariantList items);
    void podcastsFailed(QString reason);
    void episodesLoaded(QString podcastId, QVariantList items, int total, int page, int pages);
    void episodesFailed(QString podcastId, QString reason);
    void publishProgress(int percent);
    void publishFinished(bool success, QString episodeUrl, QString errorMessage);
    void episodeUpdateFinished(bool success, QString episodeUrl, QString errorMessage);

private:
    void loadSession();
    void saveSession();
    // Counts requests in flight: busy stays true until the last one ends.
    void setBusy(bool value);
    QUrl endpoint(const QString& path) const;
    QNetworkReply* get(const QString& path);
    QNetworkReply* postJson(const QString& path, const QByteArray& body);
    QNetworkReply* postMultipart(const QString& path, FormDataBody* multipart);
    // Every request gets its quiet-time limit and its reply cap.
    QNetworkReply* watched(QNetworkReply* reply, bool upload) const;
    QVariantMap readJsonObject(QNetworkReply* reply, bool& ok, QString& error) const;
    QVariantList readJsonArray(QNetworkReply* reply, bool& ok, QString& error) const;
    bool checkAuthFailure(QNetworkReply* reply);
    // What went wrong on the way, in the program's words with the network
    // library's reason after them; empty when the server answered with a
    // status of its own, whose text the callers use.
    static QString transportFailure(QNetworkReply* reply);

    void upload(const QString& path, const QVariantMap& data, bool isUpdate);
    void addFormField(FormDataBody* multipart, const QString& name, const QString& value) const;
    void addFilePart(FormDataBody* multipart, const QString& name, const QString& path) const;

    QNetworkAccessManager* m_network = nullptr;
    CredentialStore* m_credentials = nullptr;
    QString m_baseUrl;
    QString m_user;
    QString m_token;
    QString m_lastError;
    int m_inFlight = 0;
    int m_stallTimeoutMs = kDefaultStallTimeoutMs;
    QVariantList m_podcasts;
};
