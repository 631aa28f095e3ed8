#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One recognised span of a track's timeline, [startSec, endSec).
struct TranscriptSegment
{
    double startSec = 0;
    double endSec = 0;
    QString text;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// Segment lists travel in queued signals from a recognition worker.
Q_DECLARE_METATYPE(QList<TranscriptSegment>)

// The transcript of one track. Segments stay in the order they arrived:
// recognition can report overlapping spans, and lookups take the first match.
struct TrackTranscription
{
    QList<TranscriptSegment> segments;
    float progress = 0;
    bool transcribing = false;
};
