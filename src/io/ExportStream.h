#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>

// The samples of one export, interleaved floats pulled in order: the mixdown,
// its conversion to another rate, a pass stored in the temporary folder, or a
// buffer a caller already holds. A long episode then never sits in memory
// whole: each stage holds the stretch in hand and little more.
class ExportStream
{
public:
    ExportStream(qint64 frames, int channels, int sampleRate);
    virtual ~ExportStream();
    ExportStream(const ExportStream&) = delete;
    ExportStream& operator=(const ExportStream&) = delete;

    qint64 frames() const { return m_frames; }
    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }

    // Up to `max` frames into dst (channels() × max floats), the next ones
    // in order; the number given, 0 once every frame was given. Called from
    // one thread at a time.
    virtual qint64 read(float* dst, qint64 max) = 0;
    // Back to the first frame, to give the same samples again.
    virtual bool rewind() = 0;

    // The samples of a caller's buffer, shared, not copied.
    static std::unique_ptr<ExportStream> fromBuffer(const QList<float>& samples, int sampleRate, int channels);
    // Every sample of `in` multiplied by gain, in single precision.
    static std::unique_ptr<ExportStream> scaled(std::unique_ptr<ExportStream> in, float gain);

private:
    qint64 m_frames;
    int m_channels;
    int m_rate;
};
