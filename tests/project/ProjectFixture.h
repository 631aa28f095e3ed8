#pragma once

#include "ChapterModel.h"
#include "JobRunner.h"
#include "ProjectIO.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// One document: the three models and the service wired to them as start-up
// does it.
struct ProjectFixture
{
    TrackModel tracks;
    ChapterModel chapters;
    TranscriptionManager transcripts;
    ProjectIO io;

    ProjectFixture()
    {
        chapters.setTrackModel(&tracks);
        transcripts.setTrackModel(&tracks);
        io.setTrackModel(&tracks);
        io.setChapterModel(&chapters);
        io.setTranscriptionManager(&transcripts);
        ProjectIO::connectDirtyTracking(&io, &tracks, &chapters, &transcripts);
    }

    QJsonObject description() const { return QJsonDocument::fromJson(io.buildProjectJson()).object(); }

    QList<TrackModel::Clip> clips(int t) const
    {
        const TrackReadView tr = tracks.readTrack(t);
        return tr ? tr->clips.list() : QList<TrackModel::Clip>();
    }

    QList<float> samples(int t, int s) const
    {
        const TrackModel::SourceView v = tracks.trackSourceView(t, s);
        return v.data ? QList<float>(v.data, v.data + v.count) : QList<float>();
    }

    bool isMapped(int t, int s) const
    {
        const TrackReadView tr = tracks.readTrack(t);
        return tr && s < tr->sources.size() && tr->sources[s].isMapped();
    }
};

// A tone that differs per source, so that a source read into the wrong place shows.
inline QList<float> testTone(qint64 floats, float seed)
{
    QList<float> v(floats);
    for (qint64 i = 0; i < floats; ++i)
        v[i] = float(std::sin(double(i) * 0.01 * (1.0 + seed)) * 0.5);
    return v;
}

// A WAV file's bytes written byte by byte from the layout, independent of the
// writers under test: 32-bit float in the writers' layout, or 16-bit PCM
// (which the reader converts); `dataField` overrides the data size field.
inline QByteArray wavBytesByHand(const QList<float>& samples, int rate, int channels, bool pcm16 = false,
                                 qint64 dataField = -1)
{
    QByteArray b;
    auto u32 = [&](quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    auto u16 = [&](quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    const int width = pcm16 ? 2 : 4;
    const quint32 data = quint32(samples.size() * width);
    b.append("RIFF");
    u32(36 + data);
    b.append("WAVEfmt ");
    u32(16);
    u16(pcm16 ? 1 : 3);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * width));
    u16(quint16(channels * width));
    u16(pcm16 ? 16 : 32);
    b.append("data");
    u32(dataField >= 0 ? quint32(dataField) : data);
    if (pcm16) {
        for (float v : samples)
            u16(quint16(qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    } else {
        b.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * 4);
    }
    return b;
}

// A float WAV file of those bytes.
inline void writeWavByHand(const QString& path, const QList<float>& samples, int rate, int channels)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(wavBytesByHand(samples, rate, channels));
}
