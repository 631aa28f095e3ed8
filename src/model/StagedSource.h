#pragma once

#include "MmapAudioBuffer.h"

#include <QList>

#include <atomic>
#include <memory>

struct TrackRecord;

// The staged input of an offline write: the source's buffer held without
// the lock, and what the write must find again to install its result.
struct StagedSource
{
    QList<float> list;
    std::shared_ptr<MmapAudioBuffer> mapped;
    std::weak_ptr<std::atomic<quint64>> identity;
    quint64 version = 0;
    const TrackRecord* track = nullptr;
    int sourceIdx = -1;
    int channels = 0;
    int sampleRate = 0;
    const float* data() const { return mapped ? mapped->data() : list.constData(); }
    qint64 sampleCount() const { return mapped ? mapped->count() : list.size(); }
    // Lets go of the buffer before the install, which would otherwise
    // find it shared and copy it whole under the lock.
    void release()
    {
        list = {};
        mapped.reset();
    }
};
