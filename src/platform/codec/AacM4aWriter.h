#pragma once

#include "AtomicFileWriter.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

// Tags of an M4A file; empty fields and track 0 are left out.
struct M4aTags
{
    QString title;
    QString artist;
    QString album;
    QString comment;
    QString genre;
    QString date;
    int track = 0;
    // JPEG or PNG bytes, stored as the file's cover picture.
    QByteArray coverJpegOrPng;
};

// Which step of writeAacM4a failed, for callers with a message per step.
enum class M4aFailure {
    None,
    Create,    // the destination cannot be created (missing or unwritable folder)
    Configure, // the encoder or the container refused the format
    Write,     // encoding, muxing or writing the file failed
    Close,     // the finished file could not be put in place
};

// Encodes interleaved float samples as AAC (FFmpeg's own encoder, `bitrate`
// bits per second) into an MPEG-4 audio file with the .m4a layout: iTunes-style
// tags, the cover as its picture, the index at the front so players can start
// before the whole file has arrived. The file is built in memory and then
// written through the atomic writer, so a failure leaves whatever was at
// `path` before and nothing beside it; `links` says what a link at `path`
// means (the writer's rule). `progress`, when set, is called with the frames
// encoded so far.
bool writeAacM4a(const QString& path, const float* samples, qint64 frames, int sampleRate, int channels, int bitrate,
                 const M4aTags& tags, QString* error, M4aFailure* failure = nullptr,
                 const std::function<void(qint64 framesDone)>& progress = {},
                 AtomicFileWriter::LinkMode links = AtomicFileWriter::LinkMode::Replace);

// The same with the samples pulled in order rather than held: read(dst, n)
// puts the next n interleaved frames at dst, or returns false when it cannot
// (the write then fails).
using M4aSampleReader = std::function<bool(float* dst, qint64 frames)>;
bool writeAacM4aStream(const QString& path, const M4aSampleReader& read, qint64 frames, int sampleRate, int channels,
                       int bitrate, const M4aTags& tags, QString* error, M4aFailure* failure = nullptr,
                       const std::function<void(qint64 framesDone)>& progress = {},
                       AtomicFileWriter::LinkMode links = AtomicFileWriter::LinkMode::Replace);
