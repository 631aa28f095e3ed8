#include "SilentSource.h"

#include "ProjectJsonValues.h"
#include "TrackModel.h"

#include <QJsonObject>

#include <algorithm>

static_assert(SilentSource::kMaxSourceFloats == TrackModel::kMaxTakeFloats);

SilentSource SilentSource::forClips(int rate, int channels, const QJsonArray& clips, int sourceIdx, qint64 maxFloats)
{
    SilentSource s;
    s.sampleRate = rate >= 1 ? rate : 48000;
    s.channels = std::clamp(channels, 1, kMaxChannels);
    s.frames = s.sampleRate;
    for (const QJsonValue& cv : clips) {
        const QJsonObject co = cv.toObject();
        // A clip without a numeric index reads as -1, which no index from 0 up matches.
        if (ProjectJsonValues::intValue(co.value(QStringLiteral("sourceIdx")), -1) != sourceIdx)
            continue;
        s.frames = std::max(s.frames, ProjectJsonValues::frameValue(co.value(QStringLiteral("sourceOffset")))
                                          + ProjectJsonValues::frameValue(co.value(QStringLiteral("length"))));
    }
    // Floats become frames here: 9 floats in stereo leave 4, and a spent budget still gives 1.
    const qint64 maxFrames = std::max<qint64>(1, std::min(maxFloats, kMaxSourceFloats) / s.channels);
    if (s.frames > maxFrames) {
        s.frames = maxFrames;
        s.bounded = true;
    }
    return s;
}
