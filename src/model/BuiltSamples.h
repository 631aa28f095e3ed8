#pragma once

#include "GpuMipmapCompute.h"
#include "MmapAudioBuffer.h"

#include <QList>
#include <QtGlobal>

#include <memory>

// A source's new content, made off the lock by a heavy edit: samples in
// a list or a mapping of their own, with their peaks and pyramid levels.
struct BuiltSamples
{
    std::shared_ptr<QList<float>> list;
    std::shared_ptr<MmapAudioBuffer> mapped;
    QList<float> peaks;
    QList<GpuMipmapCompute::MipmapLevel> levels;
    float* data() const;
    qint64 count() const;
};
