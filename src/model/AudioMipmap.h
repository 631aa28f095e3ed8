#pragma once

#include "AudioPeak.h"
#include "GpuMipmapCompute.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>

class MmapAudioBuffer;

// The waveform pyramid of one source: min/max peaks at 256 × 4^k frames per
// entry (k = 0..5), built on the thread pool or extended live while recording.
//
// It reads the source's own reference-counted samples (an implicitly shared
// list, or the source's mapped buffer) rather than a copy of them, so a mapped
// source stays out of the heap. Every load bumps a generation: only the build of
// the newest load installs its levels, so a slow older build can neither
// overwrite a newer pyramid nor the live levels of a take begun meanwhile.
class AudioMipmap : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLevelCount = 6;
    static constexpr int kBaseSamplesPerPeak = 256;

    explicit AudioMipmap(QObject* parent = nullptr);
    ~AudioMipmap() override;

    bool loadFromVector(const QList<float>& samples, int channels, int sampleRate);
    // The first `count` floats of a mapped buffer (which may still grow).
    bool loadFromMapped(std::shared_ptr<MmapAudioBuffer> buffer, qint64 count, int channels, int sampleRate);

    // A pyramid whose levels were built already, from the samples as they
    // were written: it is ready at once and no build is started. levels must
    // be what a build of these samples makes (basePeaks, then stackLevels).
    void loadBuilt(const QList<float>& samples, int channels, int sampleRate,
                   QList<GpuMipmapCompute::MipmapLevel> levels);
    void loadBuiltMapped(std::shared_ptr<MmapAudioBuffer> buffer, qint64 count, int channels, int sampleRate,
                         QList<GpuMipmapCompute::MipmapLevel> levels);

    // The two steps of a build, for builders outside the pyramid: the entries
    // of the finest level for `frames` frames from `data` (which starts on an
    // entry's first frame), every channel, into out; and the whole ladder from
    // a complete finest level of totalFrames frames, coarser levels only as far
    // as the length allows.
    static void basePeaks(const float* data, int channels, qint64 frames, AudioPeak* out);
    static QList<GpuMipmapCompute::MipmapLevel> stackLevels(GpuMipmapCompute::MipmapLevel base, int channels,
                                                            qint64 totalFrames);

    // Live mode keeping its own copy of the appended blocks.
    void setLiveParams(int channels, int sampleRate);
    // Live mode over a growable buffer that the caller appends to before each
    // appendSamples call; the pyramid reads the take from there.
    void setLiveBuffer(std::shared_ptr<MmapAudioBuffer> buffer, int channels, int sampleRate);
    void appendSamples(const float* data, int frames);

    void getPeaksBatch(const qint64* starts, const qint64* ends, int count, int channel, AudioPeak* out) const;
    // The largest magnitude over every channel of frames [start, end), read
    // from the levels: true only when they are those of the latest load and
    // were built over `data` (the caller's samples), else false and the
    // caller reads the samples itself.
    bool peakMagnitude(const float* data, qint64 start, qint64 end, float* out) const;

    // For readers and tests.
    bool isReady() const;
    int channels() const;
    qint64 totalFrames() const;
    QList<GpuMipmapCompute::MipmapLevel> levels() const;
    // Waits for every build started so far.
    void waitForBuilds();

signals:
    void ready();

private:
    const float* samplesData() const;
    // The source of every load, replacing the one before; m_mutex is held.
    void takeSamplesLocked(const QList<float>& samples, int channels, int sampleRate);
    void takeMappedLocked(std::shared_ptr<MmapAudioBuffer> buffer, qint64 count, int channels, int sampleRate);
    void startBuild();
    void buildLevels(quint64 generation);
    void installBuilt(QList<GpuMipmapCompute::MipmapLevel>&& levels);
    AudioPeak peakLocked(const float* data, qint64 start, qint64 end, int channel) const;

    mutable QMutex m_mutex;
    QList<float> m_samples;
    std::shared_ptr<MmapAudioBuffer> m_mapped;
    bool m_liveShared = false;
    int m_channels = 1;
    int m_sampleRate = 48000;
    qint64 m_totalFrames = 0;
    QList<GpuMipmapCompute::MipmapLevel> m_levels;
    bool m_ready = false;
    quint64 m_generation = 0;
    quint64 m_levelsGeneration = 0; // the load the installed levels belong to

    QMutex m_buildMutex; // guards m_builds
    QList<QFuture<void>> m_builds;
    std::atomic<bool> m_stopping{false};
};
