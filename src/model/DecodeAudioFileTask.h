#pragma once

#include "MmapAudioBuffer.h"

#include <QList>
#include <QString>

#include <memory>

// The decoding half of an import, run on a pool thread: a file in, its
// interleaved 48 kHz float samples out. It touches no shared state.

// Decoded samples, at the file's rate until converted. A long result lives in
// a mapped buffer made on the decoding thread, so neither a second copy on
// the heap nor the copying into the mapping falls on the GUI thread.
struct DecodedAudio
{
    QList<float> samples;
    std::shared_ptr<MmapAudioBuffer> mapped;
    int sampleRate = 48000;
    int channels = 2;
    // The source's waveform overview when the decoder took it on the way
    // (largest magnitude per 1024 frames, at most 1); empty otherwise.
    QList<float> peaks;

    const float* data() const { return mapped ? mapped->data() : samples.constData(); }
    qint64 sampleCount() const { return mapped ? mapped->count() : samples.size(); }
};

// Tries the own WAV reader (files named .wav or .wave), then FFmpeg's
// libraries, then the external ffmpeg program; converts the result to
// 48000 Hz. A WAV file whose header the reader finds damaged goes no further,
// and no decoder's rate or channel count outside the reader's bounds is
// taken. False, with the reason logged, when nothing could read the file.
bool decodeAudioFile(const QString& path, DecodedAudio* out);

// The last resort: the external program converts `path` into a temporary
// 16-bit stereo 48 kHz WAV file, which the own reader then reads; the
// temporary is always removed. The program is given up on when its output has
// not grown for idleTimeoutMs.
constexpr int kFfmpegIdleTimeoutMs = 60'000;
bool decodeWithFfmpegProgram(const QString& program, const QString& path, DecodedAudio* out,
                             int idleTimeoutMs = kFfmpegIdleTimeoutMs);
