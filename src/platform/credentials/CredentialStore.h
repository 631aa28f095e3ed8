#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace QKeychain { class Job; }

// Secrets of this program in the desktop's secret store (Secret Service).
// When no store answers, the secret is kept in this object's memory for the
// run only, with one warning: it is never written anywhere in the clear.
// The calls wait for the store, at most timeoutMs each, so the callers keep
// plain synchronous steps.
class CredentialStore : public QObject
{
    Q_OBJECT
public:
    explicit CredentialStore(const QString& service, QObject* parent = nullptr);

    // The secret under key; empty and *found false when none is stored.
    QString read(const QString& key, bool* found = nullptr);
    // True when the secret reached the secure store; false means memory only.
    bool write(const QString& key, const QString& secret);
    bool remove(const QString& key);

    // False once a store call failed for want of a store: from then on this
    // run keeps its secrets in memory.
    bool secure() const { return m_secure; }

    static constexpr int timeoutMs = 5000;

private:
    enum class Outcome { Done, NotFound, NoStore };
    Outcome run(QKeychain::Job* job);
    void fallBackToMemory(const QString& why);

    QString m_service;
    QHash<QString, QString> m_memory;
    bool m_secure = true;
};
