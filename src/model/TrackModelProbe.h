#pragma once

#include "TrackModel.h"

// The model lock itself, for the tests and benchmarks that block it (a long
// edit seen from the audio threads) or measure how long it is held. The
// program's own readers take a TrackReadView instead, which cannot outlive
// the lock.
struct TrackModelProbe
{
    static ModelMutex* mutex(const TrackModel& model) { return &model.m_mutex; }
    static ModelMutex* mutex(const TrackModel* model) { return &model->m_mutex; }
};
