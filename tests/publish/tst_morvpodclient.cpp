/*
 * Drives a podcast-hosting client through logins, listings, episode pages and multipart uploads
 * against a local test server, and checks both the signals the client emits and the requests the
 * server logged. The usual path is to log in, queue a special reply with setNext, clear the log,
 * call the client, wait for a signal and then read the log. A queued reply serves one request, so
 * it has to be set after the login and after any warm-up fetch, which would otherwise use it up.
 * The servers and the folder of upload files are shared by the whole run, while the client is made
 * anew in each test and the settings are wiped before it.
 */
#include "MorvPodClient.h"
#include "MorvPodTestServer.h"
#include "ProcessMemory.h"
#include "Sanitizers.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <limits>

// The client against a real local server: requests on the wire, replies of
// every shape, expiry, redirects, TLS and the multipart bodies part by part.
class TstMorvPodClient : public QObject
{
    Q_OBJECT

    MorvPodTestServer m_server;
    MorvPodTestServer m_other; // a second origin (another port)
    // Holds the files writeFile makes for the whole run. Tests reuse names such as a.mp3, and a
    // later write replaces the earlier contents, so a path is good only for the bytes last written
    // under it.
    QTemporaryDir m_files;

    // Milliseconds, and a limit rather than a delay: the waits return as soon as their signal
    // comes. Queued delays such as 1.5 s must stay well below it, and an upload that is slow on
    // purpose brings its own longer limit.
    static constexpr int kWait = 10000;
    // 128 MiB is eight times the 16 MiB cap named in the failure text. That leaves room for the 64
    // MB memory bound in oversizedRepliesRefused to tell a client that stops reading from one that
    // takes in the whole stream.
    static constexpr int kStream = 128 << 20; // bytes a server pushes past the reply cap

    // Logs in with the account the server accepts and waits for the success. A QVERIFY that fails
    // here leaves only this helper: the test is marked as failed, but its caller runs on with a
    // client that is not logged in.
    void loginOk(MorvPodClient& c)
    {
        QSignalSpy ok(&c, &MorvPodClient::loginSuccess);
        c.login(m_server.url(), QStringLiteral("ana"), QStringLiteral("secreto"));
        QVERIFY(ok.wait(kWait));
        QVERIFY(c.loggedIn());
    }
    // Returns the full path, or an empty string when the file cannot be opened. The QFile is
    // closed as the function returns, so buffered bytes are on disk before the caller hands the
    // path to the client.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_files.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return f.fileName();
    }
    // Real picture bytes, for covers and chapter images whose contents are examined. publishFull
    // sets them against a text file that merely has a picture's name and is left out of the
    // upload.
    static QByteArray pngBytes()
    {
        return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                                   "0000000d4944415478da63f8ffff3f0005fe02fea7d6a4c60000000049454e44ae426082");
    }
    // Filler of an exact length with an audio tag at its start. The three letters overwrite the
    // first three bytes instead of being inserted, so audioBytes(100000) is still 100000 bytes
    // long; this holds from a size of three up.
    static QByteArray audioBytes(int size)
    {
        QByteArray a(size, 'a');
        return a.replace(0, 3, "ID3");
    }
    // Lower-case hex, the form in which the server reports the hash of a file part, so large
    // bodies are compared by a short string.
    static QString sha(const QByteArray& b)
    {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    }
    // The parts of the last multipart request as "name" or "name|filename".
    QStringList partNames() const
    {
        // Each entry is the part's whole disposition text, such as form-data; name="title", in the
        // order of the body. One comparison of the list therefore checks the names, the file
        // names, their escaping and the order together.
        QStringList out;
        for (const QJsonValue& p : m_server.lastRequest().value("parts").toArray())
            out << p.toObject().value("disposition").toString();
        return out;
    }
    // Starts one kind of request and returns the failure text it ends with,
    // or "ok:" for a success; empty when nothing came within the wait.
    // `started` sees the request's reply as soon as it is made.
    QString outcome(MorvPodClient& c, const QString& request, MorvPodTestServer& server,
                    const std::function<void(QNetworkReply*)>& started = {})
    {
        // The spies exist before the request starts because some failures are signalled inside the
        // call itself, before any event loop runs; a spy made afterwards would miss them.
        QSignalSpy loginOk(&c, &MorvPodClient::loginSuccess), loginFailed(&c, &MorvPodClient::loginFailed);
        QSignalSpy podcastsOk(&c, &MorvPodClient::podcastsLoaded), podcastsFailed(&c, &MorvPodClient::podcastsFailed);
        QSignalSpy episodesOk(&c, &MorvPodClient::episodesLoaded), episodesFailed(&c, &MorvPodClient::episodesFailed);
        QSignalSpy published(&c, &MorvPodClient::publishFinished), updated(&c, &MorvPodClient::episodeUpdateFinished);
        // Used by publish and update alone, though the file is written for the other requests too.
        // Its 100000 bytes make the upload a real body with a file part.
        const QVariantMap data{{"title", "Uno"}, {"audioPath", writeFile("uno.mp3", audioBytes(100000))}};
        if (request == "login")
            c.login(server.url(), QStringLiteral("ana"), QStringLiteral("secreto"));
        else if (request == "podcasts")
            c.fetchPodcasts();
        else if (request == "episodes")
            c.fetchEpisodes(QStringLiteral("7"));
        else if (request == "publish")
            c.publishEpisode(QStringLiteral("7"), data);
        else
            c.updateEpisode(QStringLiteral("7"), QStringLiteral("3"), data);
        // The search goes through all levels of children, so it finds replies owned by an object
        // inside the client. Replies of an earlier login may still be waiting to be deleted, hence
        // the isFinished test. No event has been handled yet since the call, so handlers attached
        // here see the reply from its start.
        if (started)
            for (QNetworkReply* r : c.findChildren<QNetworkReply*>())
                if (!r->isFinished())
                    started(r);
        QList<QSignalSpy*> all{&loginOk, &loginFailed, &podcastsOk, &podcastsFailed, &episodesOk, &episodesFailed,
                               &published, &updated};
        // True once any of the eight signals has come, whichever request was started, so one loop
        // serves all kinds of request.
        auto ended = [&] { return std::any_of(all.begin(), all.end(), [](QSignalSpy* s) { return !s->isEmpty(); }); };
        QElapsedTimer t;
        t.start();
        // qWait runs the event loop in slices of 20 ms, which is what lets replies and timers of
        // the client move on. A plain sleep would block them and the wait would run to its limit.
        while (!ended() && t.elapsed() < kWait)
            QTest::qWait(20);
        if (!loginFailed.isEmpty())
            return loginFailed.first().first().toString();
        if (!podcastsFailed.isEmpty())
            return podcastsFailed.first().first().toString();
        // This signal carries the podcast's identifier first, so its reason is the second
        // argument, unlike the login and podcast failures above.
        if (!episodesFailed.isEmpty())
            return episodesFailed.first().at(1).toString();
        // Both upload signals carry success, link and reason in that order. A true first argument
        // gives "ok:", otherwise the reason at index 2 is the result.
        for (QSignalSpy* s : {&published, &updated})
            if (!s->isEmpty())
                return s->first().first().toBool() ? QStringLiteral("ok:") : s->first().at(2).toString();
        return ended() ? QStringLiteral("ok:") : QString();
    }
    // Finds a part of the last request by its exact name. The prefix ends with the closing quote,
    // so asking for "duration" does not hit "duration_secs". After the prefix the text must end or
    // go on with a semicolon, as it does for files. A missing part gives an empty object, whose
    // values read as empty strings and so fail the caller's comparison.
    QJsonObject part(const QString& name) const
    {
        const QString prefix = QStringLiteral("form-data; name=\"%1\"").arg(name);
        for (const QJsonValue& p : m_server.lastRequest().value("parts").toArray())
            if (p.toObject().value("disposition").toString().startsWith(prefix)
                && (p.toObject().value("disposition").toString().size() == prefix.size()
                    || p.toObject().value("disposition").toString().at(prefix.size()) == ';'))
                return p.toObject();
        return {};
    }

