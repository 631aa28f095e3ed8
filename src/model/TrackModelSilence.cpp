// Shortening the long silences of a track's mix by cutting its timeline.
#include "TrackModel.h"

#include "SilenceTruncation.h"

#include <QDebug>

#include <cmath>

int TrackModel::truncateSilence(int trackIndex, float thresholdDb, double minDurationSec, double truncateToSec)
{
    if (!validIndex(trackIndex))
        return 0;
    QList<float> mix;
    double rate = 0.0;
    int channels = 0;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || t->isRecording())
            return 0;
        if (!t->flatCacheValid)
            rebuildFlatCache(*t);
        mix = t->flatCache; // shared, not copied: the scan needs no lock
        rate = referenceRate(*t);
        channels = referenceChannels(*t);
    }
    const qint64 frames = channels > 0 ? mix.size() / channels : 0;
    if (channels <= 0 || frames <= 0 || rate <= 0)
        return 0;
    const float threshold = std::pow(10.0f, thresholdDb / 20.0f);
    const qint64 minFrames = std::max<qint64>(0, offlineFrame(minDurationSec, rate));
    const qint64 keepFrames = std::max<qint64>(0, offlineFrame(truncateToSec, rate));
    const std::vector<silence::Region> regions =
        silence::findSilentRegions(mix.constData(), frames, channels, threshold, minFrames);
    mix.clear();

    int shortened = 0;
    if (!regions.empty()) {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        std::vector<silence::ClipSpan> spans;
        spans.reserve(size_t(t->clips.size()));
        for (int i = 0; i < t->clips.size(); ++i) {
            const Clip& c = t->clips[i];
            spans.push_back({i, c.timelineStart, c.sourceOffset, c.length, c.fadeInLen, c.fadeOutLen, 0});
        }
        shortened = silence::truncate(spans, regions, keepFrames);
        if (shortened > 0) {
            // Every piece takes gain, mute and envelope from the clip it came
            // from; a piece that lost its head has its envelope moved with the
            // audio, so each point stays on the sound it was set on.
            QList<Clip> clips;
            clips.reserve(qsizetype(spans.size()));
            for (const silence::ClipSpan& sp : spans) {
                Clip c = t->clips[sp.origin];
                c.timelineStart = sp.start;
                c.sourceOffset = sp.sourceOffset;
                c.length = sp.length;
                c.fadeInLen = sp.fadeIn;
                c.fadeOutLen = sp.fadeOut;
                shiftEnvelopeStart(c, sp.headTrim, clipSourceRate(*t, c));
                clips.append(std::move(c));
            }
            t->clips = std::move(clips);
            sortTrackClips(*t);
        }
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
    emit trackPeaksUpdated(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
    qDebug() << "[TruncateSilence] Procesadas" << shortened << "regiones en pista" << trackIndex;
    return shortened;
}
