#pragma once

#include "GpuMipmapCompute.h"
#include "MmapAudioBuffer.h"

#include <QList>

#include <memory>

// A source made ready away from the model (opening a project, on another
// thread): its samples in memory or in a mapping, with the peak list and
// the pyramid's levels computed already (SourceOverview). Without levels
// the pyramid is built as for any added source.
struct PreparedSource
{
    QList<float> samples;
    std::shared_ptr<MmapAudioBuffer> mapped;
    int sampleRate = 48000;
    int channels = 2;
    QList<float> peaks;
    QList<GpuMipmapCompute::MipmapLevel> levels;
};
