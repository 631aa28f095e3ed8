#pragma once

#include "AtomicFileWriter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class AudioEngine;
class ChapterModel;
class ExportStream;
class QThreadPool;
class TrackModel;

// Turns the whole document into one delivery file: the offline mixdown, an
// optional conversion to 44100 Hz, an optional loudness normalisation and one
// writer chosen by format (WAV, M4A, or MP3/Ogg/FLAC through ffmpeg).
//
// The stages of an export are streams: the mix is rendered stretch by stretch
// straight into the conversion and the writer, so memory does not grow with
// the episode. Loudness normalisation needs the whole mix measured before the
// first sample is written: the mix then goes once through the meter into an
// unnamed file of the temporary folder, which the writer reads back scaled
// (or, where that folder is memory or full, the mix is rendered a second
// time).
//
// Threads. Every public call is made on the GUI thread and returns when the
// work is done, with its progress and result signals emitted on that thread
// before it returns. The heavy stages (mix, conversion, normalisation, the
// writers' feed) run on a worker thread while the GUI thread waits in a local
// event loop that leaves user input queued: the interface repaints and shows
// the progress, but edits, playback and a second export wait until the export
// is over. The mix works from a copy of each track's clips and sources taken
// when it starts, so not even a queued or programmatic edit changes what is
// exported. Queued or programmatic exports that arrive meanwhile are refused.
class ExportManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMixRate = 48000;
    static constexpr int kMixChannels = 2;

    explicit ExportManager(QObject* parent = nullptr);
    ~ExportManager() override;

    // Cross references handed over at start-up; each may be missing.
    void setTrackModel(TrackModel* model);
    void setAudioEngine(AudioEngine* engine);
    void setChapterModel(ChapterModel* chapters);

    // One export to filePath, written over when it exists. Options: "format",
    // "sampleRate", "bitDepth", "normalizeLUFS" and "metadata", and
    // "ownFolder": true when filePath lies in a folder of the program's own
    // (the publish cache). Only a regular file is ever replaced; a link at a
    // destination the user chose is followed (the link stays and names the
    // new file), one in the program's own folder is replaced itself.
    Q_INVOKABLE bool exportWithOptions(const QString& filePath, const QVariantMap& opts);
    Q_INVOKABLE bool exportToWAV(const QString& filePath);
    Q_INVOKABLE QString lastError() const { return m_lastError; }
    Q_INVOKABLE bool isFfmpegAvailable() const;
    bool isExporting() const { return m_exporting; }

    // Stages of the export, callable on their own.
    bool mixDown(QList<float>& out, int& sampleRate, int& channels);
    static void resampleLinear(const QList<float>& in, int inRate, QList<float>& out, int outRate, int channels);
    static double measureLUFS(const QList<float>& samples, int sampleRate, int channels);
    static void applyLUFSNormalization(QList<float>& samples, int sampleRate, int channels, double targetLufs);
    bool writeWavFile(const QString& path, const QList<float>& samples, int sampleRate, int channels, int bitDepth);
    // The M4A writer: AAC at 192 kbit/s through the FFmpeg libraries
    // (writeAacM4a); nothing here is Core Audio, the name is the one the rest
    // of the program knows it by.
    bool exportViaCoreAudio(const QString& path, const QList<float>& samples, int sampleRate, int channels,
                            const QVariantMap& metadata);
    bool exportViaFfmpeg(const QString& path, const QList<float>& samples, int sampleRate, int channels,
                         const QString& format, const QVariantMap& metadata);

    // Adds "-metadata" "tag=value" when the trimmed text of metadata[key] is
    // not empty.
    static void appendMetadataArg(QStringList& args, const QVariantMap& metadata, const QString& key,
                                  const QString& tag);
    // The chapters of the chapter model as FFMETADATA1 text; empty without
    // a chapter model or chapters.
    QString buildFfmetadata() const;
    // The same chapters as Vorbis comments, the form FLAC and Ogg files carry
    // them in: "-metadata" "CHAPTER001=HH:MM:SS.mmm" and "-metadata"
    // "CHAPTER001NAME=title" for each, numbered from 001 in start order.
    // Empty without a chapter model or chapters.
    QStringList vorbisChapterArguments() const;
    // The ffmpeg argument list for an export; empty for an unknown format.
    // Paths go in as given: the caller makes them absolute. chapterTags
    // (vorbisChapterArguments) follow the episode's tags.
    static QStringList ffmpegArguments(int sampleRate, int channels, const QString& format, const QVariantMap& metadata,
                                       const QString& coverPath, const QString& chapterFile, const QString& outputPath,
                                       const QStringList& chapterTags = {});
    // The cover the ffmpeg writer uses for this format: the trimmed
    // "coverPath" when it names a regular file and the format takes one.
    static QString coverFor(const QVariantMap& metadata, const QString& format);

    // How long ffmpeg may go without taking input or printing anything
    // before it is given up (60 s unless a test says otherwise).
    void setFfmpegStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }
    int ffmpegStallTimeoutMs() const { return m_stallTimeoutMs; }

