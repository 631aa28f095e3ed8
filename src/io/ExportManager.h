#pragma once

#include "AtomicFileWriter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariantMap>

#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

class AudioEngine;
class MasterChain;
class ChapterModel;
class ExportStream;
class JobContext;
class JobRunner;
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
// before it returns. An export is one document-wide job of the job runner:
// what the GUI thread owns (the plan of the mix, the chapters handed to
// ffmpeg) is taken on this thread when the job's turn comes, and
// the heavy stages (mix, conversion, normalisation, the writers' feed) run on
// the runner's worker while this thread waits for the runner and goes on
// painting and showing the progress. The mix works from a snapshot of each
// track's clips and sources and from copies of the track chains and the
// master chain, all taken when it starts, so the window stays the user's
// while it runs: edits, playback, recording and effect changes go on and
// change nothing of what is exported, and a save asked for meanwhile waits
// for the export and runs after it. An export asked for while an edit or a
// save runs waits for it; a second export is refused while one runs, and so
// is any long operation of the document's, with the runner's message.
class ExportManager : public QObject
{
    Q_OBJECT
    // While an export of this exporter's runs (not while one waits its turn).
    Q_PROPERTY(bool exporting READ isExporting NOTIFY exportingChanged)

public:
    static constexpr int kMixRate = 48000;
    static constexpr int kMixChannels = 2;

    explicit ExportManager(QObject* parent = nullptr);
    ~ExportManager() override;

    // Cross references handed over at start-up; each may be missing.
    // Without a job runner of the program's, the exporter makes one of its
    // own when it first needs one.
    void setJobRunner(JobRunner* runner);
    JobRunner* jobRunner();
    void setTrackModel(TrackModel* model);
    // The engine is stopped for an export. The master chain is the one the
    // mix ends in; without one given, the engine's (none without either: the
    // mix then skips the master auto-duck and the master chain).
    void setAudioEngine(AudioEngine* engine);
    void setMasterChain(MasterChain* chain);
    void setChapterModel(ChapterModel* chapters);

    // One export to filePath, written over when it exists. Options: "format",
    // "sampleRate", "bitDepth", "normalizeLUFS" and "metadata", and
    // "ownFolder": true when filePath lies in a folder of the program's own
    // (the publish cache). Only a regular file is ever replaced; a link at a
    // destination the user chose is followed (the link stays and names the
    // new file), one in the program's own folder is replaced itself.
    Q_INVOKABLE bool exportWithOptions(const QString& filePath, const QVariantMap& opts);
    Q_INVOKABLE bool exportToWAV(const QString& filePath);
    Q_INVOKABLE QString lastError() const;
    Q_INVOKABLE bool isFfmpegAvailable() const;
    // While the runner runs an export of this exporter's.
    bool isExporting() const;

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
    void exportingChanged();

private slots:
    void noteExporting();

private:
    // The stages as streams. openMix plans the mixdown from what the GUI
    // thread owns (null with lastError set when there is nothing to mix);
    // the stream renders it when read.
    std::unique_ptr<ExportStream> openMix();
    MasterChain* masterChain() const;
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
    // The ffmpeg writer in two steps: what it takes from the GUI thread's
    // objects (the chapters, the destination, the arguments), then the run
    // itself, on any thread.
    struct FfmpegCall
    {
        QString program;
        QString destination;
        QString part;
        QStringList args;
        std::unique_ptr<QTemporaryFile> chapterFile;
        int stallMs = 60000;
        // Set when the writer cannot run; the export fails with it once the
        // stages before the writer have run.
        QString failure;
    };
    std::unique_ptr<FfmpegCall> prepareFfmpeg(const QString& path, const ExportStream& samples, const QString& format,
                                              const QVariantMap& metadata);
    bool runFfmpeg(FfmpegCall& call, ExportStream& samples);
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

    // Emits a progress value; on the GUI thread.
    void report(int percent);
    // From the worker, while the export's work runs: the value is the
    // runner's progress of the job too.
    void tellRunner(int percent);
    // From the worker: the value reaches exportProgress on the GUI thread,
    // in order, repeated or not.
    void postReport(int percent);
    // Called from the worker: the value reaches exportProgress on the GUI
    // thread, in order; repeated values are dropped.
    void postProgress(int percent);
    // Runs job as a document-wide job of the runner and waits for it; in
    // place when the caller is not on the GUI thread (the export's own job).
    // False, with lastError() set, when the runner refuses it.
    bool runOffGuiThread(const std::function<bool()>& job);
    QThreadPool* pool();
    bool failExport(const QString& filePath, const QString& message);
    static QString exportLabel();
    // The error texts. A stage's failure is the export's own error; a
    // refusal while an export runs is what lastError() gives until the next
    // failure or success, and never becomes the running export's error.
    // Guarded by m_errorMutex: stages set them on the worker.
    void setLastError(const QString& text);
    void setRefusal(const QString& text);
    QString ownError() const;
    void clearErrors();

    QPointer<JobRunner> m_jobRunner;
    std::unique_ptr<JobRunner> m_ownJobRunner;
    QPointer<TrackModel> m_trackModel;
    QPointer<AudioEngine> m_engine;
    QPointer<MasterChain> m_masterChain;
    QPointer<ChapterModel> m_chapters;
    mutable QMutex m_errorMutex;
    QString m_lastError;
    QString m_refusal;
    bool m_refusalIsLatest = false;
    // What a link at the destination means for the export under way; set
    // and read by the stage that writes.
    AtomicFileWriter::LinkMode m_destinationLinks = AtomicFileWriter::LinkMode::Follow;
    int m_stallTimeoutMs = 60000;
    std::atomic<int> m_lastPosted{-1};
    // The running export's context on the worker, null outside its work.
    std::atomic<JobContext*> m_context{nullptr};
    bool m_exportingAnnounced = false;
    bool m_writerReports = true;
    std::unique_ptr<QThreadPool> m_pool;
};
