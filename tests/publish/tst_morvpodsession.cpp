#include "CredentialStore.h"
#include "MorvPodClient.h"
#include "MorvPodTestServer.h"

#include <QDirIterator>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// Where the session lives between runs. Run by scripts/services/keyring.sh
// in a HOME of its own, once with a Secret Service (RV_SECRET_STORE=store)
// and once with none: either way the token is never in a file under HOME.
class TstMorvPodSession : public QObject
{
    Q_OBJECT

    MorvPodTestServer m_server;
    bool m_withStore = false;

    // Every file under HOME that holds the bytes, in whatever encoding a
    // settings file or log might have put them.
    static QStringList filesHolding(const QString& secret)
    {
        QStringList hits;
        QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray all = f.readAll();
            if (all.contains(secret.toUtf8()) || all.contains(secret.toUtf8().toBase64())
                || all.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)))
                hits << f.fileName();
        }
        return hits;
    }
    QString storedToken(bool* found)
    {
        CredentialStore store(MorvPodClient::credentialService());
        return store.read(MorvPodClient::credentialKey(), found);
    }
    QString loginToken(MorvPodClient& c)
    {
        m_server.clearLog();
        QSignalSpy ok(&c, &MorvPodClient::loginSuccess);
        c.login(m_server.url(), QStringLiteral("ana"), QStringLiteral("secreto"));
        if (!ok.wait(10000))
            return {};
        // The token as the server handed it out is the one the client sends.
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        c.fetchPodcasts();
        if (!loaded.wait(10000))
            return {};
        return m_server.lastRequest().value("headers").toObject().value("Authorization").toString().mid(7);
    }

private slots:
    void initTestCase()
    {
        const QByteArray mode = qgetenv("RV_SECRET_STORE");
        if (mode.isEmpty())
            QSKIP("run through scripts/services/keyring.sh");
        if (mode == "unavailable")
            QSKIP("no Secret Service on this machine");
        m_withStore = mode == "store";
        QVERIFY(QDir::homePath().startsWith(QDir::tempPath()));
        QVERIFY(m_server.start());
    }
    void init()
    {
        QSettings().clear();
        QSettings().sync();
    }

    void tokenKeptInTheStoreOnly()
    {
        QString token;
        {
            MorvPodClient c;
            token = loginToken(c);
            QVERIFY(token.startsWith("tok-"));
            QCOMPARE(c.tokenStoredSecurely(), m_withStore);
            QCOMPARE(QSettings().value("MorvPod/baseUrl").toString(), m_server.url());
        }
        QCOMPARE(filesHolding(token), QStringList());
        bool found = false;
        const QString stored = storedToken(&found);
        QCOMPARE(found, m_withStore);
        if (m_withStore)
            QCOMPARE(stored, token);

        // The next run starts logged in only when a store kept the token.
        MorvPodClient next;
        QSignalSpy changed(&next, &MorvPodClient::sessionChanged);
        next.restoreSession();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(next.loggedIn(), m_withStore);
        QCOMPARE(next.baseUrl(), m_server.url());
        QCOMPARE(next.currentUser(), QStringLiteral("Ana Pérez"));
        if (m_withStore) {
            QSignalSpy loaded(&next, &MorvPodClient::podcastsLoaded);
            next.fetchPodcasts();
            QVERIFY(loaded.wait(10000));
            next.logout();
            storedToken(&found);
            QVERIFY(!found);
            MorvPodClient afterLogout;
            QVERIFY(!afterLogout.loggedIn());
        }
    }

    // A token under the old settings key moves into the store; with none to
    // move it to, it stays where it was for this run's session but the
    // program never writes one there.
    void legacyTokenMoves()
    {
        {
            QSettings s;
            s.setValue("MorvPod/baseUrl", m_server.url());
            s.setValue("MorvPod/user", "ana");
            s.setValue("MorvPod/token", "legacy-token-123");
        }
        MorvPodClient c;
        c.restoreSession();
        QVERIFY(c.loggedIn());
        QCOMPARE(QSettings().contains("MorvPod/token"), !m_withStore);
        bool found = false;
        QCOMPARE(storedToken(&found), m_withStore ? QStringLiteral("legacy-token-123") : QString());
        QCOMPARE(found, m_withStore);

        // The server refuses it: the session ends and nothing of it is left.
        QSignalSpy expired(&c, &MorvPodClient::sessionExpired);
        c.fetchPodcasts();
        QVERIFY(expired.wait(10000));
        QVERIFY(!QSettings().contains("MorvPod/token"));
        storedToken(&found);
        QVERIFY(!found);
        QCOMPARE(filesHolding("legacy-token-123"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstMorvPodSession)
#include "tst_morvpodsession.moc"