signals:
    void exportProgress(int percent);
    void exportFinished(bool success, const QString& filePath, const QString& errorMessage);

private:
    // The stages as streams. openMix plans the mixdown from what the GUI
    // thread owns (null with lastError set when there is nothing to mix);
    // the stream renders it when read.
    std::unique_ptr<ExportStream> openMix();
    static std::unique_ptr<ExportStream> resampledStream(std::unique_ptr<ExportStream> in, int outRate);
    // Reads `in` to its end through the loudness meter and returns what the
    // writer reads: the same samples, scaled to the target when the
    // loudness can be measured. Runs on the worker.
    static std::unique_ptr<ExportStream> normalisedStream(std::unique_ptr<ExportStream> in, double targetLufs);
    // The normalisation gain for a mix of loudness lufs and sample peak
    // peak; false (nothing to apply) when the loudness was not measurable.
    static bool normalisationGain(double lufs, float peak, double targetLufs, float* gain);
    bool writeWavFile(const QString& path, ExportStream& samples, int bitDepth);
    bool exportViaCoreAudio(const QString& path, ExportStream& samples, const QVariantMap& metadata);
    bool exportViaFfmpeg(const QString& path, ExportStream& samples, const QString& format,
                         const QVariantMap& metadata);
    // A chapter as the files carry it.
    struct ExportedChapter
    {
        qint64 startMs = 0;
        qint64 endMs = 0;
        QString title;
    };
    // The chapters an export writes, in start order: those at or after the
    // end of the audio left out, the last one ending with the audio.
    QList<ExportedChapter> exportedChapters() const;
    // A writer's own progress, dropped while the mix feeding it reports.
    void writerProgress(int percent);

    // Emits a progress value on the GUI thread, then lets pending events
    // other than user input run.
    void report(int percent);
    // Called from the worker: the value reaches exportProgress on the GUI
    // thread, in order; repeated values are dropped.
    void postProgress(int percent);
    // Runs job on a worker thread while the GUI thread waits in a local loop
    // that processes everything but user input. Runs it in place when the
    // caller is not on the GUI thread.
    bool runOffGuiThread(const std::function<bool()>& job);
    QThreadPool* pool();
    bool failExport(const QString& filePath);

    QPointer<TrackModel> m_trackModel;
    QPointer<AudioEngine> m_engine;
    QPointer<ChapterModel> m_chapters;
    QString m_lastError;
    // What a link at the destination means for the export under way.
    AtomicFileWriter::LinkMode m_destinationLinks = AtomicFileWriter::LinkMode::Follow;
    bool m_exporting = false;
    int m_stallTimeoutMs = 60000;
    std::atomic<int> m_lastPosted{-1};
    bool m_writerReports = true;
    std::unique_ptr<QThreadPool> m_pool;
};
