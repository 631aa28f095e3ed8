#pragma once

#include "AudioEngine.h"
#include "ChapterModel.h"
#include "ExportManager.h"
#include "TrackModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <memory>

// A document of a few tracks, the engine and the chapters, wired to one
// exporter as start-up wires them.
struct ExportFixture
{
    TrackModel model;
    AudioEngine engine;
    ChapterModel chapters;
    ExportManager exporter;

    ExportFixture()
    {
        engine.setTrackModel(&model);
        exporter.setTrackModel(&model);
        exporter.setAudioEngine(&engine);
        exporter.setChapterModel(&chapters);
    }

    // A track playing `samples` (interleaved, `channels` wide) from frame 0.
    int addTrack(const QList<float>& samples, int channels = 2, int sampleRate = 48000)
    {
        const int t = model.count();
        model.addTrack(QStringLiteral("T%1").arg(t));
        if (!samples.isEmpty()) {
            const int src = model.addSourceToTrack(t, samples, sampleRate, channels);
            model.addClipRaw(t, src, 0, 0, samples.size() / channels);
        }
        return t;
    }
};

// Interleaved stereo: a tone of `amp` at `hz` on the left, at 1.5 × hz on
// the right, over `frames` frames.
inline QList<float> tone(qint64 frames, float amp, double hz = 440.0, int channels = 2)
{
    QList<float> s(frames * channels);
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[f * channels + c] = amp * float(std::sin(2 * M_PI * hz * (1.0 + 0.5 * c) * double(f) / 48000.0));
    return s;
}

// Speech-like material for loudness: tones that come and go with pauses.
inline QList<float> bursts(qint64 frames, float amp)
{
    QList<float> s(frames * 2);
    for (qint64 f = 0; f < frames; ++f) {
        const double t = double(f) / 48000.0;
        const double gate = std::fmod(t, 1.3) < 0.9 ? 1.0 : 0.05;
        const double v = 0.6 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1250 * t)
                         + 0.1 * std::sin(2 * M_PI * 3100 * t);
        s[2 * f] = amp * float(gate * v);
        s[2 * f + 1] = amp * float(gate * v * 0.8);
    }
    return s;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ffprobe's view of a file: {"format": …, "streams": […], "chapters": […]}.
inline QJsonObject probe(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                        "-show_chapters", path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QJsonObject audioStream(const QJsonObject& probed)
{
    for (const QJsonValue& s : probed.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == QLatin1String("audio"))
            return s.toObject();
    return {};
}

// Integrated loudness as ffmpeg's ebur128 filter measures it.
inline double ffmpegLoudness(const QString& path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"});
    if (!p.waitForFinished(60000))
        return NAN;
    const QString out = QString::fromUtf8(p.readAll());
    // The summary at the end: "Integrated loudness:\n    I:  -16.0 LUFS".
    const qsizetype at = out.lastIndexOf(QLatin1String("Integrated loudness:"));
    if (at < 0)
        return NAN;
    const qsizetype i = out.indexOf(QLatin1String("I:"), at);
    const qsizetype e = out.indexOf(QLatin1String("LUFS"), i);
    return out.mid(i + 2, e - i - 2).trimmed().toDouble();
}

// Runs code with PATH set to `path` and puts the old value back.
struct ScopedPath
{
    QByteArray old = qgetenv("PATH");
    explicit ScopedPath(const QByteArray& path) { qputenv("PATH", path); }
    ~ScopedPath() { qputenv("PATH", old); }
};

// An executable shell script named ffmpeg in `folder`.
inline bool writeFakeFfmpeg(const QString& folder, const QByteArray& body)
{
    QDir().mkpath(folder);
    QFile f(folder + "/ffmpeg");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Entries of a folder, hidden ones included (a left-over temporary shows).
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
