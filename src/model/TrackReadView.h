#pragma once

#include "ModelMutex.h"

#include <cstddef>

struct TrackRecord;

// One track of the document, read under the model lock for as long as the
// view lives: the view holds the lock, so what it shows cannot change beneath
// the reader, and it lets the lock go when it ends. It can be neither copied,
// moved nor made on the heap, so it ends with the scope (or the expression)
// that asked for it; a reader on another thread never keeps the lock past
// its call by keeping the view. False (and nothing to read) for a row that
// holds no track. Recursive like the lock itself: a view may be taken while
// the same thread holds the lock or another view.
class TrackReadView
{
public:
    ~TrackReadView() { m_mutex.unlock(); }
    TrackReadView(const TrackReadView&) = delete;
    TrackReadView& operator=(const TrackReadView&) = delete;
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;

    explicit operator bool() const { return m_track != nullptr; }
    const TrackRecord* operator->() const { return m_track; }
    const TrackRecord& operator*() const { return *m_track; }
    // The record's address, to compare only (the track it was, across
    // edits), null for none.
    const void* identity() const { return m_track; }

private:
    friend class TrackModel;
    // The lock is taken first, then the row read, so a track removed
    // meanwhile is never shown.
    template <typename Find>
    TrackReadView(ModelMutex& mutex, Find&& find) : m_mutex(mutex), m_track((mutex.lock(), find()))
    {
    }

    ModelMutex& m_mutex;
    const TrackRecord* const m_track;
};
