#pragma once

#include "ClipRecord.h"
#include "SourceRecord.h"

#include <QColor>
#include <QList>
#include <QString>

// One track's worth of the internal clipboard: its settings, the sources its
// clips play (shared records) and the clips.
struct ClipboardTrack
{
    QString name;
    QColor color;
    float gain = 1.0f;
    int sourceTrack = -1;
    QList<SourceRecord> sources;
    QList<ClipRecord> clips;
};
