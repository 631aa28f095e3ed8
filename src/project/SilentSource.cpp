#include "SilentSource.h"

#include "ProjectJsonValues.h"
#include "TrackModel.h"

#include <QJsonObject>

#include <algorithm>

SilentSource SilentSource::forClips(int rate, int channels, const QJsonArray& clips, int sourceIdx)
{
    SilentSource s;
    s.sampleRate = rate >= 1 ? rate : 48000;
    s.channels = std::clamp(channels, 1, kMaxChannels);
    s.frames = s.sampleRate;
    for (const QJsonValue& cv : clips) {
        const QJsonObject co = cv.toObject();
        if (ProjectJsonValues::intValue(co.value(QStringLiteral("sourceIdx")), -1) != sourceIdx)
            continue;
        s.frames = std::max(s.frames, ProjectJsonValues::frameValue(co.value(QStringLiteral("sourceOffset")))
                                          + ProjectJsonValues::frameValue(co.value(QStringLiteral("length"))));
    }
    const qint64 maxFrames = TrackModel::kMaxTakeFloats / s.channels;
    if (s.frames > maxFrames) {
        s.frames = maxFrames;
        s.bounded = true;
    }
    return s;
}
