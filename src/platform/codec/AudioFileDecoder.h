#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// Decodes one audio file of any container and codec the FFmpeg libraries
// read into interleaved 32-bit floats at the file's own sample rate and
// channel count; converting the rate is the caller's business.
//
// The audio stream is the one FFmpeg's best-stream rule picks. Only the local
// file named is opened (no protocol prefix is honoured, no network), so a
// name such as "proto:x" is just a file name.
class AudioFileDecoder
{
public:
    AudioFileDecoder();
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // False, with an error text, when the file cannot be opened, holds no
    // audio stream, or its codec cannot be decoded here.
    bool open(const QString& path, QString* error = nullptr);
    void close();
    bool isOpen() const;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // The container's estimate, 0 when it does not say; the frames read can
    // differ (codec priming, a variable-rate file without an index).
    qint64 lengthFrames() const { return m_lengthFrames; }
    // The frames read() will deliver, counted by walking the file's packets
    // once (no decoding): their durations less the priming and padding the
    // container marks. -1 when the packets do not tell. Costs a read of the
    // file, worth it where a buffer is sized once for a long file.
    qint64 countFrames() const;

    // Up to maxFrames interleaved frames into out; 0 at the end of the file,
    // -1 on a read error or when the file ended without a single decodable
    // frame. Packets the codec rejects are skipped.
    qint64 read(float* out, qint64 maxFrames);
    // Frames delivered so far.
    qint64 framesRead() const { return m_framesRead; }

    QString errorString() const { return m_error; }

private:
    struct Impl;
    bool fail(const QString& text);
    bool decodeMore();

    std::unique_ptr<Impl> d;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_lengthFrames = 0;
    qint64 m_framesRead = 0;
    QString m_error;
};
