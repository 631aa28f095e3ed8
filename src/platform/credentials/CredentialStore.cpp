#include "CredentialStore.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

CredentialStore::CredentialStore(const QString& service, QObject* parent)
    : QObject(parent), m_service(service)
{
}

CredentialStore::Outcome CredentialStore::run(QKeychain::Job* job)
{
    // Takes the job: it is deleted later here, or frees itself after a
    // time-out.
    // The library would otherwise fall back to a plain-text settings file
    // when no store is there; a secret must never end up in one.
    job->setInsecureFallback(false);
    job->setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        fallBackToMemory(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        // The job frees itself whenever the late answer comes.
        job->setAutoDelete(true);
        return Outcome::NoStore;
    }
    Outcome outcome = Outcome::Done;
    switch (job->error()) {
    case QKeychain::NoError:
        break;
    case QKeychain::EntryNotFound:
        outcome = Outcome::NotFound;
        break;
    default:
        fallBackToMemory(job->errorString());
        outcome = Outcome::NoStore;
        break;
    }
    job->deleteLater();
    return outcome;
}

void CredentialStore::fallBackToMemory(const QString& why)
{
    if (m_secure)
        qWarning().noquote() << "[CredentialStore] no secret store (" + why
                                    + "); secrets are kept in memory for this run only";
    m_secure = false;
}

QString CredentialStore::read(const QString& key, bool* found)
{
    if (found)
        *found = false;
    if (m_memory.contains(key) || !m_secure) {
        if (found)
            *found = m_memory.contains(key);
        return m_memory.value(key);
    }
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (run(job) != Outcome::Done)
        return {};
    // Deleted later, so its text is still there.
    const QString secret = job->textData();
    m_memory.insert(key, secret);
    if (found)
        *found = true;
    return secret;
}

bool CredentialStore::write(const QString& key, const QString& secret)
{
    m_memory.insert(key, secret);
    if (!m_secure)
        return false;
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    return run(job) == Outcome::Done;
}

bool CredentialStore::remove(const QString& key)
{
    m_memory.remove(key);
    if (!m_secure)
        return false;
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return run(job) != Outcome::NoStore;
}
