#pragma once

#include <QtGlobal>

#include <memory>

// A source's samples as they are at one moment, readable without the
// model lock for as long as `keep` is held (the track's snapshot, or for a
// track that records the source's own buffer): the memory stays alive and
// data[0..count) unchanged whatever happens to the source afterwards (a
// take growing, a bake, the source replaced, the track removed). identity
// and version name the buffer and its content as SourceRecord::version
// does, so a reader can tell later whether a position still holds what it
// read. A view counts as one more holder of the record's samples, so a
// bake made meanwhile writes into a copy of its own.
struct SourceView
{
    std::shared_ptr<const void> keep;
    const float* data = nullptr;
    qint64 count = 0; // whole floats
    int sampleRate = 48000;
    int channels = 2;
    bool recording = false;
    const void* identity = nullptr;
    quint64 version = 0;
};
