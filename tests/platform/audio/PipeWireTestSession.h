#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cmath>

// The private PipeWire session that scripts/test.sh starts
// (scripts/services/pipewire.sh), as the tests that talk to it see it: the
// names of its null sink and virtual source, and the command-line tools that
// play into them.
namespace pwtest {

inline QString sinkName() { return qEnvironmentVariable("RV_PW_SINK"); }
inline QString sourceName() { return qEnvironmentVariable("RV_PW_SOURCE"); }

inline bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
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

// 16-bit stereo 48 kHz WAV, for pw-play.
inline bool writeWav(const QString& path, const QList<float>& stereo)
{
    QByteArray data;
    for (float v : stereo) {
        const auto s = qint16(std::lround(v * 32767));
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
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

} // namespace pwtest
