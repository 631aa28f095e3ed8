#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class QIODevice;

// The 44-byte WAV layout of 32-bit IEEE float samples in which every source of
// a project, every backup and every recording copy is stored.
class FloatWavFile
{
public:
    static constexpr int kHeaderSize = 44;

    // The header for `frames` frames; a data size that does not fit the 32-bit
    // fields is written as 0, which the reader takes as "the rest of the file".
    static QByteArray header(qint64 frames, int sampleRate, int channels);

    // Writes the whole file through a temporary beside it. False when it cannot
    // be written completely or the channel count is not positive.
    static bool writeWavFloat32(const QString& path, const float* data, qint64 frames, int sampleRate, int channels);

    // Reads a float WAV file; true when at least one float was read. A header
    // with no channels is refused, since every caller divides by the count.
    static bool readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels);
};
