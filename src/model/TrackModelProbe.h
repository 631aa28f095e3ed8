#pragma once

#include "TrackModel.h"

// The model lock itself, for the tests and benchmarks that block it (a long
// edit seen from the audio threads) or measure how long it is held, and a
// way into a source for those that plant a state no edit makes. The
// program's own readers take a TrackReadView instead, which cannot outlive
// the lock.
struct TrackModelProbe
{
    static ModelMutex* mutex(const TrackModel& model) { return &model.m_mutex; }
    static ModelMutex* mutex(const TrackModel* model) { return &model->m_mutex; }
    // A source to write into, with the lock held: the write is planned, as
    // the model's own are, when the lock is let go.
    static TrackModel::AudioSource& source(TrackModel& model, int track, int slot)
    {
        return model.m_tracks[size_t(track)]->sources[slot];
    }
};
