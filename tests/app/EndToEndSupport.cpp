#include "EndToEndSupport.h"

#include <QFile>

#include <cmath>

namespace e2e {

bool run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool xdo(const QStringList& args, QByteArray* out) { return run(QStringLiteral("xdotool"), args, out); }

// 16-bit stereo WAV of a sine, for pw-play.
bool writeTone(const QString& path, double hz, double seconds)
{
    const qint64 frames = qint64(seconds * kRate);
    QByteArray data(frames * 4, Qt::Uninitialized);
    auto* p = reinterpret_cast<qint16*>(data.data());
    for (qint64 i = 0; i < frames; ++i)
        p[2 * i] = p[2 * i + 1] = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * hz * i / kRate)));
    QByteArray h;
    auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    h.append("RIFF");
    u32(36 + quint32(data.size()));
    h.append("WAVEfmt ");
    u32(16); u16(1); u16(2); u32(kRate); u32(kRate * 4); u16(4); u16(16);
    h.append("data");
    u32(quint32(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h + data) == h.size() + data.size();
}

bool pressKeys(const QString& window, const QString& keys)
{
    return xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
           && xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}


bool clickAt(int x, int y)
{
    return xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                QStringLiteral("1")});
}

} // namespace e2e
