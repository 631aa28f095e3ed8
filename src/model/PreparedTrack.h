#pragma once

#include "ClipRecord.h"
#include "PreparedSource.h"

#include <QList>
#include <QVariantMap>

// A whole track: the settings of a track snapshot (addTrackFromSnapshot),
// its sources in pool order and its clips in frames, dropped where they
// do not fit their source and fades clamped as addClipRaw does them.
struct PreparedTrack
{
    QVariantMap snapshot;
    QList<PreparedSource> sources;
    QList<ClipRecord> clips;
};
