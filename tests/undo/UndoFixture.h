#pragma once

// A small document for the history's tests (three tracks of distinct audio,
// a few clips each, chapters) and a full comparable picture of it.

#include "ChapterModel.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "UndoManager.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

namespace fixture {

inline QList<float> tone(qint64 frames, int channels, int seed)
{
    QList<float> v(frames * channels);
    quint32 x = 2463534242u + quint32(seed) * 7919u;
    for (qint64 i = 0; i < v.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = float(int(x % 20001) - 10000) / 20000.0f;
    }
    return v;
}

// Track t: one source of 4 s at 48 kHz; clips at 0, 1 s and 2.5 s of
// different lengths, fades and gains, so every edit changes something.
inline void build(TrackModel& m, ChapterModel* chapters = nullptr, int tracks = 3)
{
    for (int t = 0; t < tracks; ++t) {
        m.addTrack(QString("Pista %1").arg(t + 1));
        m.addSourceToTrack(t, tone(192000, 2, t + 1), 48000, 2);
        m.addClipRaw(t, 0, 0, 0, 30000 + 1000 * t, 1200, 800, 1.0f);
        m.addClipRaw(t, 0, 48027, 40000, 50000, 0, 0, 0.8f);
        m.addClipRaw(t, 0, 120000, 100000, 40000 - 500 * t, 300, 0, 1.2f);
        m.sortClips(t);
    }
    m.updateInputDevice(1, "dev-1", "Micro 1");
    m.updateInputChannel(1, 1, 3);
    m.updateGain(1, 0.7f);
    m.updatePan(1, -0.4f);
    if (chapters) {
        chapters->addChapter(0, "Intro");
        chapters->addChapter(1500, "Tema");
        chapters->addChapter(2600, "Cierre", "https://example.org/c");
    }
}

// Everything an undo must bring back: the track list with its settings and
// chains, every clip record, and the rendered mix sample for sample.
struct Picture
{
    QStringList tracks;
    QStringList clips;
    QList<QList<float>> mixes;
    QStringList chapters;
    bool operator==(const Picture& o) const
    {
        return tracks == o.tracks && clips == o.clips && mixes == o.mixes && chapters == o.chapters;
    }
    QString diff(const Picture& o) const
    {
        QStringList out;
        if (tracks != o.tracks)
            out << "tracks:" << tracks.join(" | ") << "vs" << o.tracks.join(" | ");
        if (clips != o.clips)
            out << "clips:" << clips.join(" ") << "vs" << o.clips.join(" ");
        if (mixes != o.mixes)
            out << "mix differs";
        if (chapters != o.chapters)
            out << "chapters:" << chapters.join(" ") << "vs" << o.chapters.join(" ");
        return out.join('\n');
    }
};

inline Picture picture(TrackModel& m, ChapterModel* chapters = nullptr, bool withMix = true)
{
    Picture p;
    for (int t = 0; t < m.count(); ++t) {
        const QVariantMap d = m.getTrackData(t);
        TrackFxChain* chain = m.trackFxChain(t);
        p.tracks << QString("%1 %2 %3/%4/%5/%6 g%7 p%8 m%9 s%10 a%11 fx%12")
                        .arg(d["name"].toString(), d["color"].value<QColor>().name(), d["inputDevice"].toString(),
                             d["inputDeviceName"].toString(), d["inputMode"].toString(),
                             d["inputChannelIndex"].toString())
                        .arg(d["gain"].toFloat())
                        .arg(d["pan"].toFloat())
                        .arg(d["muted"].toBool())
                        .arg(d["solo"].toBool())
                        .arg(d["armed"].toBool())
                        .arg(QString::fromUtf8(QJsonDocument(chain->toJson()).toJson(QJsonDocument::Compact)));
        QStringList clips;
        {
            const TrackReadView tr = m.readTrack(t);
            for (const auto& c : tr->clips) {
                QString env;
                for (const auto& n : c.envelope)
                    env += QString("(%1,%2)").arg(n.timeSec).arg(n.gain);
                // Sources by content, not position: a restored track may list its
                // sources in another order and still be the same document.
                const auto& s = tr->sources[c.sourceIdx];
                clips << QString("t%1:%2+%3@%4 f%5/%6 g%7 m%8 %9 src%10x%11")
                             .arg(t)
                             .arg(c.timelineStart)
                             .arg(c.length)
                             .arg(c.sourceOffset)
                             .arg(c.fadeInLen)
                             .arg(c.fadeOutLen)
                             .arg(c.gain)
                             .arg(c.muted)
                             .arg(env)
                             .arg(s.sampleCount())
                             .arg(s.sampleCount() ? s.data()[s.sampleCount() / 2] : 0.0f);
            }
        }
        p.clips << clips;
        if (withMix)
            p.mixes << m.trackSamples(t);
    }
    if (chapters)
        for (const auto& c : chapters->chapters())
            p.chapters << QString("%1:%2:%3:%4#%5").arg(c.startMs).arg(c.title, c.link.toString(), c.artwork).arg(c.uid);
    return p;
}

} // namespace fixture
