#pragma once

#include "ClipRecord.h"
#include "PlannedList.h"
#include "PlaybackPlan.h"
#include "SourceRecord.h"
#include "TrackLive.h"

#include <QColor>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class RecoveryStream;
class TrackFxChain;

// One track of the document: its settings, the atomics the audio threads
// read, its sources and clips, the mix cache and its part of the playback
// plan. The model lock guards everything here but the atomics.
struct TrackRecord
{
    QString name;
    QColor color;
    QString inputDevice;
    QString inputDeviceName;
    int inputChannelIndex = -1;
    int inputMode = 0;
    // The values the audio threads use without the lock, shared with the
    // playback plans made of the track; the fields below name them.
    std::shared_ptr<TrackLive> live = std::make_shared<TrackLive>();
    std::atomic<float>& gain = live->gain;
    std::atomic<float>& pan = live->pan;
    std::atomic<bool>& muted = live->muted;
    std::atomic<bool>& solo = live->solo;
    std::atomic<bool>& armed = live->armed;
    // The chain is the model's child, not the record's: it outlives the
    // record for as long as a view, a block being mixed or a mix copy
    // may still reach it (see retireChains).
    TrackFxChain* fxChain = nullptr;
    // Shared with every mix copy taken of the track while the chain is
    // its own: a copy keeps the chain from being deleted.
    std::shared_ptr<const void> chainHold;
    // What the plan is made of: a write marks the list, and the track is
    // planned anew when the lock is let go.
    PlannedList<SourceRecord> sources;
    PlannedList<ClipRecord> clips;
    mutable QList<float> flatCache;
    mutable bool flatCacheValid = false;
    int recordingClipIndex = -1;
    // The writer generation that holds the open take's recovery copy; 0
    // once a block reached the take but not that writer's copy.
    quint64 takeCopyGeneration = 0;
    // Set while the open take's copy is fed by its recorder past the lock.
    std::shared_ptr<RecoveryStream> takeCopyStream;
    std::atomic<float>& levelLeft = live->levelLeft;
    std::atomic<float>& levelRight = live->levelRight;
    // The track's part of the playback plan, made again when it is stale
    // or a write reached the track's lists (see trackPlanCurrent).
    std::shared_ptr<const PlaybackPlan::Track> plan;
    bool planStale = true;

    bool isRecording() const { return recordingClipIndex >= 0 && recordingClipIndex < clips.size(); }
};
