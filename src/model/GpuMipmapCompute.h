#pragma once

#include "AudioPeak.h"

#include <QList>
#include <QMutex>

// The graphics-processor pyramid builder. This build has none: it never becomes
// available, so every pyramid takes the processor path.
class GpuMipmapCompute
{
public:
    struct MipmapLevel
    {
        int samplesPerPeak = 256;
        QList<AudioPeak> peaks; // entry of peak p, channel c at p * channels + c
    };

    static GpuMipmapCompute& instance();

    bool initialize();
    bool isAvailable() const;
    bool buildMipmap(const float* samples, qint64 frames, int channels, int sampleRate, QList<MipmapLevel>& levels);

private:
    GpuMipmapCompute() = default;
    mutable QMutex m_mutex;
    bool m_available = false;
};
