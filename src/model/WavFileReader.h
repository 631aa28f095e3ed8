#pragma once

#include <QFile>
#include <QList>
#include <QString>

// Reads a little-endian RIFF/WAVE file holding 16- or 24-bit PCM or 32-bit
// IEEE float (also as the extensible format) as interleaved floats, the PCM
// ones scaled into [-1, 1). Chunks other than "fmt " and "data" are skipped; a
// data size of 0xFFFFFFFF means "to the end of the file". Anything else is
// refused (with a log line), so the caller can try another decoder.
class WavFileReader
{
public:
    // Reads the header and stands at the first sample.
    bool open(const QString& path);

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    // The samples (all channels) the header declares; a data chunk cut short
    // holds fewer, and its declared length is kept, silent at the end.
    qint64 sampleCount() const { return m_count; }

    // Up to maxSamples further samples the file holds; 0 once they are all
    // read or the file ends.
    qint64 read(float* out, qint64 maxSamples);

private:
    QFile m_file;
    QByteArray m_block;
    int m_rate = 0;
    int m_channels = 0;
    int m_format = 0;
    int m_bits = 0;
    qint64 m_count = 0;
    qint64 m_done = 0;
};

// The whole file at once. On true the out-parameters hold its samples (the
// declared count, silent where a short data chunk ends), rate and channels.
bool readWavFile(const QString& path, QList<float>& samples, int& sampleRate, int& channels);
