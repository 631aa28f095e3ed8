#pragma once

#include "ClipRecord.h"
#include "SourceRecord.h"

#include <QList>
#include <QtGlobal>

#include <memory>

// A track's mix as it stands at one moment, to be rendered stretch by
// stretch without the model lock: its clips and the records of the
// sources they play. Holding the records keeps the samples alive and
// unchanged whatever happens to the track afterwards (a write made
// meanwhile goes to a copy of its own), and costs no copy of samples.
struct MixCopy
{
    int channels = 0;   // the mix cache's layout: the track's reference channel count
    qint64 frames = 0;  // what the mix cache would hold: the end of the last clip, or 0
    float reduction = 0.0f; // the share of the denoised copies blended in
    QList<ClipRecord> clips;
    QList<SourceRecord> sources;
    // While held, the track's effect chain (trackFxChain at the moment
    // of the copy) is not deleted, even once its track is gone: a mix
    // made from the copy may go on running it.
    std::shared_ptr<const void> chainHold;
};
