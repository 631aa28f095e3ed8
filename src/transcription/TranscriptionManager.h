#pragma once

#include "GpuProbe.h"
#include "ModelInfo.h"
#include "TranscriptSegment.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <memory>

class QProcess;
class QThread;
class TrackModel;

// Keeps one transcript per track, keyed by the track's current position, and
// turns it into its project form, SubRip subtitles, plain text or clipboard
// text. Entries are never re-keyed when tracks move: only clearTranscription,
// clearAll and transcriptionsFromJson remove them.
//
// It also looks after the speech models (a fixed catalogue, their files,
// downloads and size checks through `curl`), names the graphics card, and
// takes transcription requests, which this build answers as unavailable.
// GUI thread only; no lock. Only the graphics-card probe runs elsewhere, on
// a thread of the manager's own that ends (with the probe's programs and
// their pipes) before the manager does.
class TranscriptionManager : public QObject
{
    Q_OBJECT
    // Speech recognition is not part of this build.
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString activeModel READ activeModel WRITE setActiveModel NOTIFY modelStatusChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool modelReady READ isModelReady NOTIFY modelStatusChanged)
    Q_PROPERTY(QString modelsDir READ modelsDir CONSTANT)
    Q_PROPERTY(QVariantList modelsList READ modelsList NOTIFY modelStatusChanged)
    // Filled by the probe once it has run; until then "No detectada" / "CPU".
    Q_PROPERTY(QString gpuName READ gpuName NOTIFY gpuDetected)
    Q_PROPERTY(QString gpuBackend READ gpuBackend NOTIFY gpuDetected)
    Q_PROPERTY(bool hasGpu READ hasGpu NOTIFY gpuDetected)

public:
    explicit TranscriptionManager(QObject* parent = nullptr);
    ~TranscriptionManager() override;

    // Non-owning; the application keeps the model alive longer than this object.
    void setTrackModel(TrackModel* model) { m_trackModel = model; }
    TrackModel* trackModel() const { return m_trackModel; }

    bool available() const { return false; }
    bool isAvailable() const { return available(); }

    // ---- Speech models.
    static QList<ModelInfo> availableModels();
    static bool isKnownModel(const QString& name);
    // The public repository's address of a model file; empty for a name
    // outside the catalogue.
    static QString modelUrl(const QString& name);
    // Where downloads come from; tests point it at a local server.
    static void setModelRepository(const QString& baseUrl);
    static QString modelRepository();
    // The limits every `curl` run gets: a connection must be made within the
    // stall time, and a transfer that moves less than a byte a second for
    // that long ends. 30 s; tests shorten it.
    static void setCurlStallSeconds(int seconds);
    static QStringList curlTimeLimits();
    static constexpr int kDefaultCurlStallSeconds = 30;

    QString activeModel() const { return m_activeModel; }
    // Names outside the catalogue are refused: a name becomes a file path.
    void setActiveModel(const QString& name);
    QString language() const { return m_language; }
    void setLanguage(const QString& code);
    bool isModelReady() const;
    QString modelsDir() const { return m_modelsDir; }
    QVariantList modelsList() const;
    // Empty for a name outside the catalogue.
    Q_INVOKABLE QString modelFilePath(const QString& name) const;

    Q_INVOKABLE void downloadModel(const QString& modelName);
    Q_INVOKABLE bool isDownloading() const { return m_downloading; }
    Q_INVOKABLE float downloadProgress() const { return m_downloadProgress; }
    Q_INVOKABLE void deleteModel(const QString& modelName);
    Q_INVOKABLE void checkModelUpdates();

    // ---- Graphics card.
    QString gpuName() const { return m_gpu.name; }
    QString gpuBackend() const { return m_gpu.backend; }
    bool hasGpu() const { return m_gpu.hasGpu(); }
    // Starts the probe on a worker thread; gpuDetected follows on this one.
    // A probe already running is left to finish.
    void detectGpu();
    bool gpuProbeDone() const { return m_gpuProbeDone; }

    // ---- Requests.
    Q_INVOKABLE void transcribeTrack(int trackIndex);
    Q_INVOKABLE void cancelTranscription(int trackIndex);
    // The track's rendered mix as 16 kHz mono, linearly interpolated.
    QList<float> extractAndResample(int trackIndex) const;
    static QList<float> monoResampled16k(const float* interleaved, int frames, int channels, int sampleRate);

    // A track without an entry reads as an empty, idle transcript; no query creates one.
    Q_INVOKABLE bool isTranscribing(int trackIndex) const;
    Q_INVOKABLE float transcriptionProgress(int trackIndex) const;
    Q_INVOKABLE bool hasTranscription(int trackIndex) const;
    Q_INVOKABLE QVariantList transcriptionSegments(int trackIndex) const;
    QList<TranscriptSegment> segments(int trackIndex) const;
    Q_INVOKABLE void clearTranscription(int trackIndex);
    Q_INVOKABLE QString textAtTime(int trackIndex, double timeSec) const;

    // False without segments for the track or when the file could not be
    // written completely; the previous file then stays as it was.
    Q_INVOKABLE bool exportSRT(int trackIndex, const QString& filePath) const;
    Q_INVOKABLE bool exportText(int trackIndex, const QString& filePath) const;
    Q_INVOKABLE void copyToClipboard(const QString& text) const;

    Q_INVOKABLE QJsonArray transcriptionsToJson() const;
    // Replaces the whole store; malformed elements are skipped or read with
    // defaults, so reading never fails.
    Q_INVOKABLE void transcriptionsFromJson(const QJsonArray& arr);
    // Empties the store for a new project.
    void clearAll();

    // "HH:MM:SS,mmm" with truncated milliseconds; hours do not wrap.
    static QString formatSrtTime(double sec);
    static QByteArray srtBytes(const QList<TranscriptSegment>& segments);
    static QByteArray plainTextBytes(const QList<TranscriptSegment>& segments);

signals:
    void transcriptionStateChanged(int trackIndex);
    void transcriptionFinished(int trackIndex);
    void transcriptionError(int trackIndex, const QString& message);
    void transcriptionProgressChanged(int trackIndex, float progress);

    void modelStatusChanged();
    void languageChanged();
    void downloadStarted(const QString& modelName);
    void downloadProgressChanged(float progress);
    void downloadFinished(const QString& modelName);
    void downloadError(const QString& message);
    void modelCheckResult(const QString& message, bool hasUpdates);
    void gpuDetected();

private slots:
    void onWorkerFinished(int trackIndex, QList<TranscriptSegment> segments);
    void onWorkerFailed(int trackIndex, QString error);
    void onWorkerProgress(int trackIndex, float progress);

private:
    QList<int> sortedTracks() const;
    void readDownloadProgress(QProcess* process);
    void finishDownload(QProcess* process, const QString& name, int exitCode, bool normalExit);
    void finishHeaderRequest(QProcess* process, QObject* tracker, const QString& name, qint64 localSize);
    void reportCheckIfDone(QObject* tracker);

    TrackModel* m_trackModel = nullptr;
    QHash<int, TrackTranscription> m_store;

    QString m_activeModel;
    QString m_language;
    QString m_modelsDir;
    bool m_downloading = false;
    float m_downloadProgress = 0;

    GpuInfo m_gpu;
    bool m_gpuProbeDone = false;
    std::unique_ptr<QThread> m_probeThread;
    std::atomic<bool> m_stopProbe{false};
};
