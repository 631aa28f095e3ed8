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

    struct Info
    {
        qint64 dataOffset = 0; // byte offset of the first sample
        qint64 floatCount = 0; // the samples the file holds from there
        int sampleRate = 0;
        int channels = 0;
        // The samples are stored as little-endian floats and can be mapped
        // from dataOffset; otherwise they must be read (and converted).
        bool floats = false;
    };

    // The header for `frames` frames; a data size that does not fit the 32-bit
    // fields is written as 0, which the reader takes as "the rest of the file".
    static QByteArray header(qint64 frames, int sampleRate, int channels);

    // Replaces the file atomically (a failure leaves the old one as it was).
    // False when it cannot be written completely or the channel count is not
    // positive.
    static bool writeWavFloat32(const QString& path, const float* data, qint64 frames, int sampleRate, int channels);

    // Reads a source file: any WAV layout the WAV reader reads (the float one
    // written here, the extensible one other tools write for floats, 16- and
    // 24-bit PCM), as floats; true when at least one sample was read. A header
    // the reader's check refuses gives false. NaN and infinite samples come
    // back as 0, with one warning for the file.
    static bool readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels);

    // What readWavFloat32 would find, without reading the samples (so that
    // float ones can be mapped instead). True when at least one sample is
    // there; the rate and channel count are filled in whenever the header was
    // accepted.
    static bool probe(const QString& path, Info* info);
};
