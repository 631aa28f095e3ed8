#pragma once

#include <QList>
#include <QtGlobal>

// One point of a clip's gain envelope: seconds from the clip's first frame and
// a linear gain.
struct ClipEnvelopeNode
{
    double timeSec = 0.0;
    double gain = 1.0;
};

// A window onto one source of the same track. Frame values count frames of the
// clip's own source.
struct ClipRecord
{
    int sourceIdx = -1;
    qint64 timelineStart = 0;
    qint64 sourceOffset = 0;
    qint64 length = 0;
    qint64 fadeInLen = 0;
    qint64 fadeOutLen = 0;
    float gain = 1.0f;
    bool muted = false;
    QList<ClipEnvelopeNode> envelope;
};
