#pragma once

#include <QFile>
#include <QList>
#include <QString>

// Reads a little-endian RIFF/WAVE file holding 16- or 24-bit PCM or 32-bit
// IEEE float (also as the extensible format) as interleaved floats, the PCM
// ones scaled into [-1, 1). Chunks other than "fmt " and "data" are skipped; a
// data size of 0 or 0xFFFFFFFF means "to the end of the file".
//
// The one reader of WAV files: imports, project sources and recovery copies
// all go through it, so its header check is the only one. A header is only
// believed within the bounds below; the samples are those the file holds,
// never more than its data chunk claims, so nothing a header says can size an
// allocation beyond the file itself.
class WavFileReader
{
public:
    static constexpr int kMaxChannels = 64;
    static constexpr int kMinSampleRate = 1000;
    static constexpr int kMaxSampleRate = 768000;

    // A rate and channel count that a real recording can have; the same
    // bounds hold for what any decoder reports.
    static bool plausible(qint64 sampleRate, qint64 channels)
    {
        return channels >= 1 && channels <= kMaxChannels && sampleRate >= kMinSampleRate
               && sampleRate <= kMaxSampleRate;
    }

    enum class Status {
        Read,        // the header is sound: the samples can be read
        Unopened,    // the file could not be opened
        NotWav,      // not RIFF/WAVE, or without a "fmt " or "data" chunk
        Unsupported, // a sound header in a sample format this reader does not convert
        Damaged,     // header numbers out of their bounds or inconsistent
    };

    // Reads the header and stands at the first sample; true when Read.
    bool open(const QString& path);
    Status status() const { return m_status; }

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    // The samples (all channels) the file holds; the last frame may lack
    // some, as in a copy cut short.
    qint64 sampleCount() const { return m_count; }
    // The samples are little-endian floats from dataOffset() on, as they are
    // held in memory, so they can be mapped instead of read.
    bool holdsFloats() const { return m_format == 3 && m_bits == 32; }
    qint64 dataOffset() const { return m_dataOffset; }

    // Up to maxSamples further samples; 0 once they are all read or the file
    // ends early.
    qint64 read(float* out, qint64 maxSamples);

private:
    Status fail(Status status);

    QFile m_file;
    QByteArray m_block;
    Status m_status = Status::Unopened;
    int m_rate = 0;
    int m_channels = 0;
    int m_format = 0;
    int m_bits = 0;
    qint64 m_dataOffset = 0;
    qint64 m_count = 0;
    qint64 m_done = 0;
};

// The whole file at once. On true the out-parameters hold its samples, rate
// and channels.
bool readWavFile(const QString& path, QList<float>& samples, int& sampleRate, int& channels);
