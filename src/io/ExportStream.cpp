/*
 * Serves audio from a list in memory by a frame cursor, and wraps another stream to multiply its
 * samples by a gain as they pass. The two factories at the end hand these out behind the base
 * class, whose frame count, channels and rate are fixed at construction.
 */
#include "ExportStream.h"

#include <algorithm>
#include <cstring>

namespace {

class BufferStream : public ExportStream
{
public:
    // Whole frames only: 7 samples in stereo give 3 frames and the last sample is never read. A
    // channel count of 0 gives an empty stream instead of a division by zero.
    BufferStream(const QList<float>& samples, int sampleRate, int channels)
        : ExportStream(channels > 0 ? samples.size() / channels : 0, channels, sampleRate), m_samples(samples)
    {
    }

    qint64 read(float* dst, qint64 max) override
    {
        const qint64 n = std::min(max, frames() - m_at);
        if (n <= 0)
            return 0;
        std::memcpy(dst, m_samples.constData() + m_at * channels(), size_t(n * channels()) * sizeof(float));
        m_at += n;
        return n;
    }

    bool rewind() override
    {
        m_at = 0;
        return true;
    }

private:
    QList<float> m_samples;
    qint64 m_at = 0;
};

class ScaledStream : public ExportStream
{
public:
    // The base is initialised before m_in, so `in` is still valid when its format is read.
    ScaledStream(std::unique_ptr<ExportStream> in, float gain)
        : ExportStream(in->frames(), in->channels(), in->sampleRate()), m_in(std::move(in)), m_gain(gain)
    {
    }

    qint64 read(float* dst, qint64 max) override
    {
        const qint64 n = m_in->read(dst, max);
        const float g = m_gain;
        // read() counts frames, so the loop covers n × channels samples.
        for (qint64 i = 0; i < n * channels(); ++i)
            dst[i] *= g;
        return n;
    }

    bool rewind() override { return m_in->rewind(); }

private:
    std::unique_ptr<ExportStream> m_in;
    float m_gain;
};

} // namespace

ExportStream::ExportStream(qint64 frames, int channels, int sampleRate)
    : m_frames(std::max<qint64>(0, frames)), m_channels(channels), m_rate(sampleRate)
{
}

ExportStream::~ExportStream() = default;

std::unique_ptr<ExportStream> ExportStream::fromBuffer(const QList<float>& samples, int sampleRate, int channels)
{
    return std::make_unique<BufferStream>(samples, sampleRate, channels);
}

std::unique_ptr<ExportStream> ExportStream::scaled(std::unique_ptr<ExportStream> in, float gain)
{
    return std::make_unique<ScaledStream>(std::move(in), gain);
}
