#pragma once

#include "SourceRecord.h"

#include <QList>

// A record releaseUnusedSources let go, with the slot it left.
struct ReleasedSource
{
    int track = -1;
    int sourceIdx = -1;
    SourceRecord record;
};
using ReleasedSources = QList<ReleasedSource>;
