#pragma once

#include "PlaybackPlan.h"

#include <QtGlobal>

#include <memory>

// A track's mix as it stands at one moment, to be rendered stretch by
// stretch without the model lock: its part of the document's snapshot,
// with the denoiser's share as it was when the copy was taken (an export
// mixes the whole episode at the share it started with). Holding the
// snapshot keeps the samples and the track's chain alive and unchanged
// whatever happens to the track afterwards, and costs no copy of samples.
struct MixCopy
{
    std::shared_ptr<const PlaybackPlan::Track> track; // null for no such track
    int channels = 0;       // the mix cache's layout: the track's reference channel count
    qint64 frames = 0;      // what the mix cache would hold: the end of the last clip, or 0
    float reduction = 0.0f; // the share of the denoised copies blended in

    // The copy of a track's snapshot, at the denoiser's share as it is now.
    static MixCopy of(std::shared_ptr<const PlaybackPlan::Track> track)
    {
        MixCopy copy;
        if (!track)
            return copy;
        copy.channels = track->channels;
        if (!track->records.isEmpty() && !track->clips.isEmpty() && copy.channels > 0)
            copy.frames = track->frames;
        copy.reduction = track->blendShare();
        copy.track = std::move(track);
        return copy;
    }
};
