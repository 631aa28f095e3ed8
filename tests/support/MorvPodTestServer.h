/*
 * Starts a Python server as a child process and talks to it in three ways: the port comes back on
 * its standard output, its requests are read from a log file, and replies are steered through a
 * control file. Both files sit in a temporary directory owned by the object. start() has to
 * succeed before url() gives a usable address.
 */
#pragma once

// The local hosting service of the publishing tests (morvpod_server.py) in
// a child process on 127.0.0.1: its port, the requests it saw, and the next
// reply steered by the test.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class MorvPodTestServer
{
public:
    bool start(const QStringList& extra = {})
    {
        QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python))
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        m_process.setProgram(python);
        m_process.setArguments(QStringList{QStringLiteral(RV_MORVPOD_SERVER), QStringLiteral("--log"), logPath(),
                                           QStringLiteral("--control"), controlPath()}
                               + extra);
        // Only standard error is passed through to the test's output; standard output stays
        // readable here, since the port arrives on it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // Waits for a whole line, up to 100 rounds of 100 ms, so about 10 seconds. With no line,
        // or one that isn't a number, toInt() gives 0 and start() returns false.
        for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(100);
        port = m_process.readLine().trimmed().toInt();
        return port > 0;
    }
    ~MorvPodTestServer() { kill(); }
    // Ends the server at once, as a crash would: open connections are reset.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

    QString url(const QString& scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    }
    void setNext(const QJsonObject& control) const
    {
        QFile f(controlPath() + QStringLiteral(".tmp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(control).toJson());
        f.close();
        // QFile::rename() doesn't overwrite, so the old control file has to go first. Renaming a
        // finished file means a half-written one is never seen under the final name.
        QFile::remove(controlPath());
        QVERIFY(QFile::rename(f.fileName(), controlPath()));
    }
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // The log is read afresh on each call, one JSON object per line; a line that doesn't parse
        // still adds an empty object.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }
    QJsonObject lastRequest() const
    {
        const auto all = requests();
        return all.isEmpty() ? QJsonObject() : all.last();
    }
    void clearLog() const { QFile::remove(logPath()); }
    // The requests of one method and path seen since the log was cleared.
    int count(const QString& method, const QString& path = QString()) const
    {
        int n = 0;
        // Each match adds 1; an empty path matches any path.
        for (const QJsonObject& r : requests())
            n += r.value("method").toString() == method && (path.isEmpty() || r.value("path").toString() == path);
        return n;
    }

    int port = 0;

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }
    QString controlPath() const { return m_dir.filePath(QStringLiteral("control.json")); }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/rv-morvpod-XXXXXX")};
    QProcess m_process;
};
