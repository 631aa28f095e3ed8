#pragma once

#include "AudioMipmap.h"
#include "MmapAudioBuffer.h"

#include <QList>

#include <atomic>
#include <memory>

// One take or imported file of a track: its samples (in a list or a
// mapping), the peak list, the denoised copy and the waveform pyramid.
struct SourceRecord
{
    std::shared_ptr<QList<float>> samples;
    std::shared_ptr<MmapAudioBuffer> mappedSamples;
    QList<float> peaks;
    int sampleRate = 48000;
    int channels = 2;
    std::shared_ptr<QList<float>> denoisedSamples;
    std::shared_ptr<AudioMipmap> mipmap;
    bool dirty = false;
    // Identity and version of the sample content, shared by every copy of
    // the record; writers that change samples bump it. A denoised copy is
    // current only for the version it was made from.
    std::shared_ptr<std::atomic<quint64>> version = std::make_shared<std::atomic<quint64>>(0);
    quint64 denoisedVersion = 0;
    // Set when the record was let go (releaseUnusedSources): its buffers
    // are gone and only its rate and channel count stay, so the indices
    // edits captured keep naming their slots. The identity it had, only
    // compared, lets a step that kept the record give it back.
    const void* releasedIdentity = nullptr;

    static const QList<float> m_emptyVec;

    bool isMapped() const { return mappedSamples && mappedSamples->data(); }
    bool isReleased() const { return releasedIdentity != nullptr; }
    const float* data() const;
    qint64 sampleCount() const;
    qint64 frameCount() const;
    quint64 currentVersion() const { return version ? version->load(std::memory_order_relaxed) : 0; }
    void touch() const
    {
        if (version)
            version->fetch_add(1, std::memory_order_relaxed);
    }
    bool denoisedCurrent() const;
    QList<float>& ensureSamplesList();
};
