#pragma once

#include "GpuMipmapCompute.h"

#include <QList>
#include <QtGlobal>

// What the track model keeps beside a source's samples for drawing and
// measuring it: the peak list (the largest magnitude of each 1024 frames, at
// most 1) and the waveform pyramid's levels. It is computed from the samples
// in pieces, while each piece is still in the cache after it was written (an
// extraction, a decode), instead of reading the whole source again later;
// pieces of distinct frames may be added from several threads at once.
class SourceOverview
{
public:
    // Frames of one model peak entry; every piece but the last starts and
    // ends on a multiple of it.
    static constexpr qint64 kPieceAlign = 1024;

    SourceOverview() = default;
    // For a source of `floats` samples in `channels` channels; frames past
    // the last whole one are not part of it.
    SourceOverview(qint64 floats, int channels);

    // The samples of frames [fromFrame, toFrame), at data. fromFrame is a
    // multiple of kPieceAlign, toFrame too or the source's last frame.
    // Non-finite samples are set to 0 in data first (the caller writes the
    // piece back where it keeps it); returns how many.
    qint64 add(float* data, qint64 fromFrame, qint64 toFrame);
    // Once every frame was added: the coarser levels of the pyramid.
    void finish();

    // An overview of silence, made without reading anything.
    static SourceOverview silence(qint64 floats, int channels);
    // The overview of samples held in memory, computed here at once.
    static SourceOverview of(float* data, qint64 floats, int channels, qint64* cleaned = nullptr);

    qint64 floats() const { return m_floats; }
    qint64 frames() const { return m_frames; }
    int channels() const { return m_channels; }
    bool isValid() const { return m_channels > 0; }
    // Valid once finished.
    const QList<float>& peaks() const { return m_peaks; }
    const QList<GpuMipmapCompute::MipmapLevel>& levels() const { return m_levels; }
    QList<float> takePeaks() { return std::move(m_peaks); }
    QList<GpuMipmapCompute::MipmapLevel> takeLevels() { return std::move(m_levels); }

private:
    qint64 m_floats = 0;
    qint64 m_frames = 0;
    int m_channels = 0;
    QList<float> m_peaks;
    QList<GpuMipmapCompute::MipmapLevel> m_levels; // the finest one until finished
};
