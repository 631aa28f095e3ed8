/*
 * Tests the handling of speech models from catalogue to disk: downloads, size checks, deletion and
 * settings, then the parsing of curl's output, transcription requests in a build without
 * recognition, and resampling. Real curl processes talk to one LocalHttpServer, which runs in the
 * test's own thread and therefore answers only while a test waits in the event loop. Managers
 * share the settings, the models folder and static values such as the repository address, so
 * init() resets most of that before every test. Answers given to the server stay until the same
 * path is set again.
 */
#include "CurlOutput.h"
#include "LocalHttpServer.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"
#include "WhisperWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A missing file and an empty one both come back as an empty array.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must already exist. Creating a TranscriptionManager makes the models folder, so tests
// build one before they write into it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A PATH holding nothing, so `curl` cannot be found.
class EmptyPath
{
public:
    EmptyPath() : m_old(qgetenv("PATH")) { qputenv("PATH", m_dir.path().toLocal8Bit()); }
    // The destructor body runs before the members go, so PATH is restored before the empty folder
    // is removed, also when a failed check leaves the scope early.
    ~EmptyPath() { qputenv("PATH", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace

// The tests build their own managers, since what is under test is often what one manager leaves on
// disk for the next.
class TestSpeechModels : public QObject
{
    Q_OBJECT

private:
    LocalHttpServer m_server;

    // Partial downloads go too, or a leftover .part would upset tests that expect none. Removing a
    // file that does not exist just returns false.
    void removeAllModels(TranscriptionManager& m)
    {
        for (const ModelInfo& info : TranscriptionManager::availableModels()) {
            QFile::remove(m.modelFilePath(info.name));
            QFile::remove(m.modelFilePath(info.name) + QStringLiteral(".part"));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // The repository is static, so this one call sends the downloads of every later manager to
        // the local server.
        TranscriptionManager::setModelRepository(m_server.base() + QStringLiteral("/repo"));
    }

    // QTest runs this before every test and every data row. The settings are cleared before the
    // manager is built, so it starts from the defaults.
    void init()
    {
        // stalledServer lowers this static value to 1, and curlLimits expects the default.
        TranscriptionManager::setCurlStallSeconds(TranscriptionManager::kDefaultCurlStallSeconds);
        QSettings().clear();
        TranscriptionManager m;
        removeAllModels(m);
    }

    void catalogueAndPaths()
    {
        const QList<ModelInfo> models = TranscriptionManager::availableModels();
        QStringList names;
        int totalMB = 0;
        for (const ModelInfo& info : models) {
            names << info.name;
            totalMB += info.sizeMB;
            QVERIFY(!info.displayName.isEmpty() && !info.description.isEmpty());
        }
        // The order counts as well as the names: settingsAndList expects "medium" at index 3.
        QCOMPARE(names, QStringList({"tiny", "base", "small", "medium", "large-v3-turbo", "large-v3"}));
        QCOMPARE(totalMB, 75 + 142 + 466 + 1500 + 1600 + 3100);

        TranscriptionManager m;
        QVERIFY(m.modelsDir().endsWith(QStringLiteral("/whisper-models")));
        QVERIFY(QDir(m.modelsDir()).exists());
        QCOMPARE(m.modelFilePath("small"), m.modelsDir() + "/ggml-small.bin");
        QCOMPARE(TranscriptionManager::modelUrl("tiny"), m_server.base() + "/repo/resolve/main/ggml-tiny.bin");
        // Names from anywhere but the catalogue never become paths or addresses.
        for (const char* bad : {"../../etc/passwd", "", "Tiny", "tiny/../base"}) {
            // "Tiny" fails because names are matched with exact case. An empty string is the
            // refusal for paths and addresses alike.
            QVERIFY(m.modelFilePath(bad).isEmpty());
            QVERIFY(TranscriptionManager::modelUrl(bad).isEmpty());
        }
    }

    // The first manager lives in an inner block, so it is gone before the next one reads the
    // stored settings.
    void settingsAndList()
    {
        {
            TranscriptionManager m;
            QCOMPARE(m.activeModel(), QStringLiteral("base"));
            QCOMPARE(m.language(), QStringLiteral("auto"));
            QSignalSpy status(&m, &TranscriptionManager::modelStatusChanged);
            QSignalSpy lang(&m, &TranscriptionManager::languageChanged);
            // Setting the value already in place must neither emit a signal nor write a setting.
            // The key's absence shows that "base" is a default and not something stored.
            m.setActiveModel("base");
            m.setLanguage("auto");
            QCOMPARE(status.size() + lang.size(), 0);
            QVERIFY(!QSettings().contains("transcription/activeModel"));
            m.setActiveModel("../x");
            QCOMPARE(m.activeModel(), QStringLiteral("base"));
            QCOMPARE(status.size(), 0);

            // A model can be made active before it is on disk; isModelReady() then stays false
            // until its file appears.
            m.setActiveModel("medium");
            m.setLanguage("xx"); // any code is kept, the window offers nine
            QCOMPARE(status.size(), 1);
            QCOMPARE(lang.size(), 1);
            QVERIFY(!m.isModelReady());
            const QVariantList rows = m.modelsList();
            QCOMPARE(rows.size(), 6);
            const QVariantMap medium = rows.at(3).toMap();
            QCOMPARE(medium.value("name").toString(), QStringLiteral("medium"));
            QCOMPARE(medium.value("sizeMB").toInt(), 1500);
            QVERIFY(medium.value("active").toBool());
            QVERIFY(!medium.value("downloaded").toBool());
            // One byte is enough: the file's presence makes the model count as downloaded, and the
            // same manager notices it without being told.
            writeFile(m.modelFilePath("medium"), "x");
            QVERIFY(m.isModelReady());
            QVERIFY(m.modelsList().at(3).toMap().value("downloaded").toBool());
        }
        TranscriptionManager again;
        QCOMPARE(again.activeModel(), QStringLiteral("medium"));
        QCOMPARE(again.language(), QStringLiteral("xx"));

        // A stored name outside the catalogue is not taken up as a path.
        QSettings().setValue("transcription/activeModel", "../../secret");
        // The refused name falls back to the default "base", not to the "medium" chosen before.
        TranscriptionManager edited;
        QCOMPARE(edited.activeModel(), QStringLiteral("base"));
    }

    void download_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<QString>("error"); // empty: the download succeeds

        const QByteArray model(300000, 'm');
        // The body column stays empty here because download() serves its own bytes behind the
        // redirect.
        QTest::newRow("redirect then file") << QByteArray("/repo/resolve/main/ggml-tiny.bin") << 302 << QByteArray()
                                            << qint64(-1) << QString();
        // 22 is curl's exit code for an HTTP error status when it is told to fail on one. Without
        // that the 5000-byte page would be saved as a model.
        QTest::newRow("error page") << QByteArray("/repo/resolve/main/ggml-tiny.bin") << 404 << QByteArray(5000, '<')
                                    << qint64(-1) << QStringLiteral("Error de descarga (código 22)");
        // The Content-Length header still promises 300000 bytes while 100000 are sent, which curl
        // reports as exit code 18, a partial file.
        QTest::newRow("connection dropped") << QByteArray("/repo/resolve/main/ggml-tiny.bin") << 200 << model
                                            << qint64(100000) << QStringLiteral("Error de descarga (código 18)");
        // curl is content with a complete body of zero bytes, so here the manager itself must
        // refuse the result.
        QTest::newRow("empty answer") << QByteArray("/repo/resolve/main/ggml-tiny.bin") << 200 << QByteArray()
                                      << qint64(-1) << QStringLiteral("incompleto");
    }

    // Every row starts with an old model in place. A success must replace it, and a failure must
    // leave it untouched.
    void download()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, cutAfter);
        QFETCH(QString, error);

        // Filled with another letter than the old model and the other rows' body, so the final
        // comparison shows which bytes arrived.
        const QByteArray fresh(300000, 'n');
        // A redirect needs two answers: the first only names the new path, the second carries the
        // file.
        if (status == 302) {
            m_server.set(path, {302, QByteArray(), "/files/tiny.bin", -1});
            m_server.set("/files/tiny.bin", {200, fresh, {}, -1});
        } else {
            m_server.set(path, {status, body, {}, cutAfter});
        }

        TranscriptionManager m;
        const QString target = m.modelFilePath("tiny");
        writeFile(target, "OLD MODEL");
        QSignalSpy started(&m, &TranscriptionManager::downloadStarted);
        QSignalSpy finished(&m, &TranscriptionManager::downloadFinished);
        QSignalSpy errors(&m, &TranscriptionManager::downloadError);
        // The underscore keeps this apart from the fetched status column.
        QSignalSpy status_(&m, &TranscriptionManager::modelStatusChanged);

        m.downloadModel("tiny");
        // The download is marked as running when the call returns, before the event loop has let
        // the server answer.
        QVERIFY(m.isDownloading());
        QCOMPARE(started.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m.isDownloading(), 10000);
        // Progress returns to zero after success and failure alike.
        QCOMPARE(m.downloadProgress(), 0.0f);
        QVERIFY(!QFile::exists(target + ".part"));
        // One change for the start and one for the end, whichever way it ends.
        QCOMPARE(status_.size(), 2);
        if (error.isEmpty()) {
            QCOMPARE(errors.size(), 0);
            QCOMPARE(finished.size(), 1);
            QCOMPARE(readFile(target), fresh);
        } else {
            QCOMPARE(finished.size(), 0);
            QCOMPARE(errors.size(), 1);
            // The rows hold only a part of the message, so a mismatch prints the whole text.
            QVERIFY2(errors.at(0).at(0).toString().contains(error), qPrintable(errors.at(0).at(0).toString()));
            QCOMPARE(readFile(target), QByteArray("OLD MODEL"));
        }
    }

    // Every curl run carries a connect time-out and a low-speed limit, so a
    // server that takes the connection and goes quiet ends the download (or
    // the size check) with an error instead of leaving it running for good.
    void curlLimits()
    {
        // curl gives up when the transfer stays below 1 byte per second for 30 seconds. The speed
        // time is the default stall value that init() has just restored.
        QCOMPARE(TranscriptionManager::curlTimeLimits(),
                 (QStringList{"--connect-timeout", "30", "--speed-limit", "1", "--speed-time", "30"}));
    }

    void stalledServer_data()
    {
        // The enum travels as an int and is cast back in the test.
        QTest::addColumn<int>("stall");
        QTest::addColumn<QString>("check"); // the size check's one answer
        // Without headers there is no size to compare, and a model without a verdict is not
        // reported, so the answer says that all are up to date.
        QTest::newRow("no answer") << int(LocalHttpServer::Answer::BeforeHeaders)
                                   << QStringLiteral("Todos los modelos están actualizados.");
        // The headers of a HEAD request come whole: a size to compare.
        QTest::newRow("body stops") << int(LocalHttpServer::Answer::AfterCut)
                                    << QStringLiteral("Modelos con posible actualización: tiny.\nElimínalos y descárgalos de nuevo.");
    }
    void stalledServer()
    {
        QFETCH(int, stall);
        QFETCH(QString, check);
        // A short stall time keeps the test quick: the waits below allow 20 seconds, and the
        // default alone would use up 30.
        TranscriptionManager::setCurlStallSeconds(1);
        // The 1000 bytes matter only for AfterCut, where the body stops there with the connection
        // open. BeforeHeaders sends nothing at all.
        LocalHttpServer::Answer quiet{200, QByteArray(300000, 'm'), {}, 1000};
        quiet.stall = LocalHttpServer::Answer::Stall(stall);
        m_server.set("/repo/resolve/main/ggml-tiny.bin", quiet);

        TranscriptionManager m;
        QSignalSpy errors(&m, &TranscriptionManager::downloadError);
        m.downloadModel("tiny");
        QVERIFY(m.isDownloading());
        QTRY_VERIFY_WITH_TIMEOUT(!m.isDownloading(), 20000);
        QCOMPARE(errors.size(), 1);
        // 28 is curl's exit code for a time-out, which its low-speed limit also produces.
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Error de descarga (código 28). Verifica tu conexión a internet."));
        QVERIFY(!QFile::exists(m.modelFilePath("tiny")));
        QVERIFY(!QFile::exists(m.modelFilePath("tiny") + ".part"));

        // The size check's header requests end too: one answer.
        writeFile(m.modelFilePath("tiny"), QByteArray(50000, 't'));
        // Only models on disk are checked, so the file has to be written before the check starts.
        QSignalSpy results(&m, &TranscriptionManager::modelCheckResult);
        m.checkModelUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 20000);
        QCOMPARE(results.at(0).at(0).toString(), check);
    }

