#pragma once

// Fixtures for the decoding and encoding tests: a test signal, a float WAV
// written here, and the real ffmpeg/ffprobe programs to make and read files.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace testaudio {

// A 100 Hz → 5 kHz chirp at half scale; every channel starts it at another
// moment, so a swapped pair of channels shows in the correlation.
inline QList<float> chirp(int rate, int channels, double seconds)
{
    const qint64 frames = qint64(rate * seconds);
    QList<float> out(frames * channels);
    for (int c = 0; c < channels; ++c) {
        const double offset = 0.13 * c;
        for (qint64 i = 0; i < frames; ++i) {
            const double t = std::fmod(double(i) / rate + offset, seconds);
            const double f0 = 100.0;
            const double k = (5000.0 - f0) / seconds;
            out[i * channels + c] = float(0.5 * std::sin(2 * M_PI * (f0 * t + 0.5 * k * t * t)));
        }
    }
    return out;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

inline bool writeFloatWav(const QString& path, const QList<float>& samples, int rate, int channels)
{
    const quint32 bytes = quint32(samples.size() * 4);
    QByteArray out = "RIFF" + le32(36 + bytes) + "WAVE" + "fmt " + le32(16) + le16(3) + le16(quint16(channels))
                     + le32(quint32(rate)) + le32(quint32(rate * channels * 4)) + le16(quint16(channels * 4))
                     + le16(32) + "data" + le32(bytes);
    out.append(reinterpret_cast<const char*>(samples.constData()), bytes);
    return writeFile(path, out);
}

// Runs a program of the ffmpeg suite quietly; true on exit status 0.
inline bool run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(60000))
        return false;
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool ffmpeg(const QStringList& args)
{
    return run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
}

// Decodes any file to interleaved floats with the real ffmpeg.
inline bool ffmpegDecode(const QString& path, QList<float>* samples, int channels)
{
    QByteArray raw;
    if (!run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-f", "f32le",
                                        "-ac", QString::number(channels), "-"},
             &raw))
        return false;
    samples->resize(raw.size() / 4);
    std::memcpy(samples->data(), raw.constData(), size_t(samples->size()) * 4);
    return true;
}

// The highest normalised correlation of one channel of `got` against the
// same channel of `want`, over a window in the middle of `want` and shifts of
// up to maxLag frames either way (codec delays).
inline double correlation(const QList<float>& want, const QList<float>& got, int channels, int channel,
                          int maxLag = 3000, int* bestLag = nullptr)
{
    const qint64 wantFrames = want.size() / channels;
    const qint64 gotFrames = got.size() / channels;
    const qint64 window = std::min<qint64>(4096, wantFrames / 2);
    const qint64 start = wantFrames / 2 - window / 2;
    double best = -1.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        if (start + lag < 0 || start + lag + window > gotFrames)
            continue;
        double ab = 0, aa = 0, bb = 0;
        for (qint64 i = 0; i < window; ++i) {
            const double a = want[(start + i) * channels + channel];
            const double b = got[(start + lag + i) * channels + channel];
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        const double r = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0.0;
        if (r > best) {
            best = r;
            if (bestLag)
                *bestLag = lag;
        }
    }
    return best;
}

} // namespace testaudio
