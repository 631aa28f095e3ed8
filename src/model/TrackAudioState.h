#pragma once

#include "ClipRecord.h"
#include "SourceRecord.h"

#include <QList>

// A track's sources and clips as the edit history saves and restores them:
// the records are shared, so a saved state costs no copy of samples.
struct TrackAudioState
{
    QList<SourceRecord> sources;
    QList<ClipRecord> clips;
};