    // Goes through the reasons for turning a download down: one already running, an unknown name,
    // and curl missing.
    void downloadRefusals()
    {
        TranscriptionManager m;
        m_server.set("/repo/resolve/main/ggml-base.bin", {200, QByteArray(200000, 'b'), {}, -1});
        // The local server cannot answer until the event loop runs, so this download is certain to
        // be still going during the calls below.
        m.downloadModel("base");
        QVERIFY(m.isDownloading());
        // The spies are attached after the first download began, so they count only what the
        // refused calls emit.
        QSignalSpy status(&m, &TranscriptionManager::modelStatusChanged);
        QSignalSpy errors(&m, &TranscriptionManager::downloadError);
        QSignalSpy checks(&m, &TranscriptionManager::modelCheckResult);
        m.downloadModel("tiny");
        m.checkModelUpdates();
        // A refused download must not look like a change of any model's status.
        QCOMPARE(status.size(), 0);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Ya hay una descarga en curso."));
        QCOMPARE(checks.size(), 1);
        // The second argument tells whether an update was found, so a refused check passes false.
        QVERIFY(!checks.at(0).at(1).toBool());
        // The first download must be over, or the next refusals could come from it and not from
        // their own cause.
        QTRY_VERIFY_WITH_TIMEOUT(!m.isDownloading(), 10000);

        errors.clear();
        m.downloadModel("../../x");
        QCOMPARE(errors.size(), 1);
        QVERIFY(!m.isDownloading());

        errors.clear();
        status.clear();
        {
            // PATH is empty only around the call. The failure to start must be known when
            // downloadModel returns, as nothing waits afterwards.
            EmptyPath noCurl;
            m.downloadModel("tiny");
        }
        QVERIFY(!m.isDownloading());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("No se pudo iniciar curl. Instálalo con:\n  sudo apt install curl"));
        // An attempt that never started still gives the two status changes of a normal download,
        // one at the start and one at the end.
        QCOMPARE(status.size(), 2);
    }

    void removal()
    {
        TranscriptionManager m;
        m.setActiveModel("small");
        writeFile(m.modelFilePath("small"), "s");
        writeFile(m.modelFilePath("small") + ".part", "p");
        QSignalSpy status(&m, &TranscriptionManager::modelStatusChanged);
        // Neither a model that is not on disk nor a name outside the catalogue may emit a status
        // change.
        m.deleteModel("tiny");
        m.deleteModel("../whisper-models/ggml-small.bin");
        QCOMPARE(status.size(), 0);
        m.deleteModel("small");
        QCOMPARE(status.size(), 1);
        QVERIFY(!QFile::exists(m.modelFilePath("small")));
        // Deleting a model removes the finished file only and leaves the partial one alone.
        QVERIFY(QFile::exists(m.modelFilePath("small") + ".part"));
        // The choice survives the deletion, so the active model may have no file and
        // isModelReady() has to be asked.
        QCOMPARE(m.activeModel(), QStringLiteral("small"));
        QVERIFY(!m.isModelReady());
    }

    void progressChunks_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QList<float>>("values");
        QTest::newRow("one") << QStringLiteral("\r####      45.5%") << QList<float>{0.455f};
        // The carriage return redraws the bar, so only the text after it counts: 13.5% becomes
        // 0.135. The next row has a space in its place, and there both values are reported.
        QTest::newRow("two") << QStringLiteral("## 12.0%\r### 13.5% ") << QList<float>{0.135f};
        QTest::newRow("spaced") << QStringLiteral("## 12.0% ### 13.5% ") << QList<float>{0.12f, 0.135f};
        // A bar without any percentage gives an empty list, not a zero.
        QTest::newRow("none") << QStringLiteral("#=#=# ##O") << QList<float>{};
        // The "5%" behind the comma must not be taken for 0.05 either.
        QTest::newRow("comma not a decimal point") << QStringLiteral("## 12,5%") << QList<float>{};
    }

    void progressChunks()
    {
        QFETCH(QString, chunk);
        QFETCH(QList<float>, values);
        QCOMPARE(CurlOutput::progressValues(chunk), values);
    }

    // Two readings of the same headers: checkLength is what contentLength() returns, finalLength
    // what finalContentLength() returns. In both, -1 means that no usable size was found.
    void headerSizes_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<qint64>("checkLength");
        QTest::addColumn<qint64>("finalLength");
        // 512 bytes is too small for contentLength() to accept, while finalContentLength() reports
        // it as it stands.
        QTest::newRow("small only") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 512\r\n") << qint64(-1) << qint64(512);
        // Header names match in any letter case and blanks around the number are ignored. The
        // redirect's own 1300 gives way to the file's 90000.
        QTest::newRow("redirect then file")
            << QByteArray("HTTP/1.1 302\r\ncontent-length: 1300\r\n\r\nHTTP/1.1 200\r\nCONTENT-LENGTH:  90000 \r\n")
            << qint64(90000) << qint64(90000);
        // Here the two differ: contentLength() still returns the redirect's 5000, while
        // finalContentLength() looks at the last answer alone and finds nothing.
        QTest::newRow("final without length")
            << QByteArray("HTTP/1.1 302\r\nContent-Length: 5000\r\n\r\nHTTP/1.1 200\r\n") << qint64(5000) << qint64(-1);
        QTest::newRow("garbage") << QByteArray("HTTP/1.1 200\r\nContent-Length: lots\r\n") << qint64(-1) << qint64(-1);
    }

    void headerSizes()
    {
        QFETCH(QByteArray, headers);
        QFETCH(qint64, checkLength);
        QFETCH(qint64, finalLength);
        QCOMPARE(CurlOutput::contentLength(headers), checkLength);
        QCOMPARE(CurlOutput::finalContentLength(headers), finalLength);
        // The tolerance is 1024 bytes in both directions: 1001024 is exactly 1024 above and
        // passes, while 1001025 and 998975 are each 1025 away and differ.
        QVERIFY(!CurlOutput::sizeDiffers(1001024, 1000000));
        QVERIFY(CurlOutput::sizeDiffers(1001025, 1000000));
        QVERIFY(CurlOutput::sizeDiffers(998975, 1000000));
        // An unknown size of -1 never counts as a difference, however small the other one is.
        QVERIFY(!CurlOutput::sizeDiffers(5, -1));
    }

    // The check compares files on disk with the sizes the server announces and must give one
    // answer per call, whatever goes wrong on the way.
    void sizeCheck()
    {
        TranscriptionManager m;
        QSignalSpy results(&m, &TranscriptionManager::modelCheckResult);
        m.checkModelUpdates();
        // With nothing on disk there is no request to wait for, so the answer is there when the
        // call returns.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).toString(), QStringLiteral("No hay modelos descargados para verificar."));

        writeFile(m.modelFilePath("tiny"), QByteArray(50000, 't'));
        writeFile(m.modelFilePath("small"), QByteArray(50000, 's'));
        writeFile(m.modelFilePath("medium"), QByteArray(50000, 'd'));
        // The size must come from the end of the redirect: 50500 against 50000 on disk is 500
        // apart.
        m_server.set("/repo/resolve/main/ggml-tiny.bin", {302, {}, "/f/tiny", -1});
        m_server.set("/f/tiny", {200, QByteArray(50500, 't'), {}, -1});     // within 1024: same
        // 90000 against 50000 is far outside the tolerance, so small is the one model the message
        // may name.
        m_server.set("/repo/resolve/main/ggml-small.bin", {200, QByteArray(90000, 's'), {}, -1});
        // The error page announces 90000 bytes too, so medium would be listed if the HTTP status
        // were ignored.
        m_server.set("/repo/resolve/main/ggml-medium.bin", {404, QByteArray(90000, 'e'), {}, -1}); // no verdict
        results.clear();
        m.checkModelUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.at(0).at(0).toString(),
                 QStringLiteral("Modelos con posible actualización: small.\nElimínalos y descárgalos de nuevo."));
        QVERIFY(results.at(0).at(1).toBool());

        // No server answering at all gives every model no verdict.
        TranscriptionManager::setModelRepository(QStringLiteral("http://127.0.0.1:1/repo"));
        results.clear();
        m.checkModelUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.at(0).at(0).toString(), QStringLiteral("Todos los modelos están actualizados."));
        QVERIFY(!results.at(0).at(1).toBool());
        // The address is static and would otherwise stay dead for every later test.
        TranscriptionManager::setModelRepository(m_server.base() + QStringLiteral("/repo"));

        // Without curl the check still answers once.
        results.clear();
        {
            // PATH returns to normal as soon as the call is over, before the wait for the answer
            // begins.
            EmptyPath noCurl;
            m.checkModelUpdates();
        }
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 2000);
        QVERIFY(!results.at(0).at(1).toBool());
        // Three models are on disk and curl fails for each of them. The extra wait would catch a
        // second answer from one of those failures.
        QTest::qWait(100);
        QCOMPARE(results.size(), 1);
    }

    // For a build without speech recognition: requests fail with a message, and worker reports
    // that arrive anyway must not damage stored transcripts.
    void requestsAnswerUnavailable()
    {
        TranscriptionManager m;
        QVERIFY(!m.isAvailable());
        // Gives track 1 a transcript without any worker, so later calls have something to
        // overwrite by mistake.
        m.transcriptionsFromJson(QJsonDocument::fromJson(
                                     R"([{"trackIndex":1,"segments":[{"startSec":0,"endSec":1,"text":"hola"}]}])")
                                     .array());
        QSignalSpy state(&m, &TranscriptionManager::transcriptionStateChanged);
        QSignalSpy finished(&m, &TranscriptionManager::transcriptionFinished);
        QSignalSpy errors(&m, &TranscriptionManager::transcriptionError);
        QSignalSpy progress(&m, &TranscriptionManager::transcriptionProgressChanged);

        // The error names the requested track and is emitted before the call returns.
        m.transcribeTrack(5);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), 5);
        QCOMPARE(errors.at(0).at(1).toString(),
                 QStringLiteral("Morv se compiló sin soporte de transcripción.\nRecompila con -DHAVE_WHISPER=ON y "
                                "whisper.cpp instalado."));
        // Track 3 has no job and no transcript, so both the cancel and the progress report for it
        // must pass without a signal.
        m.cancelTranscription(3);
        QVERIFY(QMetaObject::invokeMethod(&m, "onWorkerProgress", Q_ARG(int, 3), Q_ARG(float, 0.5f)));
        using Segments = QList<TranscriptSegment>;
        const Segments other{{0, 2, "otro"}};
        // The slot is called by name, and the type name given here must match its declared
        // signature as text. Track 1 has no job running, so the late result is dropped and "hola"
        // stays.
        QVERIFY(QMetaObject::invokeMethod(&m, "onWorkerFinished", Q_ARG(int, 1),
                                          QArgument<Segments>("QList<TranscriptSegment>", other)));
        QCOMPARE(state.size() + finished.size() + progress.size(), 0);
        QCOMPARE(m.transcriptionSegments(1).at(0).toMap().value("text").toString(), QStringLiteral("hola"));

        // Track 1 is known through its transcript, so its progress is accepted where track 3's was
        // ignored.
        QVERIFY(QMetaObject::invokeMethod(&m, "onWorkerProgress", Q_ARG(int, 1), Q_ARG(float, 0.25f)));
        QCOMPARE(progress.size(), 1);
        QCOMPARE(m.transcriptionProgress(1), 0.25f);
        // A failure passes the worker's text on and resets the progress, but keeps the transcript
        // the track already had.
        QVERIFY(QMetaObject::invokeMethod(&m, "onWorkerFailed", Q_ARG(int, 1), Q_ARG(QString, "roto")));
        QCOMPARE(state.size(), 1);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(1).at(1).toString(), QStringLiteral("roto"));
        QVERIFY(m.hasTranscription(1));
        QCOMPARE(m.transcriptionProgress(1), 0.0f);

        // The job of this build reports that recognition is missing.
        auto* worker = new WhisperWorker(m.modelFilePath("base"), {}, 2, "es", false);
        // The test owns the worker: it calls run() itself, on this thread, and deletes the worker
        // once the spy has been read.
        worker->setAutoDelete(false);
        QSignalSpy failed(worker, &WhisperWorker::failed);
        worker->run();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), 2);
        delete worker;
    }

    // Frames are counted per channel, and the expected length is frames * 16000 / rate: 441000
    // frames at 44100 Hz give 160000.
    void resample_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("expected");
        QTest::newRow("48k stereo") << 48000 << 2 << 48000 << 16000;
        QTest::newRow("44.1k mono") << 44100 << 1 << 441000 << 160000;
        QTest::newRow("8k doubles") << 8000 << 1 << 800 << 1600;
    }

    void resample()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, expected);
        QList<float> in(qsizetype(frames) * channels);
        // All channels of a frame get the same value, a ramp from 0 to 0.99 that repeats every 100
        // frames, so mixing down to mono does not change it.
        for (qsizetype i = 0; i < in.size(); ++i)
            in[i] = float((i / channels) % 100) / 100.0f;
        const QList<float> out = TranscriptionManager::monoResampled16k(in.constData(), frames, channels, rate);
        QCOMPARE(out.size(), expected);
        // Doubling the rate puts output 1 at input position 0.5, halfway between the first two
        // samples. The last output, 1599, falls at 799.5, past the final input sample, and must
        // repeat that sample.
        if (rate == 8000) {
            QCOMPARE(out.last(), in.last());
            QCOMPARE(out.at(1), (in.at(0) + in.at(1)) / 2);
        }
        // One stereo frame already at 16000 Hz isolates the mixing: channels are averaged, so 0.5
        // and -0.5 cancel out.
        const float opposite[] = {0.5f, -0.5f};
        QCOMPARE(TranscriptionManager::monoResampled16k(opposite, 1, 2, 16000), QList<float>{0.0f});
    }

    // Missing input gives an empty list and not an error: first no track model, then a model
    // without tracks, then indexes on either side of the only track.
    void extractFromTrackModel()
    {
        TranscriptionManager m;
        QVERIFY(m.extractAndResample(0).isEmpty());
        TrackModel tracks;
        m.setTrackModel(&tracks);
        QVERIFY(m.extractAndResample(0).isEmpty());
        tracks.addTrack("voz");
        QVERIFY(m.extractAndResample(-1).isEmpty());
        QVERIFY(m.extractAndResample(1).isEmpty());
        // One second of stereo: 96000 samples make 48000 frames, which become about 16000 samples
        // at 16 kHz.
        const int src = tracks.addSourceToTrack(0, QList<float>(2 * 48000, 0.25f), 48000, 2);
        tracks.addClipRaw(0, src, 0, 0, 48000);
        const QList<float> out = m.extractAndResample(0);
        QVERIFY(out.size() >= 16000);
        // Both channels hold 0.25, so the averaged and resampled signal must keep that level.
        QVERIFY(std::abs(out.at(100) - 0.25f) < 1e-4);
    }
};

int main(int argc, char** argv)
{
    // Settings and the models folder live in a folder of this run alone.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QCoreApplication app(argc, argv);
    // The default QSettings constructor builds its storage location from these two names, so they
    // are set before any test uses it.
    QCoreApplication::setOrganizationName("Morv");
    QCoreApplication::setApplicationName("ReziVarivo");
    TestSpeechModels t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_speechmodels.moc"