private slots:
    void initTestCase()
    {
        // Moves the standard locations to folders meant for tests, so the run does not touch the
        // user's own data there. It has to come before anything asks for those paths.
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY(m_server.start());
        QVERIFY(m_other.start());
        QVERIFY(m_files.isValid());
        // No store answers in this test: the one warning is expected.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[CredentialStore\\] no secret store"));
        // Made and dropped just to bring out the expected warning: an ignoreMessage pattern that
        // nothing matches fails the function that set it.
        MorvPodClient c;
    }
    // Runs before each test and again before each data row. The login rows rely on it: a failed
    // login is checked by the absence of a saved address, which an earlier successful row would
    // have left behind.
    void init() { QSettings().clear(); }

    void login_data()
    {
        // The columns hold placeholders that login() fills in, since the server's port is not
        // fixed. The expected user is the typed "ana" in the failing rows, because only an
        // accepted login replaces it with the name from the reply.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("control");
        QTest::addColumn<QString>("expectedBase"); // "{url}" stands for the server
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<QString>("failure"); // empty: success; "*" any non-empty text
        const QJsonObject none;
        // Blanks on both sides and all three slashes are dropped, so paths can be joined to the
        // address without a double slash.
        QTest::newRow("trailing slashes go") << "  {url}///  " << "secreto" << none << "{url}" << "Ana Pérez" << "";
        QTest::newRow("scheme in capitals kept") << "HTTP://127.0.0.1:{port}" << "secreto" << none
                                                 << "HTTP://127.0.0.1:{port}" << "Ana Pérez" << "";
        // A refused password is an ordinary login failure with the server's own text. It must not
        // be reported as an expired session, which login() checks with its count of zero.
        QTest::newRow("wrong password: server text, no expiry") << "{url}" << "mal" << none << "{url}" << "ana"
                                                                << "Credenciales incorrectas";
        // The reply is well-formed and successful, yet an empty token cannot authorise later
        // requests, so it counts as a failed login and the name "Bea" is not taken over.
        QTest::newRow("no token") << "{url}" << "secreto" << QJsonObject{{"body", R"({"token":"","user":"Bea"})"}}
                                  << "{url}" << "ana" << "El servidor no devolvió token";
        // The user may come as an object instead of a string. With both members present the inner
        // "user" wins, so the result is "bea" and not "Bea".
        QTest::newRow("user object: user before name")
            << "{url}" << "secreto" << QJsonObject{{"body", R"({"token":"t1","user":{"user":"bea","name":"Bea"}})"}}
            << "{url}" << "bea" << "";
        // The closing asterisk asks for a prefix match only, because what follows is the parser's
        // own wording.
        QTest::newRow("malformed reply") << "{url}" << "secreto" << QJsonObject{{"body", "{\"token\": "}} << "{url}"
                                         << "ana" << "Respuesta no es JSON válido: *";
        QTest::newRow("array reply") << "{url}" << "secreto" << QJsonObject{{"body", "[]"}} << "{url}" << "ana"
                                     << "Se esperaba objeto JSON";
        QTest::newRow("truncated reply") << "{url}" << "secreto" << QJsonObject{{"truncate", true}} << "{url}"
                                         << "ana" << "La conexión con MorvPod se cortó: *";
        QTest::newRow("very slow reply") << "{url}" << "secreto" << QJsonObject{{"delay", 1.5}} << "{url}"
                                         << "Ana Pérez" << "";
    }
    void login()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QJsonObject, control);
        QFETCH(QString, expectedBase);
        QFETCH(QString, expectedUser);
        QFETCH(QString, failure);
        // Takes its string by value because replace changes it in place; the row's own text stays
        // as it was for the second use of the lambda.
        auto fill = [&](QString s) {
            return s.replace("{url}", m_server.url()).replace("{port}", QString::number(m_server.port));
        };
        MorvPodClient c;
        QSignalSpy ok(&c, &MorvPodClient::loginSuccess);
        QSignalSpy failed(&c, &MorvPodClient::loginFailed);
        QSignalSpy expired(&c, &MorvPodClient::sessionExpired);
        QSignalSpy busy(&c, &MorvPodClient::busyChanged);
        if (!control.isEmpty())
            m_server.setNext(control);
        m_server.clearLog();
        c.login(fill(address), QStringLiteral("ana"), password);
        // Busy is already set when the call returns, before any event is handled, so an interface
        // can lock its form at once.
        QVERIFY(c.busy());
        // Asks for one outcome in total, success or failure. Both coming, or one coming twice,
        // before the check would leave the sum above 1 and end in a time-out.
        QTRY_VERIFY_WITH_TIMEOUT(ok.size() + failed.size() == 1, kWait);
        QVERIFY(!c.busy());
        // One change to busy at the start and one back at the end; the two together also rule out
        // a flicker in between.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(expired.size(), 0);
        QCOMPARE(c.baseUrl(), fill(expectedBase));
        QCOMPARE(c.currentUser(), expectedUser);

        const QJsonObject req = m_server.lastRequest();
        QCOMPARE(req.value("path").toString(), QStringLiteral("/api/auth/login"));
        // The bodies can be compared as text because QJsonObject keeps its keys sorted: "password"
        // comes before "user" whatever the order of insertion.
        QCOMPARE(req.value("body").toString(),
                 QStringLiteral(R"({"password":"%1","user":"ana"})").arg(password));
        const QJsonObject headers = req.value("headers").toObject();
        QCOMPARE(headers.value("Accept").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("User-Agent").toString(), QStringLiteral("ReziVarivo/0.3"));
        // A login carries no token, not even an old one.
        QVERIFY(!headers.contains("Authorization"));

        if (failure.isEmpty()) {
            QCOMPARE(ok.size(), 1);
            QVERIFY(c.loggedIn());
            QCOMPARE(QSettings().value("MorvPod/baseUrl").toString(), c.baseUrl());
            // The token must stay out of the plain settings even though this run has no secret
            // store to hold it; only the address is saved there.
            QVERIFY(!QSettings().contains("MorvPod/token"));
        } else {
            QCOMPARE(failed.size(), 1);
            QVERIFY(!c.loggedIn());
            const QString reason = failed.first().first().toString();
            // Without an asterisk the text must match to the letter; with one, chopped(1) removes
            // it and the rest is the required beginning.
            if (failure.endsWith('*'))
                QVERIFY2(reason.startsWith(failure.chopped(1)) && !reason.isEmpty(), qPrintable(reason));
            else
                QCOMPARE(reason, failure);
            QVERIFY(!QSettings().contains("MorvPod/baseUrl"));
        }
    }

    // An address of blanks only is nothing once trimmed. The failure comes inside the call, so it
    // can be counted without waiting, and the client never turns busy.
    void blankAddress()
    {
        MorvPodClient c;
        QSignalSpy failed(&c, &MorvPodClient::loginFailed);
        c.login(QStringLiteral("   "), QStringLiteral("ana"), QStringLiteral("secreto"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("URL inválida"));
        QVERIFY(c.baseUrl().isEmpty());
        QVERIFY(!c.busy());
    }

    void podcastReplies_data()
    {
        // Each row queues one special reply for the second fetch of podcastReplies(). A row with
        // an empty control gets the server's usual list of two podcasts.
        QTest::addColumn<QJsonObject>("control");
        QTest::addColumn<int>("count"); // -1: a failure
        QTest::addColumn<QString>("failure");
        QTest::newRow("array") << QJsonObject() << 2 << "";
        QTest::newRow("items object") << QJsonObject{{"body", R"({"items":[{"id":1}]})"}} << 1 << "";
        // A list may come bare or under "items". Under another name it is refused instead of being
        // read as an empty list, which would wipe the podcasts on show.
        QTest::newRow("data object refused") << QJsonObject{{"body", R"({"data":[]})"}} << -1 << "Se esperaba array JSON";
        QTest::newRow("malformed") << QJsonObject{{"body", "[{"}} << -1 << "Respuesta no es JSON válido: *";
        QTest::newRow("truncated") << QJsonObject{{"truncate", true}} << -1 << "La conexión con MorvPod se cortó: *";
        // With both members present, "message" wins for podcasts. Uploads choose the other way
        // round, as publishErrorReply shows, so the two readings cannot be merged without changing
        // a text.
        QTest::newRow("error body: message first")
            << QJsonObject{{"status", 500}, {"body", R"({"error":"e","message":"m"})"}} << -1 << "m";
        // A number in place of the text is not converted: the reason is empty and not "5".
        QTest::newRow("error member not a string")
            << QJsonObject{{"status", 500}, {"body", R"({"message":5})"}} << -1 << "";
        QTest::newRow("very slow") << QJsonObject{{"delay", 1.5}} << 2 << "";
        // The redirect answers one request only, so the repeated one gets the ordinary list. It
        // stays on the same host and port, which is what allows the token to go along.
        QTest::newRow("same-origin redirect followed")
            << QJsonObject{{"status", 307}, {"redirect", "/api/podcasts"}} << 2 << "";
    }
    void podcastReplies()
    {
        QFETCH(QJsonObject, control);
        QFETCH(int, count);
        QFETCH(QString, failure);
        MorvPodClient c;
        loginOk(c);
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        QSignalSpy failed(&c, &MorvPodClient::podcastsFailed);
        c.fetchPodcasts();
        // The first fetch fills the cache with two podcasts, so the failing rows can show that the
        // earlier list survives. It must end before setNext, or it would take the reply meant for
        // the second fetch, and it is why the total awaited below is 2.
        QVERIFY(loaded.wait(kWait));
        m_server.setNext(control);
        m_server.clearLog();
        c.fetchPodcasts();
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() + failed.size() == 2, kWait);
        QVERIFY(!c.busy());
        // Only the scheme word is compared, since the token itself is the server's choice. In the
        // redirect row this reads the second request, so it also shows the header following within
        // the same origin.
        QCOMPARE(m_server.lastRequest().value("headers").toObject().value("Authorization").toString().left(7),
                 QStringLiteral("Bearer "));
        if (count >= 0) {
            QCOMPARE(loaded.size(), 2);
            QCOMPARE(c.cachedPodcasts().size(), count);
        } else {
            QCOMPARE(failed.size(), 1);
            const QString reason = failed.first().first().toString();
            if (failure.endsWith('*'))
                QVERIFY2(reason.startsWith(failure.chopped(1)) && !reason.isEmpty(), qPrintable(reason));
            else
                QCOMPARE(reason, failure);
            QCOMPARE(c.lastError(), reason);
            QCOMPARE(c.cachedPodcasts().size(), 2); // the earlier list stays
            QVERIFY(c.loggedIn());
        }
    }

    // The token must never follow a redirect off the service's origin.
    void redirectToAnotherPortRefused()
    {
        MorvPodClient c;
        loginOk(c);
        QSignalSpy failed(&c, &MorvPodClient::podcastsFailed);
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        m_other.clearLog();
        // The target differs from the service only in its port, the narrowest change of origin.
        // The check that follows is on the other server's log: an empty one proves that no
        // request, with or without the token, arrived there.
        m_server.setNext({{"status", 307}, {"redirect", m_other.url() + "/api/podcasts"}});
        c.fetchPodcasts();
        QVERIFY(failed.wait(kWait));
        QCOMPARE(loaded.size(), 0);
        QVERIFY(m_other.requests().isEmpty());
        QVERIFY(c.loggedIn());
    }

    void expiry_data()
    {
        // The message column is the text sessionExpired carries: the server's own when it can be
        // read, otherwise the fixed sentence.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonObject>("control");
        QTest::addColumn<QString>("message");
        const QString fixed = QStringLiteral("Tu sesión en MorvPod ha expirado. Por favor, inicia sesión de nuevo.");
        // The padding alone is 1100 characters, past 1 KiB, so the row expects the fixed sentence
        // although the reply holds a well-formed message.
        const QString big = QStringLiteral(R"({"message":"Caducada","pad":"%1"})").arg(QString(1100, 'x'));
        QTest::newRow("podcasts 401 with message") << "podcasts" << QJsonObject{{"status", 401}, {"body", R"({"message":"Token caducado"})"}} << "Token caducado";
        QTest::newRow("podcasts 403 error member") << "podcasts" << QJsonObject{{"status", 403}, {"body", R"({"error":"Prohibido"})"}} << "Prohibido";
        QTest::newRow("podcasts 403 body over 1 KiB") << "podcasts" << QJsonObject{{"status", 403}, {"body", big}} << fixed;
        QTest::newRow("episodes 401") << "episodes" << QJsonObject{{"status", 401}, {"body", "no json"}} << fixed;
        QTest::newRow("publish 401") << "publish" << QJsonObject{{"status", 401}, {"body", R"({"message":"Fuera"})"}} << "Fuera";
    }
    void expiry()
    {
        QFETCH(QString, request);
        QFETCH(QJsonObject, control);
        QFETCH(QString, message);
        MorvPodClient c;
        loginOk(c);
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        // Fills the cache first: without a list, neither its clearing nor the podcastsChanged
        // signal would show anything. The spies come after this load, so they count only what the
        // expiry does.
        c.fetchPodcasts();
        QVERIFY(loaded.wait(kWait));
        QSignalSpy expired(&c, &MorvPodClient::sessionExpired);
        QSignalSpy changed(&c, &MorvPodClient::podcastsChanged);
        QSignalSpy podFailed(&c, &MorvPodClient::podcastsFailed);
        QSignalSpy epFailed(&c, &MorvPodClient::episodesFailed);
        QSignalSpy published(&c, &MorvPodClient::publishFinished);
        m_server.setNext(control);
        if (request == "podcasts")
            c.fetchPodcasts();
        else if (request == "episodes")
            c.fetchEpisodes(QStringLiteral("7"));
        else
            c.publishEpisode(QStringLiteral("7"), {{"audioPath", writeFile("a.wav", "RIFF")}});
        QVERIFY(expired.wait(kWait));
        QCOMPARE(expired.first().first().toString(), message);
        QCOMPARE(c.lastError(), message);
        QVERIFY(!c.loggedIn());
        QVERIFY(!c.busy());
        QVERIFY(c.cachedPodcasts().isEmpty());
        QCOMPARE(changed.size(), 1);
        // For listings sessionExpired takes the place of the usual failure signal, so the user is
        // told once.
        QCOMPARE(podFailed.size() + epFailed.size(), 0);
        // An upload must still end with its own signal, or whoever waits for it would hang. It
        // carries the fixed sentence while sessionExpired carries the server's "Fuera".
        if (request == "publish") {
            QCOMPARE(published.size(), 1);
            QCOMPARE(published.first().at(2).toString(),
                     QStringLiteral("Tu sesión en MorvPod ha expirado. Por favor, inicia sesión de nuevo."));
        }
        QCOMPARE(c.baseUrl(), m_server.url()); // kept for the login form
    }

    void episodes_data()
    {
        QTest::addColumn<QString>("podcastId");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("rawPath");
        QTest::addColumn<QJsonObject>("control");
        // The four numbers are the items received, then total, page and pages as the signal
        // reports them. Where the server's values cannot be used, the total falls back to the item
        // count, and page and pages fall back to 1.
        QTest::addColumn<QList<int>>("expected"); // items, total, page, pages
        const QJsonObject none;
        // The server holds 25 episodes, so pages of 10 give 3 pages, the last of them with 25 - 20
        // = 5 episodes, as the next row expects.
        QTest::newRow("defaults") << "7" << 1 << 10 << "" << "/api/podcasts/7/episodes?page=1&per_page=10" << none
                                  << QList<int>{10, 25, 1, 3};
        QTest::newRow("last page") << "7" << 3 << 10 << "" << "/api/podcasts/7/episodes?page=3&per_page=10" << none
                                   << QList<int>{5, 25, 3, 3};
        // Page -3 and size 0 are both raised to 1, which gives 25 pages of one episode. The search
        // of blanks is empty once trimmed, so no q parameter is sent at all.
        QTest::newRow("bounds raised to 1") << "7" << -3 << 0 << "   " << "/api/podcasts/7/episodes?page=1&per_page=1"
                                            << none << QList<int>{1, 25, 1, 25};
        QTest::newRow("search trimmed and encoded") << "7" << 1 << 9 << "  sobre radio " << "/api/podcasts/7/episodes?page=1&per_page=9&q=sobre%20radio"
                                                    << none << QList<int>{5, 5, 1, 1};
        // Left as they are, the plus would commonly be read as a space and the ampersand would
        // start another parameter; encoded, both reach the server as part of the search.
        QTest::newRow("plus and ampersand are text") << "7" << 1 << 9 << "a+b&c" << "/api/podcasts/7/episodes?page=1&per_page=9&q=a%2Bb%26c"
                                                     << none << QList<int>{0, 0, 1, 1};
        // An unencoded slash would split the identifier into two path segments and address
        // something else.
        QTest::newRow("id is one segment") << "b/2" << 1 << 10 << "" << "/api/podcasts/b%2F2/episodes?page=1&per_page=10"
                                           << none << QList<int>{10, 25, 1, 3};
        // Only one or two dots have a special meaning when an address is resolved; three are an
        // ordinary name and must not be refused along with them.
        QTest::newRow("three dots are a name") << "..." << 1 << 10 << "" << "/api/podcasts/.../episodes?page=1&per_page=10"
                                               << none << QList<int>{10, 25, 1, 3};
        QTest::newRow("plain array") << "7" << 1 << 10 << "" << "" << QJsonObject{{"body", "[{},{},{}]"}}
                                     << QList<int>{3, 3, 1, 1};
        // A page of 2.5 is treated as missing, not cut down to 2, so the result is page 1. The
        // missing total becomes the number of items, 1.
        QTest::newRow("fractional page, no total") << "7" << 1 << 10 << "" << "" << QJsonObject{{"body", R"({"items":[{}],"page":2.5})"}}
                                                   << QList<int>{1, 1, 1, 1};
        // Each member is judged on its own: the unusable items give an empty list and a total of
        // 0, while the valid 4 pages are kept.
        QTest::newRow("items not an array") << "7" << 1 << 10 << "" << "" << QJsonObject{{"body", R"({"items":{},"pages":4})"}}
                                            << QList<int>{0, 0, 1, 4};
        // Numbers no int holds, some no 64-bit integer holds either, read as missing.
        QTest::newRow("huge numbers") << "7" << 1 << 10 << "" << ""
                                      << QJsonObject{{"body", R"({"items":[{},{}],"total":1e300,"page":-1e300,"pages":1e300})"}}
                                      << QList<int>{2, 2, 1, 1};
        // 9223372036854775808 is 2^63, one above the largest signed 64-bit value, and
        // 18446744073709551616 is 2^64. Converting such a double to an integer is undefined in
        // C++, so the range has to be tested before the conversion.
        QTest::newRow("just past 64 bits") << "7" << 1 << 10 << "" << ""
                                           << QJsonObject{{"body", R"({"items":[{}],"total":9223372036854775808,"page":-9.3e18,"pages":18446744073709551616})"}}
                                           << QList<int>{1, 1, 1, 1};
        // Tests the edge from both sides: 2147483648 and -2147483649 are each one step outside int
        // and read as missing, while 2147483647 is the largest int and is kept as it is.
        QTest::newRow("just past int") << "7" << 1 << 10 << "" << ""
                                       << QJsonObject{{"body", R"({"items":[],"total":2147483648,"page":-2147483649,"pages":2147483647})"}}
                                       << QList<int>{0, 0, 1, 2147483647};
        // The words are strings, not numbers, and -0.5 has no whole value; all three give the
        // fallbacks.
        QTest::newRow("NaN-like and fractional") << "7" << 1 << 10 << "" << ""
                                                 << QJsonObject{{"body", R"({"items":[{}],"total":"NaN","page":"Infinity","pages":-0.5})"}}
                                                 << QList<int>{1, 1, 1, 1};
    }
    void episodes()
    {
        QFETCH(QString, podcastId);
        QFETCH(int, page);
        QFETCH(int, perPage);
        QFETCH(QString, search);
        QFETCH(QString, rawPath);
        QFETCH(QJsonObject, control);
        QFETCH(QList<int>, expected);
        MorvPodClient c;
        loginOk(c);
        QSignalSpy loaded(&c, &MorvPodClient::episodesLoaded);
        QSignalSpy failed(&c, &MorvPodClient::episodesFailed);
        if (!control.isEmpty())
            m_server.setNext(control);
        c.fetchEpisodes(podcastId, page, perPage, search);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() + failed.size() == 1, kWait);
        // Rows about the shape of the reply leave the path empty and skip this check. The raw path
        // is compared because a decoded one would hide how the identifier and the search were
        // encoded.
        if (!rawPath.isEmpty())
            QCOMPARE(m_server.lastRequest().value("rawPath").toString(), rawPath);
        QCOMPARE(loaded.size(), 1);
        const QList<QVariant> args = loaded.first();
        QCOMPARE(args.at(0).toString(), podcastId);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas of the list would otherwise split it into several macro arguments.
        QCOMPARE((QList<int>{int(args.at(1).toList().size()), args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt()}),
                 expected);
    }

    // Walks one client through a call while logged out, an unreadable reply and a server error.
    // The first failure comes inside the call, the other two after a wait; the spy keeps them all,
    // so the newest is read with last().
    void episodeFailures()
    {
        MorvPodClient c;
        QSignalSpy failed(&c, &MorvPodClient::episodesFailed);
        c.fetchEpisodes(QStringLiteral("7"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("No has iniciado sesión"));
        loginOk(c);
        m_server.setNext({{"body", "{x"}});
        c.fetchEpisodes(QStringLiteral("7"));
        QVERIFY(failed.wait(kWait));
        QVERIFY(failed.last().at(1).toString().startsWith("Respuesta no es JSON: "));
        // Unlike the podcast list, an episode page does not pass on the server's message: the text
        // is the client's own prefix with the network reason after it.
        m_server.setNext({{"status", 500}, {"body", R"({"message":"ignorado"})"}});
        c.fetchEpisodes(QStringLiteral("7"));
        QVERIFY(failed.wait(kWait));
        QVERIFY(failed.last().at(1).toString().startsWith("Error de red: "));
        QVERIFY(c.lastError().isEmpty()); // episode pages never write it
    }

    // Two requests in flight: busy holds until the last one ends.
    void busyCountsRequests()
    {
        MorvPodClient c;
        loginOk(c);
        QSignalSpy busy(&c, &MorvPodClient::busyChanged);
        QSignalSpy podcasts(&c, &MorvPodClient::podcastsLoaded);
        QSignalSpy episodes(&c, &MorvPodClient::episodesLoaded);
        // Holds the podcast reply back for one second, long enough for the whole episode request
        // to start and end within it.
        m_server.setNext({{"delay", 1.0}});
        c.fetchPodcasts();
        QTest::qWait(200); // the slow one has taken the control file
        c.fetchEpisodes(QStringLiteral("7"));
        QVERIFY(episodes.wait(kWait));
        // Confirms that the two requests really overlapped; had the slow one ended first, the busy
        // check below would prove nothing.
        QCOMPARE(podcasts.size(), 0);
        QVERIFY(c.busy());
        QVERIFY(podcasts.wait(kWait));
        QVERIFY(!c.busy());
        // Two requests give two changes, not four: busy goes on with the first start and off with
        // the last end.
        QCOMPARE(busy.size(), 2);
    }

    void publishFull()
    {
        MorvPodClient c;
        loginOk(c);
        // Fills the audio with a pattern that repeats every 256 bytes and holds each byte value,
        // zero included: i = 37 gives 259, stored as 3. A body cut at a zero byte or changed as
        // text would no longer match its hash.
        QByteArray audio(300000, Qt::Uninitialized);
        for (int i = 0; i < audio.size(); ++i)
            audio[i] = char(i * 7);
        audio.replace(0, 4, "RIFF");
        // The quotes in the file name would end the quoted value in the part's header early, so
        // the expected list has them as %22.
        const QString audioPath = writeFile(QStringLiteral("ep \"final\".wav"), audio);
        const QString coverPath = writeFile(QStringLiteral("portada.png"), pngBytes());
        const QString srtPath = writeFile(QStringLiteral("subs.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHola\n");
        const QString chapterImg = writeFile(QStringLiteral("cap.jpg.png"), pngBytes());
        const QString notImage = writeFile(QStringLiteral("secreto.png"), "not a picture at all");
        // Five fates of a chapter picture: none given, a local file that is uploaded, a web
        // address passed on as text, a local file that is not a picture, and a scheme in capitals
        // that is taken neither as an address nor as a path. The last two lose their picture but
        // keep their chapter.
        const QVariantList chapters{
            QVariantMap{{"startTime", 0}, {"title", "Intro"}, {"url", ""}},
            QVariantMap{{"startTime", 12.5}, {"title", "Uno"}, {"img", "file://" + chapterImg}, {"url", "https://a.b"}},
            QVariantMap{{"startTime", 30}, {"title", "Dos"}, {"img", "https://cdn.example/i.png"}},
            QVariantMap{{"startTime", 45}, {"title", "Tres"}, {"img", notImage}},
            QVariantMap{{"startTime", 50}, {"title", "Cuatro"}, {"img", "HTTPS://" + chapterImg}},
        };
        const QVariantMap data{{"title", "Episodio ñ"}, {"description", "Línea 1\nLínea 2"}, {"author", "Ana"},
                               {"episodeNumber", 12}, {"seasonNumber", "2"}, {"episodeType", "full"},
                               {"publishAt", "2026-05-21T00:30:00-05:00"}, {"duration", 3725},
                               {"duration_secs", 1}, {"audioPath", "file://" + audioPath},
                               {"coverPath", coverPath}, {"transcriptPath", srtPath}, {"chapters", chapters}};
        QSignalSpy progress(&c, &MorvPodClient::publishProgress);
        QSignalSpy finished(&c, &MorvPodClient::publishFinished);
        // Set before the call because the warnings are raised while the upload is put together.
        // Both are required, not just tolerated: one that does not come fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[MorvPodClient\\] .*secreto\\.png$"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[MorvPodClient\\] .*HTTPS:"));
        c.publishEpisode(QStringLiteral("7"), data);
        QVERIFY(c.busy());
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toString(), m_server.url() + "/@cafe-tertulia/nuevo-episodio");
        QVERIFY(!c.busy());
        // Progress starts at 0, ends at 100 and may repeat a value but not fall, so a bar fed from
        // it does not jump back.
        QCOMPARE(progress.first().first().toInt(), 0);
        QCOMPARE(progress.last().first().toInt(), 100);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i).first().toInt() >= progress.at(i - 1).first().toInt());

        QCOMPARE(m_server.lastRequest().value("path").toString(), QStringLiteral("/api/podcasts/7/episodes"));
        // Text fields come first, then the files, and the chapter list last, after the picture
        // part it refers to. The comparison is exact, so a new or moved field has to be entered
        // here as well.
        QCOMPARE(partNames(), (QStringList{
            R"(form-data; name="title")", R"(form-data; name="description")", R"(form-data; name="author")",
            R"(form-data; name="episode")", R"(form-data; name="season")", R"(form-data; name="episode_type")",
            R"(form-data; name="publish_at")", R"(form-data; name="duration")", R"(form-data; name="duration_secs")",
            R"(form-data; name="audio"; filename="ep %22final%22.wav")",
            R"(form-data; name="cover"; filename="portada.png")",
            R"(form-data; name="transcript"; filename="subs.srt")",
            R"(form-data; name="chapter_img_1"; filename="cap.jpg.png")",
            R"(form-data; name="chapters")"}));
        QCOMPARE(part("title").value("value").toString(), QStringLiteral("Episodio ñ"));
        QCOMPARE(part("description").value("value").toString(), QStringLiteral("Línea 1\nLínea 2"));
        QCOMPARE(part("episode").value("value").toString(), QStringLiteral("12"));
        QCOMPARE(part("season").value("value").toString(), QStringLiteral("2"));
        QCOMPARE(part("duration").value("value").toString(), QStringLiteral("3725"));
        QCOMPARE(part("duration_secs").value("value").toString(), QStringLiteral("3725"));
        QCOMPARE(part("audio").value("sha256").toString(), sha(audio));
        QCOMPARE(part("audio").value("type").toString(), QStringLiteral("audio/x-wav"));
        QCOMPARE(part("cover").value("sha256").toString(), sha(pngBytes()));
        QCOMPARE(part("cover").value("type").toString(), QStringLiteral("image/png"));
        QCOMPARE(part("chapter_img_1").value("sha256").toString(), sha(pngBytes()));
        // The chapters go as compact JSON with sorted keys. The empty url is left out, the
        // uploaded picture becomes an img_ref naming its part, the web picture stays under img,
        // and the two refused ones leave neither key.
        QCOMPARE(part("chapters").value("value").toString(),
                 QStringLiteral(R"([{"startTime":0,"title":"Intro"},)"
                                R"({"img_ref":"chapter_img_1","startTime":12.5,"title":"Uno","url":"https://a.b"},)"
                                R"({"img":"https://cdn.example/i.png","startTime":30,"title":"Dos"},)"
                                R"({"startTime":45,"title":"Tres"},)"
                                R"({"startTime":50,"title":"Cuatro"}])"));
    }

    void publishFields_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("fields"); // name=value in order
        // A new episode sends title, description and author even when they are missing, as empty
        // text. The blank date and the empty chapter list are dropped, false becomes 0, and
        // duration_secs alone supplies both durations.
        QTest::newRow("publish: missing title sent empty, explicit 0, blank publishAt dropped")
            << false << QVariantMap{{"explicit", false}, {"publishAt", ""}, {"duration_secs", 61}, {"chapters", QVariantList()}}
            << QStringList{"title=", "description=", "author=", "explicit=0", "duration=61", "duration_secs=61"};
        // An update must not send what was not given: an empty title here would ask the server to
        // erase the stored one.
        QTest::newRow("update: only what is present") << true << QVariantMap{{"description", "d"}, {"explicit", true}}
                                                      << QStringList{"description=d", "explicit=1"};
        QTest::newRow("update with nothing") << true << QVariantMap() << QStringList();
        // Numbers from the interface that no 64-bit integer holds are sent as 0.
        QTest::newRow("update: numbers out of range")
            << true << QVariantMap{{"episodeNumber", 1e300}, {"seasonNumber", std::numeric_limits<double>::quiet_NaN()},
                                  {"duration", -1e300}}
            << QStringList{"episode=0", "season=0", "duration=0", "duration_secs=0"};
        // 4.5e18 lies below the 64-bit limit of about 9.22e18 and is written out in full digits,
        // not as an exponent. The float -3 shows that negative numbers and the narrower type pass
        // too.
        QTest::newRow("update: numbers in range")
            << true << QVariantMap{{"episodeNumber", 12.0}, {"seasonNumber", -3.0f}, {"duration", 4.5e18}}
            << QStringList{"episode=12", "season=-3", "duration=4500000000000000000", "duration_secs=4500000000000000000"};
    }
    void publishFields()
    {
        QFETCH(bool, update);
        QFETCH(QVariantMap, data);
        QFETCH(QStringList, fields);
        MorvPodClient c;
        loginOk(c);
        QSignalSpy published(&c, &MorvPodClient::publishFinished);
        QSignalSpy updated(&c, &MorvPodClient::episodeUpdateFinished);
        // Publishing is refused without an audio file, while an update may go without one, so the
        // file is added only here.
        if (!update)
            data.insert("audioPath", writeFile("x.mp3", "ID3"));
        if (update)
            c.updateEpisode(QStringLiteral("7"), QStringLiteral("ep/1"), data);
        else
            c.publishEpisode(QStringLiteral("7"), data);
        QTRY_VERIFY_WITH_TIMEOUT(published.size() + updated.size() == 1, kWait);
        QCOMPARE((update ? updated : published).first().first().toBool(), true);
        QStringList got;
        for (const QJsonValue& p : m_server.lastRequest().value("parts").toArray()) {
            const QJsonObject o = p.toObject();
            // File parts report a hash and no value, so the audio added above stays out of the
            // list. section takes the text between the first two quotes: form-data; name="title"
            // gives title.
            if (o.contains("value"))
                got << o.value("disposition").toString().section('"', 1, 1) + "=" + o.value("value").toString();
        }
        QCOMPARE(got, fields);
        // An update addresses one episode, with the slash of its identifier encoded; a new one
        // goes to the podcast's collection.
        QCOMPARE(m_server.lastRequest().value("rawPath").toString(),
                 update ? QStringLiteral("/api/podcasts/7/episodes/ep%2F1") : QStringLiteral("/api/podcasts/7/episodes"));
    }

    void publishRefused_data()
    {
        QTest::addColumn<bool>("logIn");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("message");
        QTest::newRow("logged out") << false << "{file}" << "No has iniciado sesión";
        QTest::newRow("no audio") << true << "" << "Archivo de audio no encontrado";
        QTest::newRow("missing file") << true << "/nonexistent/a.mp3" << "Archivo de audio no encontrado";
        // Only the lower-case prefix is stripped from a path. This one is looked up as it stands,
        // and no such file exists.
        QTest::newRow("scheme in capitals") << true << "FILE://{file}" << "Archivo de audio no encontrado";
    }
    void publishRefused()
    {
        QFETCH(bool, logIn);
        QFETCH(QString, audio);
        QFETCH(QString, message);
        MorvPodClient c;
        if (logIn)
            loginOk(c);
        m_server.clearLog();
        QSignalSpy finished(&c, &MorvPodClient::publishFinished);
        QSignalSpy busy(&c, &MorvPodClient::busyChanged);
        c.publishEpisode(QStringLiteral("7"), {{"audioPath", audio.replace("{file}", writeFile("a.mp3", "ID3"))}});
        // The refusal comes inside the call, before the client turns busy, so both counts can be
        // read at once without running the event loop.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(2).toString(), message);
        QCOMPARE(busy.size(), 0);
        // Gives a request that had been started after all the time to reach the server; an empty
        // log checked at once would say little.
        QTest::qWait(100);
        QVERIFY(m_server.requests().isEmpty());
    }

    void publishErrorReply()
    {
        MorvPodClient c;
        loginOk(c);
        QSignalSpy finished(&c, &MorvPodClient::publishFinished);
        // Both members are present and "error" wins for an upload, while the podcast list takes
        // "message" first.
        m_server.setNext({{"status", 422}, {"body", R"({"error":"Título repetido","message":"m"})"}});
        c.publishEpisode(QStringLiteral("7"), {{"audioPath", writeFile("a.mp3", "ID3")}});
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("Título repetido"));
        QCOMPARE(c.lastError(), QStringLiteral("Título repetido"));
        // A success whose reply names no episode is still a success, with an empty link. Treating
        // it as a failure would invite the user to publish twice.
        m_server.setNext({{"status", 200}, {"body", R"({"ok":true})"}});
        c.publishEpisode(QStringLiteral("7"), {{"audioPath", writeFile("a.mp3", "ID3")}});
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QVERIFY(finished.last().at(1).toString().isEmpty());
    }

    // A 307 or 308 asks for the body again at another address. Qt 6.4
    // follows that for uploads unreliably (at times a failure after the new
    // address took the episode), so it is refused: the upload goes out once
    // and fails with what happened.
    void uploadRedirectNotFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void uploadRedirectNotFollowed()
    {
        QFETCH(int, status);
        MorvPodClient c;
        loginOk(c);
        QSignalSpy finished(&c, &MorvPodClient::publishFinished);
        // The target is on the same server, so the refusal cannot come from the change of origin
        // that stops the other redirect; it is the body that makes the difference.
        m_server.setNext({{"status", status}, {"redirect", "/api/podcasts/8/episodes"}});
        m_server.clearLog();
        c.publishEpisode(QStringLiteral("7"), {{"title", "Uno"}, {"audioPath", writeFile("r.mp3", audioBytes(200000))}});
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(2).toString(),
                 QStringLiteral("MorvPod respondió a la subida con una redirección (HTTP %1). Para no enviar el "
                                "episodio dos veces no se sigue; la subida no se ha hecho.")
                     .arg(status));
        // A later request acts as a fence: once it is answered, an upload sent again on the
        // client's own account would already be in the log, so one POST is the final count.
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        c.fetchPodcasts();
        QVERIFY(loaded.wait(kWait));
        QCOMPARE(m_server.count("POST"), 1);
    }

    // "." and ".." would be resolved away by the address, sending the
    // request (with the token) to the parent path: refused before any request.
    void dotIdentifiersRefused_data()
    {
        // The last column is the identifier the error text must quote. For updates either of the
        // two can be the bad one, and a good one beside it does not help.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("podcastId");
        QTest::addColumn<QString>("episodeId");
        QTest::addColumn<QString>("refused");
        QTest::newRow("episodes of ..") << "episodes" << ".." << "" << "..";
        QTest::newRow("episodes of .") << "episodes" << "." << "" << ".";
        QTest::newRow("episodes of nothing") << "episodes" << "" << "" << "";
        QTest::newRow("publish to ..") << "publish" << ".." << "" << "..";
        QTest::newRow("publish to nothing") << "publish" << "" << "" << "";
        QTest::newRow("update episode ..") << "update" << "7" << ".." << "..";
        QTest::newRow("update episode .") << "update" << "7" << "." << ".";
        QTest::newRow("update episode nothing") << "update" << "7" << "" << "";
        QTest::newRow("update in podcast ..") << "update" << ".." << "3" << "..";
    }
    void dotIdentifiersRefused()
    {
        QFETCH(QString, request);
        QFETCH(QString, podcastId);
        QFETCH(QString, episodeId);
        QFETCH(QString, refused);
        MorvPodClient c;
        loginOk(c);
        m_server.clearLog();
        QSignalSpy busy(&c, &MorvPodClient::busyChanged);
        QSignalSpy episodes(&c, &MorvPodClient::episodesFailed);
        QSignalSpy published(&c, &MorvPodClient::publishFinished);
        QSignalSpy updated(&c, &MorvPodClient::episodeUpdateFinished);
        // The file exists, so a publish cannot fail for want of audio and the identifier is the
        // only reason left to refuse it.
        const QVariantMap data{{"audioPath", writeFile("a.mp3", "ID3")}};
        if (request == "episodes")
            c.fetchEpisodes(podcastId);
        else if (request == "publish")
            c.publishEpisode(podcastId, data);
        else
            c.updateEpisode(podcastId, episodeId, data);
        const QString expected = QStringLiteral("Identificador no válido: \"%1\"").arg(refused);
        if (request == "episodes") {
            QCOMPARE(episodes.size(), 1);
            QCOMPARE(episodes.first().at(0).toString(), podcastId);
            QCOMPARE(episodes.first().at(1).toString(), expected);
        } else {
            QSignalSpy& finished = request == "publish" ? published : updated;
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().at(0).toBool(), false);
            QCOMPARE(finished.first().at(2).toString(), expected);
        }
        QCOMPARE(busy.size(), 0);
        // Had anything gone out, it would reach the server before this.
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        c.fetchPodcasts();
        QVERIFY(loaded.wait(kWait));
        // Exactly one request, the listing just made; a refused call that had sent something would
        // make it two.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.lastRequest().value("path").toString(), QStringLiteral("/api/podcasts"));
    }

    // A publish or an update goes out once. A connection cut after the whole
    // body (the server may have stored the episode) or in the middle of it
    // is a failure the user sees; the network library never sends the POST
    // again on its own, and a retry is the user's.
    void cutUploadIsNotResent_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("fileBytes");
        // The text "body" makes the server hang up once it has the whole body, a number after that
        // many bytes. The value is kept as QJsonValue because the column holds both kinds.
        QTest::addColumn<QJsonValue>("drop");
        QTest::addColumn<QString>("failure");
        const QString whole = "La conexión se cortó durante la subida, después de enviar el episodio entero: "
                              "comprueba en MorvPod si llegó antes de volver a intentarlo. (";
        const QString part = "La conexión se cortó durante la subida: el episodio no llegó entero a MorvPod; "
                             "puedes volver a intentarlo. (";
        QTest::newRow("publish, cut after the whole body") << false << 300000 << QJsonValue("body") << whole;
        QTest::newRow("publish, cut after a large body") << false << (8 << 20) << QJsonValue("body") << whole;
        // 5 << 20 is 5242880 bytes of a file of 24 MiB, so the body cannot have arrived whole and
        // the text may tell the user to try again. After a whole body the same advice could create
        // the episode twice.
        QTest::newRow("publish, cut 5 MB in") << false << (24 << 20) << QJsonValue(5 << 20) << part;
        QTest::newRow("update, cut after the whole body") << true << 300000 << QJsonValue("body") << whole;
        QTest::newRow("update, cut 5 MB in") << true << (24 << 20) << QJsonValue(5 << 20) << part;
    }
    void cutUploadIsNotResent()
    {
        QFETCH(bool, update);
        QFETCH(int, fileBytes);
        QFETCH(QJsonValue, drop);
        QFETCH(QString, failure);
        MorvPodClient c;
        loginOk(c);
        // A request first, so the upload may go over a connection kept alive.
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        c.fetchPodcasts();
        QVERIFY(loaded.wait(kWait));
        const QVariantMap data{{"title", "Uno"}, {"audioPath", writeFile("largo.mp3", audioBytes(fileBytes))}};
        QSignalSpy published(&c, &MorvPodClient::publishFinished);
        QSignalSpy updated(&c, &MorvPodClient::episodeUpdateFinished);
        QSignalSpy& finished = update ? updated : published;
        // Both sends use the same data, so the second one stands for a user who simply presses the
        // button again.
        auto send = [&] {
            if (update)
                c.updateEpisode(QStringLiteral("7"), QStringLiteral("3"), data);
            else
                c.publishEpisode(QStringLiteral("7"), data);
        };
        m_server.setNext({{"drop", drop}});
        m_server.clearLog();
        send();
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.first().at(0).toBool(), false);
        const QString text = finished.first().at(2).toString();
        // The row gives the text up to the opening bracket; inside it stands the network library's
        // reason, whose wording is left open apart from the closing bracket.
        QVERIFY2(text.startsWith(failure) && text.endsWith(')'), qPrintable(text));
        QCOMPARE(c.lastError(), text);
        QVERIFY(!c.busy());
        // A resend would have reached the server before this next answer.
        c.fetchPodcasts();
        QVERIFY(loaded.wait(kWait));
        QCOMPARE(m_server.count("POST"), 1);

        // The cut applied to one request only, so this retry goes through. The count of 2 is made
        // of one POST for each send and nothing in between.
        send();
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(m_server.count("POST"), 2);
    }

    // Failures say what happened in the program's words, the network
    // library's reason after them.
    void failureTexts()
    {
        MorvPodClient c;
        // Listening on port 0 lets the system pick a free port. Once the probe is closed nobody
        // answers there, so the connection is refused at once instead of running into a time-out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        QSignalSpy loginFailed(&c, &MorvPodClient::loginFailed);
        c.login(QStringLiteral("http://127.0.0.1:%1").arg(closedPort), QStringLiteral("ana"), QStringLiteral("secreto"));
        QVERIFY(loginFailed.wait(kWait));
        QCOMPARE(loginFailed.first().first().toString(), QStringLiteral("No se pudo conectar con MorvPod: Connection refused"));

        // The server dies in the middle of an upload.
        MorvPodTestServer dying;
        // The small receive buffer, together with the limited read rate set below, keeps the
        // client from handing over all 24 MiB at once, so the upload is still going when the
        // server dies.
        QVERIFY(dying.start({"--rcvbuf", "65536"}));
        QSignalSpy ok(&c, &MorvPodClient::loginSuccess);
        c.login(dying.url(), QStringLiteral("ana"), QStringLiteral("secreto"));
        QVERIFY(ok.wait(kWait));
        QSignalSpy progress(&c, &MorvPodClient::publishProgress);
        QSignalSpy finished(&c, &MorvPodClient::publishFinished);
        dying.setNext({{"readRate", 1 << 20}});
        c.publishEpisode(QStringLiteral("7"), {{"audioPath", writeFile("muere.mp3", audioBytes(24 << 20))}});
        // Waits for progress above 0 so that the kill falls within the body. Earlier, it could hit
        // the connection phase, which has another text.
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() > 1 && progress.last().first().toInt() > 0, kWait);
        dying.kill();
        QVERIFY(finished.wait(kWait));
        const QString text = finished.first().at(2).toString();
        QVERIFY2(text.startsWith("La conexión se cortó durante la subida: el episodio no llegó entero a MorvPod"),
                 qPrintable(text));
        QVERIFY(!c.busy());
    }

    // Time without a byte moving fails a request, whatever its phase; the
    // quiet time is shortened here from its 30 s.
    void stalledRequestsFail_data()
    {
        QTest::addColumn<QString>("request");
        // "headers" means that no answer begins at all, "body" that one begins and does not end.
        // The second shows that the arrival of headers does not switch the watch off.
        QTest::addColumn<QString>("stall");
        QTest::addColumn<QString>("failure");
        // The tests wait 400 ms, yet the text says 1 s: times below a second are not shown as 0.
        const QString plain = "MorvPod no respondió en 1 s.";
        const QString afterUpload = "MorvPod no respondió en 1 s después de recibir el episodio entero: comprueba en "
                                    "MorvPod si llegó antes de volver a intentarlo.";
        QTest::newRow("login, no answer") << "login" << "headers" << plain;
        QTest::newRow("login, body never ends") << "login" << "body" << plain;
        QTest::newRow("podcasts, no answer") << "podcasts" << "headers" << plain;
        QTest::newRow("podcasts, body never ends") << "podcasts" << "body" << plain;
        QTest::newRow("episodes, no answer") << "episodes" << "headers" << plain;
        QTest::newRow("episodes, body never ends") << "episodes" << "body" << plain;
        // The whole episode had been received when the silence began, so the text sends the user
        // to look before trying again.
        QTest::newRow("publish, no answer") << "publish" << "headers" << afterUpload;
        QTest::newRow("publish, body never ends") << "publish" << "body" << afterUpload;
        QTest::newRow("update, no answer") << "update" << "headers" << afterUpload;
    }
    void stalledRequestsFail()
    {
        QFETCH(QString, request);
        QFETCH(QString, stall);
        QFETCH(QString, failure);
        MorvPodClient c;
        // Read before it is changed, so the default of 30 s that users get is checked in each row.
        QCOMPARE(c.stallTimeout(), 30000);
        if (request != "login")
            loginOk(c);
        // Shortened only after the login, which thus runs with the full time and cannot fail in
        // its place on a slow machine.
        c.setStallTimeout(400);
        m_server.setNext({{"stall", stall}});
        QCOMPARE(outcome(c, request, m_server), failure);
        QVERIFY(!c.busy());
        // Episode pages leave lastError alone, as episodeFailures also checks.
        if (request != "episodes")
            QCOMPARE(c.lastError(), failure);
    }

    // Only time without bytes counts: an upload that lasts many times the
    // quiet time but keeps moving goes through.
    void slowUploadThatMovesGoesThrough()
    {
        MorvPodTestServer slow;
        QVERIFY(slow.start({"--rcvbuf", "65536"}));
        MorvPodClient c;
        QSignalSpy ok(&c, &MorvPodClient::loginSuccess);
        c.login(slow.url(), QStringLiteral("ana"), QStringLiteral("secreto"));
        QVERIFY(ok.wait(kWait));
        // The library reports progress about every half second here, and the
        // last second or so of the body waits in socket buffers after it
        // counts as sent: the quiet time stays well above both.
        c.setStallTimeout(2500);
        // At 3 MiB a second the 20 MiB take about 6.7 s, which is over the 5 s asked for below. A
        // smaller file, a higher rate or a longer quiet time would need the others adjusted.
        slow.setNext({{"readRate", 3 << 20}});
        QSignalSpy finished(&c, &MorvPodClient::publishFinished);
        QElapsedTimer t;
        t.start();
        c.publishEpisode(QStringLiteral("7"), {{"audioPath", writeFile("lento.mp3", audioBytes(20 << 20))}});
        // Has its own limit of a minute, because the upload alone uses up most of the usual ten
        // seconds.
        QVERIFY(finished.wait(60000));
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
        // Guards the test itself: an upload shorter than twice the quiet time, 5000 ms, would pass
        // without showing that movement restarts the count.
        QVERIFY2(t.elapsed() > 2 * c.stallTimeout(), "the upload did not outlast the quiet time");
        // The body is longer than the file by the part headers and boundaries, so its length must
        // be above 20971520 bytes.
        QVERIFY(slow.lastRequest().value("length").toInt() > (20 << 20));
    }

    // A reply is capped before it is parsed, on its declared length and on
    // the bytes as they come: the client lets go at once and never holds
    // what a server sends. The peak of the resident memory is reset before
    // the request and read after it. The interface thread is held up once,
    // as a busy one is, when the answer begins: the network library must
    // not read on meanwhile, whatever kind of request the reply answers,
    // also when a redirect led to it.
    void oversizedRepliesRefused_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonObject>("control");
        const int stream = kStream;
        // Announces 1 GiB but has only 128 MiB to send, so a refusal at the announced length needs
        // none of the body. The number is a double because JSON numbers are held as such.
        const QJsonObject declared{{"declare", double(1LL << 30)}, {"send", stream}};
        QTest::newRow("podcasts, 1 GiB declared") << "podcasts" << declared;
        QTest::newRow("podcasts, streamed past the cap") << "podcasts" << QJsonObject{{"stream", stream}};
        QTest::newRow("podcasts, error reply streamed") << "podcasts" << QJsonObject{{"status", 500}, {"stream", stream}};
        // A redirect starts the request afresh in the network library.
        QTest::newRow("podcasts, streamed after a redirect")
            << "podcasts"
            << QJsonObject{{"redirect", m_server.url() + "/api/podcasts"}, {"status", 302},
                           {"then", QJsonObject{{"stream", stream}}}};
        QTest::newRow("login, declared") << "login" << declared;
        QTest::newRow("login, streamed") << "login" << QJsonObject{{"stream", stream}};
        QTest::newRow("episodes, declared") << "episodes" << declared;
        QTest::newRow("episodes, streamed") << "episodes" << QJsonObject{{"stream", stream}};
        QTest::newRow("publish answer, streamed") << "publish" << QJsonObject{{"stream", stream}};
        QTest::newRow("update answer, declared") << "update" << declared;
    }
    void oversizedRepliesRefused()
    {
        QFETCH(QString, request);
        QFETCH(QJsonObject, control);
        MorvPodClient c;
        if (request != "login")
            loginOk(c);
        m_server.setNext(control);
        m_server.clearLog();
        // The peak is a figure of the whole process and would otherwise still show earlier tests
        // or the login. It is reset, and the present size noted, right before the request.
        QVERIFY(ProcessMemory::resetPeak());
        const qint64 before = ProcessMemory::residentKb();
        qint64 received = 0;
        auto started = [&](QNetworkReply* reply) {
            // Keeps the largest count reported, which is what the client took in even if the reply
            // is aborted before it finishes.
            connect(reply, &QNetworkReply::downloadProgress, this,
                    [&](qint64 bytes, qint64) { received = qMax(received, bytes); });
            // Held as a busy interface thread is: until the network thread
            // has taken in twice the cap behind its back (the fault this
            // shows), or at most 300 ms. Once, when the answer begins; a
            // redirect is not one.
            connect(reply, &QNetworkReply::metaDataChanged, this, [reply, held = false]() mutable {
                // A redirect brings headers of its own and raises this signal too. Holding there
                // would use up the one hold before the oversized answer begins, so the 3xx codes
                // are passed over.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (held || (status >= 300 && status < 400))
                    return;
                held = true;
                const qint64 at = ProcessMemory::residentKb();
                // In kilobytes, the unit of residentKb: with a cap of 16 MiB, twice that is 32768.
                const qint64 fault = 2 * MorvPodClient::kMaxReplyBytes / 1024;
                QDeadlineTimer busy(300);
                // Yields the processor without running the event loop, so the network thread goes
                // on while nothing on this side can read or throttle the reply.
                while (!busy.hasExpired() && ProcessMemory::residentKb() - at < fault)
                    QThread::yieldCurrentThread();
            });
        };
        QCOMPARE(outcome(c, request, m_server, started),
                 QStringLiteral("La respuesta de MorvPod es demasiado grande (más de 16 MiB)."));
        // What reached the client: the cap and the library's read-ahead of
        // a megabyte, never the stream the server had ready.
        QVERIFY2(received <= MorvPodClient::kMaxReplyBytes + (2 << 20),
                 qPrintable(QStringLiteral("%1 bytes taken in").arg(received)));
        // VmHWM is the kernel's record of the highest resident size in kilobytes, so memory that
        // was taken and given back during the request still counts.
        const qint64 growthMb = (ProcessMemory::statusKb("VmHWM") - before) / 1024;
        // Half of what the server pushes: what the client keeps is the cap,
        // plus what the network library reads ahead before it throttles.
        // Under a sanitizer the peak also holds its quarantine of freed
        // blocks and their red zones: the bytes taken in, above, still say it.
        if (!kUnderSanitizer)
            QVERIFY2(growthMb < 64, qPrintable(QStringLiteral("%1 MB held").arg(growthMb)));
        QVERIFY(!c.busy());
        // The server notes how much it got out before the client hung up.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.count("SENT") == 1, kWait);
        // The server logs the bytes it got out as an entry with the method SENT. Fewer than the
        // full stream shows that the client hung up early and did not read on and throw the rest
        // away.
        for (const QJsonObject& r : m_server.requests())
            if (r.value("method").toString() == "SENT")
                QVERIFY(r.value("bytes").toDouble() < kStream);
    }

    // Certificate checks stay on: a server the system does not trust gets
    // no request, let alone the password.
    void untrustedCertificateRefused()
    {
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            QSKIP("openssl is needed to make the test certificate");
        const QString cert = m_files.filePath("cert.pem"), key = m_files.filePath("key.pem");
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                               "-keyout", key, "-out", cert});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        MorvPodTestServer tls;
        QVERIFY(tls.start({"--cert", cert, "--key", key}));
        MorvPodClient c;
        QSignalSpy failed(&c, &MorvPodClient::loginFailed);
        QSignalSpy ok(&c, &MorvPodClient::loginSuccess);
        // Given without a scheme, the address is completed with https, not http; the next line
        // checks this before any reply has come.
        c.login(QStringLiteral("127.0.0.1:%1").arg(tls.port), QStringLiteral("ana"), QStringLiteral("secreto"));
        QCOMPARE(c.baseUrl(), tls.url("https"));
        QVERIFY(failed.wait(kWait));
        QCOMPARE(ok.size(), 0);
        QVERIFY(!failed.first().first().toString().isEmpty());
        // The handshake fails before HTTP begins, so an empty log means that the password did not
        // leave the client.
        QVERIFY(tls.requests().isEmpty());
        QVERIFY(!c.loggedIn());
    }

    void logoutKeepsAddress()
    {
        MorvPodClient c;
        loginOk(c);
        QSignalSpy loaded(&c, &MorvPodClient::podcastsLoaded);
        c.fetchPodcasts();
        QVERIFY(loaded.wait(kWait));
        QSignalSpy changed(&c, &MorvPodClient::podcastsChanged);
        // Ends the session but not the form: token and podcasts go, with one podcastsChanged for
        // the emptied list, while address and user name stay ready for the next login.
        c.logout();
        QVERIFY(!c.loggedIn());
        QVERIFY(c.cachedPodcasts().isEmpty());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(c.baseUrl(), m_server.url());
        QCOMPARE(c.currentUser(), QStringLiteral("Ana Pérez"));
        QSignalSpy failed(&c, &MorvPodClient::podcastsFailed);
        m_server.clearLog();
        c.fetchPodcasts();
        // Fails inside the call for want of a session, so the count is read without waiting.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("No has iniciado sesión"));
    }
};

// Runs the tests on a QCoreApplication, whose event loop the network replies and timers need,
// without a display. The include after it is required because a class with Q_OBJECT defined in a
// .cpp file gets its meta-object code that way.
QTEST_GUILESS_MAIN(TstMorvPodClient)
#include "tst_morvpodclient.moc"
