#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <cmath>

// The private PipeWire session that scripts/test.sh starts
// (scripts/services/pipewire.sh), as the tests that talk to it see it: the
// names of its null sink and virtual source, and the command-line tools that
// play into them.
namespace pwtest {

inline QString sinkName() { return qEnvironmentVariable("RV_PW_SINK"); }
inline QString sourceName() { return qEnvironmentVariable("RV_PW_SOURCE"); }

inline bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Interleaved stereo, 48 kHz.
inline QList<float> tone(int frames, double hz, float amplitude)
{
    QList<float> s(frames * 2);
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = amplitude * float(std::sin(2 * M_PI * hz * i / 48000.0));
    return s;
}

// A 16-bit stereo 48 kHz WAV of the given sample bytes, for pw-play.
inline bool writeWavBytes(const QString& path, const QByteArray& data)
{
    QByteArray h;
    auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    h.append("RIFF");
    u32(36 + quint32(data.size()));
    h.append("WAVEfmt ");
    u32(16); u16(1); u16(2); u32(48000); u32(48000 * 4); u16(4); u16(16);
    h.append("data");
    u32(quint32(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h + data) == h.size() + data.size();
}

// 16-bit stereo 48 kHz WAV, for pw-play.
inline bool writeWav(const QString& path, const QList<float>& stereo)
{
    QByteArray data;
    for (float v : stereo) {
        const auto s = qint16(std::lround(v * 32767));
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
    return writeWavBytes(path, data);
}

// The session manager links players to sinks only, so the file is played
// unlinked, as node playerNode, and wired into the virtual source by hand.
inline bool playIntoSource(const QString& wav, const QString& playerNode)
{
    QProcess play;
    play.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), QStringLiteral("0"), QStringLiteral("-P"),
                                           QStringLiteral("{ node.name = %1 }").arg(playerNode), wav});
    if (!play.waitForStarted())
        return false;
    QElapsedTimer t;
    t.start();
    bool linked = false;
    while (!linked && t.elapsed() < 5000) {
        linked = run(QStringLiteral("pw-link"), {playerNode + QStringLiteral(":output_FL"), sourceName() + QStringLiteral(":input_FL")})
                 && run(QStringLiteral("pw-link"), {playerNode + QStringLiteral(":output_FR"), sourceName() + QStringLiteral(":input_FR")});
        if (!linked)
            QThread::msleep(20);
    }
    return play.waitForFinished(10000) && linked;
}

// The id-less way to find a node: pw-cli resolves names.
inline bool destroyNode(const QString& name)
{
    return run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), name});
}

// A virtual source (or a sink) that outlives the pw-cli that made it.
inline bool createNode(const QString& name, const QString& mediaClass)
{
    return run(QStringLiteral("pw-cli"),
               {QStringLiteral("create-node"), QStringLiteral("adapter"),
                QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 media.class=%2 object.linger=true "
                               "audio.channels=2 audio.position=[ FL FR ] audio.rate=48000 }")
                    .arg(name, mediaClass)});
}

// An audio server of the test's own, for tests that stop and restart it: the
// shared session of scripts/test.sh is never touched. The constructor points
// this process at a runtime folder of its own (before any PipeWire use);
// startServer() brings up pipewire and the session manager with one sink and
// one virtual source, stopServer() kills them.
class PrivateServer
{
public:
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pipewire")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("wireplumber")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("pw-cli")).isEmpty();
    }

    PrivateServer()
    {
        const QString rt = m_dir.path();
        qputenv("XDG_RUNTIME_DIR", rt.toUtf8());
        qputenv("PIPEWIRE_RUNTIME_DIR", rt.toUtf8());
        qputenv("XDG_STATE_HOME", (rt + QStringLiteral("/state")).toUtf8());
        qunsetenv("PIPEWIRE_REMOTE");
        qunsetenv("PULSE_SERVER");
        if (!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            const QString bus = QStringLiteral("unix:path=%1/bus").arg(rt);
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
            m_dbus = spawn(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--address=%1").arg(bus)});
            waitFor([&] { return QFile::exists(rt + QStringLiteral("/bus")); });
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    ~PrivateServer()
    {
        stopServer();
        if (m_dbus) {
            m_dbus->kill();
            m_dbus->waitForFinished(2000);
        }
    }

    QString sink() const { return QStringLiteral("rv-own-sink"); }
    QString source() const { return QStringLiteral("rv-own-source"); }

    bool startServer()
    {
        const QString socket = m_dir.path() + QStringLiteral("/pipewire-0");
        m_pipewire = spawn(QStringLiteral("pipewire"), {});
        if (!waitFor([&] { return QFile::exists(socket); }))
            return false;
        m_wireplumber = spawn(QStringLiteral("wireplumber"), {});
        if (!createNode(sink(), QStringLiteral("Audio/Sink"))
            || !createNode(source(), QStringLiteral("Audio/Source/Virtual")))
            return false;
        // Up when the session manager has chosen the defaults.
        return waitFor([&] {
            QByteArray out;
            return run(QStringLiteral("pw-metadata"), {QStringLiteral("0"), QStringLiteral("default.audio.source")}, &out)
                   && out.contains(source().toUtf8());
        });
    }

    void stopServer()
    {
        for (std::unique_ptr<QProcess>* p : {&m_wireplumber, &m_pipewire}) {
            if (*p) {
                (*p)->kill();
                (*p)->waitForFinished(2000);
                p->reset();
            }
        }
        QFile::remove(m_dir.path() + QStringLiteral("/pipewire-0"));
        QFile::remove(m_dir.path() + QStringLiteral("/pipewire-0.lock"));
    }

private:
    static std::unique_ptr<QProcess> spawn(const QString& program, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(program, args);
        p->waitForStarted();
        return p;
    }

    template <typename F> static bool waitFor(F ready)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (ready())
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/rv-pw-own-XXXXXX")};
    std::unique_ptr<QProcess> m_dbus;
    std::unique_ptr<QProcess> m_pipewire;
    std::unique_ptr<QProcess> m_wireplumber;
};

} // namespace pwtest
