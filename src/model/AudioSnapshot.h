#pragma once

#include "PlaybackPlan.h"

#include <QList>

#include <functional>
#include <memory>

struct TrackRecord;

// Some tracks' audio as it stood at one moment, to be measured without
// the lock: per track its part of the document's snapshot and what a job
// needs beside it. Each measurement reads what the model's one of the same
// name reads and gives the same value.
struct AudioSnapshot
{
    struct Part
    {
        int index = -1;
        const TrackRecord* record = nullptr;
        bool recording = false;
        float gain = 1.0f;
        std::shared_ptr<const PlaybackPlan::Track> track;
        const QList<ClipRecord>& clips() const { return track->clips; }
        const QList<SourceRecord>& sources() const { return track->records; }
    };
    QList<Part> tracks;
    // Set by a job that measures before it writes: hears the frames of
    // each loudness measurement as they are done, a few at a time, so
    // the job's progress moves while it measures.
    std::function<void(qint64 frames)> measured;
    const Part* part(int trackIndex) const;
    int clipCount(int trackIndex) const;
    double trackLoudnessDb(int trackIndex) const;
    double clipLoudnessLufs(int trackIndex, int clipIndex) const;
    double clipPeakDb(int trackIndex, int clipIndex) const;
};
