#pragma once

#include "ChapterModel.h"
#include "ProjectIO.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutexLocker>
#include <QtEndian>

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
        QMutexLocker lock(tracks.mutex());
        const TrackModel::Track* tr = tracks.trackAt(t);
        return tr ? tr->clips : QList<TrackModel::Clip>();
    }

    QList<float> samples(int t, int s) const
    {
        const TrackModel::SourceView v = tracks.trackSourceView(t, s);
        return v.data ? QList<float>(v.data, v.data + v.count) : QList<float>();
    }

    bool isMapped(int t, int s) const
    {
        QMutexLocker lock(tracks.mutex());
        const TrackModel::Track* tr = tracks.trackAt(t);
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

// A float WAV file written byte by byte from the layout, independent of the
// writer under test.
inline void writeWavByHand(const QString& path, const QList<float>& samples, int rate, int channels)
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
    const quint32 data = quint32(samples.size() * 4);
    b.append("RIFF");
    u32(36 + data);
    b.append("WAVEfmt ");
    u32(16);
    u16(3);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 4));
    u16(quint16(channels * 4));
    u16(32);
    b.append("data");
    u32(data);
    b.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * 4);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(b);
}
