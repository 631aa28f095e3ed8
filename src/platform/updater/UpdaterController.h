#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTimer;
class QWidget;

// The update layer on Linux. There is no update framework here and new
// versions arrive through the system's package manager, so a check only tells
// which version is installed and, when a feed is configured, whether a newer
// one is published, with a link to open in the browser. It never downloads or
// runs anything.
class UpdaterController : public QObject
{
    Q_OBJECT
public:
    explicit UpdaterController(const QString& installedVersion, QObject* parent = nullptr);
    ~UpdaterController() override;

    // Nothing runs on a schedule, so starting cannot fail; the call exists so
    // callers treat this layer like any controller that must be started.
    bool start(QString* error = nullptr);

    // Shows the check window (creating it on first use) and, when the setting
    // "updates/feedUrl" names a feed, fetches it without blocking.
    void checkForUpdates();

    QWidget* window() const;
    QString statusText() const; // the window's current message, for tests
    // How long a check may take in all before it counts as unanswered; the
    // next check uses it.
    void setTimeout(int milliseconds);
    static constexpr const char* kFeedUrlKey = "updates/feedUrl";
    static constexpr qint64 kMaxFeedBytes = 2 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 15000;

signals:
    // Once per check; never from a controller being destroyed.
    void checkFinished(bool ok);

protected:
    // The window's texts follow a language switch like every other window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Why this controller aborted the reply, so its end is reported for
    // what it was.
    enum class Abort { None, TooLarge, TimedOut };
    // What the window says, kept as facts rather than text so that a
    // language switch can say it again in the new language.
    enum class Status { PackageManager, Checking, Unreachable, Invalid, Newer, Latest };

    void setStatus(Status status, const QString& detail = QString(), const QUrl& link = QUrl());
    void retranslate();
    void abortReply(Abort why);
    void onReplyFinished(QNetworkReply* reply);

    QString m_installedVersion;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    Abort m_abort = Abort::None;
    QTimer* m_timer = nullptr;
    int m_timeoutMs = kDefaultTimeoutMs;
    QWidget* m_window = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
    Status m_status = Status::PackageManager;
    Abort m_failure = Abort::None; // why the last check failed, when it did
    QString m_detail; // the network library's reason, the feed's error or the newer version
    QUrl m_link;
    bool m_started = false;
};
