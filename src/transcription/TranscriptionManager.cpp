/*
 * Manages speech model files through curl child processes, probes the graphics card on a thread,
 * and keeps and exports the transcripts of tracks. A download goes into a ".part" file, which
 * finishDownload checks and renames over the model. Transcripts live in m_store, keyed by track
 * index: the worker callbacks and the JSON loader fill it, while the queries, the exports and the
 * JSON writer read it. A result is accepted only while its entry is marked as transcribing, so
 * cancelling or clearing a track is enough to turn a late result away. Outcomes are reported by
 * signals.
 */
#include "TranscriptionManager.h"

#include "AtomicFileWriter.h"
#include "CurlOutput.h"
#include "TrackModel.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {
const char* const kActiveModelKey = "transcription/activeModel";
const char* const kLanguageKey = "transcription/language";
const int kStartWaitMs = 3000;

// One value for the whole process, created on first use. A change through setModelRepository
// affects addresses built afterwards, not a curl that is already running.
QString& repositoryBase()
{
    static QString base = QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp");
    return base;
}

int& curlStallSeconds()
{
    static int seconds = TranscriptionManager::kDefaultCurlStallSeconds;
    return seconds;
}

// Flushes a finished download to the disk before it replaces the old model,
// so a crash right after the rename cannot leave an empty model behind.
bool syncFile(const QString& path)
{
    // Opening read-only is enough for fsync and also works on a directory, which finishDownload
    // needs to flush the folder after the rename.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

TranscriptionManager::TranscriptionManager(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<TranscriptSegment>>();

    const QSettings settings;
    m_activeModel = settings.value(QLatin1String(kActiveModelKey), QStringLiteral("base")).toString();
    // A stored name becomes part of a file path: only catalogue names count.
    if (!isKnownModel(m_activeModel)) {
        qWarning().noquote() << "[Transcription] unknown stored model" << m_activeModel << "- using base";
        m_activeModel = QStringLiteral("base");
    }
    m_language = settings.value(QLatin1String(kLanguageKey), QStringLiteral("auto")).toString();

    m_modelsDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/whisper-models");
    QDir().mkpath(m_modelsDir);

    detectGpu();
}

TranscriptionManager::~TranscriptionManager()
{
    // A probe still waiting for a program ends it within a moment; waiting
    // for the thread here is what lets nothing of it outlive the manager.
    if (m_probeThread) {
        // The flag must be set before the wait. The other way round, the wait would last until the
        // probe ended by itself, up to two helper programs at three seconds each.
        m_stopProbe = true;
        m_probeThread->wait();
    }
}

// ---- Speech models

QList<ModelInfo> TranscriptionManager::availableModels()
{
    // The first text of a row is the key used in file names, addresses and the stored setting.
    // Changing one leaves a file such as ggml-base.bin unfound, and a setting that holds the old
    // key falls back to base at the next start.
    return {
        {QStringLiteral("tiny"), QStringLiteral("Tiny"), 75, QStringLiteral("Más rápido, menor calidad. Ideal para pruebas.")},
        {QStringLiteral("base"), QStringLiteral("Base"), 142, QStringLiteral("Buen balance velocidad/calidad para podcasts.")},
        {QStringLiteral("small"), QStringLiteral("Small"), 466, QStringLiteral("Mayor precisión. Recomendado con buena CPU/GPU.")},
        {QStringLiteral("medium"), QStringLiteral("Medium"), 1500, QStringLiteral("Alta precisión. Requiere bastante RAM (~5 GB).")},
        {QStringLiteral("large-v3-turbo"), QStringLiteral("Turbo"), 1600,
         QStringLiteral("Rápido y preciso. Variante optimizada de Large. (~6 GB RAM)")},
        {QStringLiteral("large-v3"), QStringLiteral("Large v3"), 3100, QStringLiteral("Máxima precisión. Requiere mucha RAM (~10 GB).")},
    };
}

// The comparison is exact and case-sensitive: "base" is known, "Base" is not. modelUrl and
// modelFilePath rely on it to keep other text, such as a name with slashes, out of addresses and
// paths.
bool TranscriptionManager::isKnownModel(const QString& name)
{
    const QList<ModelInfo> models = availableModels();
    return std::any_of(models.begin(), models.end(), [&](const ModelInfo& m) { return m.name == name; });
}

void TranscriptionManager::setModelRepository(const QString& baseUrl) { repositoryBase() = baseUrl; }

QString TranscriptionManager::modelRepository() { return repositoryBase(); }

// Zero and negative values become 1, so curl is given a positive number for both of its time
// limits.
void TranscriptionManager::setCurlStallSeconds(int seconds) { curlStallSeconds() = std::max(1, seconds); }

QStringList TranscriptionManager::curlTimeLimits()
{
    // No total time: a large model on a slow line may take an hour, and
    // only a transfer that has stopped moving is cut.
    const QString seconds = QString::number(curlStallSeconds());
    // curl gives up when the speed stays below one byte per second for the whole --speed-time.
    // With 60 seconds, a transfer that stops moving ends after about a minute, and so does an
    // attempt to connect that gets no answer.
    return {QStringLiteral("--connect-timeout"), seconds, QStringLiteral("--speed-limit"), QStringLiteral("1"),
            QStringLiteral("--speed-time"), seconds};
}

QString TranscriptionManager::modelUrl(const QString& name)
{
    if (!isKnownModel(name))
        return QString();
    return repositoryBase() + QStringLiteral("/resolve/main/ggml-") + name + QStringLiteral(".bin");
}

QString TranscriptionManager::modelFilePath(const QString& name) const
{
    // An empty path stands for an unknown name. deleteModel tests for it before it touches the
    // disk.
    if (!isKnownModel(name))
        return QString();
    return m_modelsDir + QStringLiteral("/ggml-") + name + QStringLiteral(".bin");
}

void TranscriptionManager::setActiveModel(const QString& name)
{
    if (name == m_activeModel)
        return;
    if (!isKnownModel(name)) {
        qWarning().noquote() << "[Transcription] not a catalogue model:" << name;
        return;
    }
    // The member and the setting change before the signal, so a slot that asks for the model
    // already gets the new one. The model need not be downloaded: isModelReady tells whether its
    // file is there.
    m_activeModel = name;
    QSettings().setValue(QLatin1String(kActiveModelKey), name);
    emit modelStatusChanged();
}

void TranscriptionManager::setLanguage(const QString& code)
{
    if (code == m_language)
        return;
    m_language = code;
    QSettings().setValue(QLatin1String(kLanguageKey), code);
    emit languageChanged();
}

// Asks the disk on each call, so there is no flag to keep in step with downloads and deletions. A
// download in progress does not count, because its file still ends in ".part".
bool TranscriptionManager::isModelReady() const { return QFile::exists(modelFilePath(m_activeModel)); }

// The rows are a snapshot in catalogue order. Downloads and deletions made later do not change a
// list already handed out; modelStatusChanged is the sign to ask again.
QVariantList TranscriptionManager::modelsList() const
{
    QVariantList list;
    for (const ModelInfo& m : availableModels()) {
        QVariantMap row;
        row.insert(QStringLiteral("name"), m.name);
        row.insert(QStringLiteral("displayName"), m.displayName);
        row.insert(QStringLiteral("sizeMB"), m.sizeMB);
        row.insert(QStringLiteral("description"), m.description);
        row.insert(QStringLiteral("downloaded"), QFile::exists(modelFilePath(m.name)));
        row.insert(QStringLiteral("active"), m.name == m_activeModel);
        list.append(row);
    }
    return list;
}

void TranscriptionManager::downloadModel(const QString& modelName)
{
    // One download at a time: the flag is set before curl starts and cleared by finishDownload or
    // by the failed start below. A second call gets an error and leaves the running transfer
    // alone.
    if (m_downloading) {
        emit downloadError(tr("Ya hay una descarga en curso."));
        return;
    }
    if (!isKnownModel(modelName)) {
        emit downloadError(tr("Modelo desconocido: %1").arg(modelName));
        return;
    }
    const QString url = modelUrl(modelName);
    const QString target = modelFilePath(modelName);
    const QString part = target + QStringLiteral(".part");
    QDir().mkpath(m_modelsDir);

    m_downloading = true;
    m_downloadProgress = 0;
    emit downloadStarted(modelName);
    emit modelStatusChanged();

    auto* process = new QProcess(this);
    process->setWorkingDirectory(m_modelsDir);
    connect(process, &QProcess::readyReadStandardError, this, [this, process] { readDownloadProgress(process); });
    // The name is copied into the lambda, since the caller's string may be gone by the time curl
    // ends.
    connect(process, &QProcess::finished, this, [this, process, modelName](int code, QProcess::ExitStatus status) {
        finishDownload(process, modelName, code, status == QProcess::NormalExit);
    });
    // --fail: an HTTP error answer must never become a model file. The
    // headers come back on standard output for the size check.
    process->start(QStringLiteral("curl"),
                   QStringList{QStringLiteral("-L"), QStringLiteral("--fail"), QStringLiteral("--progress-bar"),
                               QStringLiteral("-D"), QStringLiteral("-"), QStringLiteral("-o"), part}
                       + curlTimeLimits() + QStringList{url});
    // Blocks the caller for up to kStartWaitMs. On failure the process is disconnected first, so
    // that a late finished signal cannot run finishDownload and report the same download twice.
    if (!process->waitForStarted(kStartWaitMs)) {
        process->disconnect(this);
        process->deleteLater();
        m_downloading = false;
        emit downloadError(tr("No se pudo iniciar curl. Instálalo con:\n  sudo apt install curl"));
        emit modelStatusChanged();
    }
}

void TranscriptionManager::readDownloadProgress(QProcess* process)
{
    const QString chunk = QString::fromUtf8(process->readAllStandardError());
    // One chunk can hold several percentages. They are passed on in order and the last one stays
    // as the current progress; "12.5%" arrives here as 0.125.
    for (float p : CurlOutput::progressValues(chunk)) {
        m_downloadProgress = p;
        emit downloadProgressChanged(p);
    }
}

// Runs once curl has ended. The downloading flag is cleared before any signal goes out, so a slot
// that reacts to the result can start the next download. Each way out ends with
// modelStatusChanged.
void TranscriptionManager::finishDownload(QProcess* process, const QString& name, int exitCode, bool normalExit)
{
    // Deletion is deferred because this runs inside the process's own finished signal and its
    // output is still read below.
    process->deleteLater();
    m_downloading = false;
    m_downloadProgress = 0;
    const QString target = modelFilePath(name);
    const QString part = target + QStringLiteral(".part");

    // Both tests are needed: after a crash the exit code says nothing reliable. An HTTP error also
    // lands here, since --fail turns it into a non-zero code.
    if (exitCode != 0 || !normalExit) {
        QFile::remove(part);
        emit downloadError(tr("Error de descarga (código %1). Verifica tu conexión a internet.").arg(exitCode));
        emit modelStatusChanged();
        return;
    }

    // The old model stays until the new file is known to be whole.
    const qint64 got = QFileInfo(part).size();
    // -L makes curl dump the headers of every answer on the way, redirects included. Only the last
    // answer's length describes the file, and the comparison below is exact, so contentLength with
    // its 1024-byte threshold would not do here.
    const qint64 announced = CurlOutput::finalContentLength(process->readAllStandardOutput());
    // Without an announced length (-1) any non-empty file passes. With 1000 bytes announced, 990
    // received is an error.
    if (got <= 0 || (announced >= 0 && got != announced)) {
        qWarning().noquote() << "[Transcription] incomplete download of" << name << got << "of" << announced;
        QFile::remove(part);
        emit downloadError(tr("El archivo descargado está incompleto (%1 de %2 bytes).")
                               .arg(got)
                               .arg(std::max<qint64>(announced, 0)));
        emit modelStatusChanged();
        return;
    }

    // rename(2) replaces the old model in one step, so there is never a
    // moment without a whole model file.
    const bool synced = syncFile(part);
    // A failed flush skips the rename, which leaves the old model in place. The part file lies in
    // the same folder as its target because rename(2) cannot cross file systems.
    if (!synced || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning().noquote() << "[Transcription] could not move" << part << ":" << std::strerror(errno);
        emit downloadError(tr("Error al mover el archivo descargado."));
        emit modelStatusChanged();
        return;
    }
    // Flushes the folder entry, so that the new name also survives a power cut. The result is not
    // checked, since the model is already in place.
    syncFile(m_modelsDir);
    qDebug().noquote() << "[Transcription] Modelo descargado:" << name;
    emit downloadFinished(name);
    emit modelStatusChanged();
}

void TranscriptionManager::deleteModel(const QString& modelName)
{
    const QString path = modelFilePath(modelName);
    // An unknown name or a missing file ends here without a signal. The active model setting is
    // not touched below, so deleting the active model only makes isModelReady false.
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile::remove(path);
    qDebug().noquote() << "[Transcription] Modelo eliminado:" << modelName;
    emit modelStatusChanged();
}

// Sends one header request per downloaded model, all running side by side, and compares the
// announced sizes with those on disk. finishHeaderRequest collects the answers, and
// reportCheckIfDone turns them into a single result signal.
void TranscriptionManager::checkModelUpdates()
{
    if (m_downloading) {
        emit modelCheckResult(tr("Hay una descarga en curso. Espera a que termine."), false);
        return;
    }
    QList<QPair<QString, qint64>> local;
    for (const ModelInfo& m : availableModels()) {
        const QFileInfo fi(modelFilePath(m.name));
        if (fi.exists())
            local.append({m.name, fi.size()});
    }
    if (local.isEmpty()) {
        emit modelCheckResult(tr("No hay modelos descargados para verificar."), false);
        return;
    }

    // The tracker holds the counters of this one check as dynamic properties and owns its
    // processes, so deleting it removes them too. With three local models _total is 3 and the
    // result goes out when _done reaches 3.
    auto* tracker = new QObject(this);
    tracker->setProperty("_total", int(local.size()));
    tracker->setProperty("_done", 0);
    tracker->setProperty("_outdated", QStringList());
    int started = 0;
    for (const auto& [name, size] : local) {
        auto* process = new QProcess(tracker);
        // Name and size are copied into the lambda, because the local list is gone when the
        // answers arrive.
        connect(process, &QProcess::finished, this,
                [this, process, tracker, name = name, size = size] { finishHeaderRequest(process, tracker, name, size); });
        // --fail: the headers of an error page say nothing about the model.
        process->start(QStringLiteral("curl"),
                       QStringList{QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("-I"), QStringLiteral("-L")}
                           + curlTimeLimits() + QStringList{modelUrl(name)});
        if (!process->waitForStarted(kStartWaitMs)) {
            process->disconnect(this);
            process->deleteLater();
            // A curl that did not start counts as done at once, or the total would never be
            // reached. With two models and one failed start, the other answer brings _done from 1
            // to 2.
            tracker->setProperty("_done", tracker->property("_done").toInt() + 1);
        } else {
            ++started;
        }
    }
    // The window waits for exactly one answer per check: with no request
    // running, none would ever come.
    if (started == 0) {
        emit modelCheckResult(tr("No se pudo iniciar curl. Instálalo con:\n  sudo apt install curl"), false);
        tracker->deleteLater();
    }
}

// A failed request adds nothing to the outdated list but still counts as done, since the check
// could not finish otherwise.
void TranscriptionManager::finishHeaderRequest(QProcess* process, QObject* tracker, const QString& name, qint64 localSize)
{
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
        const qint64 remote = CurlOutput::contentLength(process->readAllStandardOutput());
        if (CurlOutput::sizeDiffers(localSize, remote)) {
            // property() returns a copy, so the longer list has to be written back.
            QStringList outdated = tracker->property("_outdated").toStringList();
            outdated.append(name);
            tracker->setProperty("_outdated", outdated);
            qDebug().noquote() << "[Transcription] Modelo" << name << "local:" << localSize << "remoto:" << remote;
        }
    }
    tracker->setProperty("_done", tracker->property("_done").toInt() + 1);
    reportCheckIfDone(tracker);
}

void TranscriptionManager::reportCheckIfDone(QObject* tracker)
{
    // Each answer calls this, and only the one that completes the count gets past here.
    if (tracker->property("_done").toInt() < tracker->property("_total").toInt())
        return;
    const QStringList outdated = tracker->property("_outdated").toStringList();
    if (!outdated.isEmpty())
        emit modelCheckResult(tr("Modelos con posible actualización: %1.\nElimínalos y descárgalos de nuevo.")
                                  .arg(outdated.join(QStringLiteral(", "))),
                              true);
    else
        emit modelCheckResult(tr("Todos los modelos están actualizados."), false);
    emit modelStatusChanged();
    // Deferred because the call comes from the finished signal of a process that the tracker owns.
    tracker->deleteLater();
}

// ---- Graphics card

void TranscriptionManager::detectGpu()
{
    // A second call during a probe does nothing. Replacing the thread object then would destroy a
    // QThread that is still running, which Qt does not allow.
    if (m_probeThread && m_probeThread->isRunning())
        return;
    // Off the GUI thread: a hanging helper program must not hold up start-up.
    // The result comes back as an event of this object, which its
    // destruction discards.
    m_stopProbe = false;
    m_probeThread.reset(QThread::create([this] {
        // The thread reads m_stopProbe through this pointer, so the manager has to outlive it; the
        // destructor's wait sees to that.
        const GpuInfo info = GpuProbe::detect(QStringLiteral("/sys/class/drm"), 3000, &m_stopProbe);
        QMetaObject::invokeMethod(
            this,
            [this, info] {
                // Queued to the manager's own thread, so m_gpu is written there and needs no lock.
                // Both members are set before gpuDetected, so its slots read the finished result.
                m_gpu = info;
                m_gpuProbeDone = true;
                qDebug().noquote() << "[Transcription] GPU detectada:" << m_gpu.name << "| Backend:" << m_gpu.backend;
                emit gpuDetected();
            },
            Qt::QueuedConnection);
    }));
    m_probeThread->start();
}

// ---- Requests

void TranscriptionManager::transcribeTrack(int trackIndex)
{
    // Answers with the error signal alone. m_store is not touched, so the track gets no entry and
    // does not appear as transcribing.
    emit transcriptionError(trackIndex, tr("Morv se compiló sin soporte de transcripción.\nRecompila con -DHAVE_WHISPER=ON y whisper.cpp instalado."));
}

void TranscriptionManager::cancelTranscription(int trackIndex)
{
    const auto it = m_store.find(trackIndex);
    if (it == m_store.end())
        return;
    // Clearing this flag is what makes onWorkerFinished discard a result that still arrives.
    // Segments from an earlier run stay in the entry.
    it->transcribing = false;
    it->progress = 0;
    emit transcriptionStateChanged(trackIndex);
}

void TranscriptionManager::onWorkerFinished(int trackIndex, QList<TranscriptSegment> segments)
{
    const auto it = m_store.find(trackIndex);
    // The entry is missing after a clear and unmarked after a cancel or a project load. In each
    // case the late result must not overwrite what the store holds now.
    if (it == m_store.end() || !it->transcribing) {
        qDebug().noquote() << "[Transcription] Resultado descartado (cancelado) para pista" << trackIndex;
        return;
    }
    it->segments = std::move(segments);
    it->transcribing = false;
    it->progress = 1.0f;
    emit transcriptionStateChanged(trackIndex);
    emit transcriptionFinished(trackIndex);
}

void TranscriptionManager::onWorkerFailed(int trackIndex, QString error)
{
    // Unlike the other two callbacks, this one creates a missing entry. Such an entry has no
    // segments, so hasTranscription stays false for it; segments from an earlier run are kept.
    TrackTranscription& t = m_store[trackIndex];
    t.transcribing = false;
    t.progress = 0;
    emit transcriptionStateChanged(trackIndex);
    emit transcriptionError(trackIndex, error);
}

void TranscriptionManager::onWorkerProgress(int trackIndex, float progress)
{
    // Looks the entry up without creating it, so that a progress report arriving after a clear
    // does not bring the track back.
    const auto it = m_store.find(trackIndex);
    if (it == m_store.end())
        return;
    it->progress = progress;
    emit transcriptionProgressChanged(trackIndex, progress);
}

QList<float> TranscriptionManager::extractAndResample(int trackIndex) const
{
    if (!m_trackModel || trackIndex < 0 || trackIndex >= m_trackModel->count())
        return {};
    int frames = 0, channels = 0, rate = 0;
    // The returned list shares the mix cache's data and keeps it alive while
    // recorded blocks replace the cache.
    const QList<float> mix = m_trackModel->trackSamplesData(trackIndex, &frames, &channels, &rate);
    // The product is taken in 64 bits: 1.2 billion stereo frames make 2.4 billion samples, more
    // than an int holds. The check keeps the reads in monoResampled16k inside the list.
    if (mix.isEmpty() || frames <= 0 || channels <= 0 || rate <= 0 || qint64(frames) * channels > mix.size())
        return {};
    const QList<float> out = monoResampled16k(mix.constData(), frames, channels, rate);
    // The peak is only logged; the samples are returned unscaled.
    float maxAbs = 0;
    for (float v : out)
        maxAbs = std::max(maxAbs, std::fabs(v));
    qDebug().noquote() << "[Transcription] Audio extraído. Max abs val:" << maxAbs;
    return out;
}

// Averages the channels into one and then resamples to 16 kHz by linear interpolation. Invalid
// arguments give an empty list, and so does input too short for one output sample, such as two
// frames at 48 kHz.
QList<float> TranscriptionManager::monoResampled16k(const float* interleaved, int frames, int channels, int sampleRate)
{
    if (!interleaved || frames <= 0 || channels <= 0 || sampleRate <= 0)
        return {};
    QList<float> mono(frames);
    for (int i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[qint64(i) * channels + c];
        // The mean keeps the result within the range of the inputs: 1.0 and 0.5 give 0.75, where a
        // plain sum would give 1.5.
        mono[i] = sum / float(channels);
    }
    const double ratio = 16000.0 / sampleRate;
    // Rounding down keeps each read position below the frame count. Four frames at 8 kHz have
    // ratio 2 and give eight samples.
    const qint64 n = qint64(frames * ratio);
    QList<float> out(n);
    for (qint64 i = 0; i < n; ++i) {
        const double p = double(i) / ratio;
        const qint64 j = qint64(p);
        // At the end there is no next frame, so the last one is used twice. In the 8 kHz example i
        // = 3 reads position 1.5, halfway between frames 1 and 2, while i = 7 reads 3.5 and takes
        // frame 3 for both sides.
        const qint64 k = std::min<qint64>(j + 1, frames - 1);
        const double f = p - double(j);
        out[i] = float(double(mono[k]) * f + double(mono[j]) * (1.0 - f));
    }
    return out;
}

bool TranscriptionManager::isTranscribing(int trackIndex) const
{
    // constFind adds no entry for an unknown track, so asking does not change what sortedTracks
    // lists.
    const auto it = m_store.constFind(trackIndex);
    return it != m_store.constEnd() && it->transcribing;
}

float TranscriptionManager::transcriptionProgress(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    return it == m_store.constEnd() ? 0.0f : it->progress;
}

bool TranscriptionManager::hasTranscription(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    // An entry alone is not enough: a failed first run leaves one without segments.
    return it != m_store.constEnd() && !it->segments.isEmpty();
}

QList<TranscriptSegment> TranscriptionManager::segments(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    // The returned list is implicitly shared: cheap to hand out, and later changes to the store do
    // not reach it.
    return it == m_store.constEnd() ? QList<TranscriptSegment>() : it->segments;
}

QVariantList TranscriptionManager::transcriptionSegments(int trackIndex) const
{
    QVariantList list;
    // Rows keep the stored order and use the same three keys as transcriptionsToJson.
    for (const TranscriptSegment& s : segments(trackIndex)) {
        QVariantMap m;
        m.insert(QStringLiteral("startSec"), s.startSec);
        m.insert(QStringLiteral("endSec"), s.endSec);
        m.insert(QStringLiteral("text"), s.text);
        list.append(m);
    }
    return list;
}

void TranscriptionManager::clearTranscription(int trackIndex)
{
    // Removing the entry also turns away the result of a worker still running for this track. The
    // signal goes out even if there was nothing to remove.
    m_store.remove(trackIndex);
    emit transcriptionStateChanged(trackIndex);
}

QString TranscriptionManager::textAtTime(int trackIndex, double timeSec) const
{
    const auto it = m_store.constFind(trackIndex);
    if (it == m_store.constEnd())
        return QString();
    for (const TranscriptSegment& s : it->segments) {
        // The end is exclusive, so touching spans do not compete: with [0, 2) and [2, 5), time 2
        // gives the second text. A time in a gap gives an empty string.
        if (s.startSec <= timeSec && timeSec < s.endSec)
            return s.text;
    }
    return QString();
}

QString TranscriptionManager::formatSrtTime(double sec)
{
    // Truncation, not rounding, of the double product: 1.005 s is 1004.999… ms.
    // 64 bits keep long times exact instead of overflowing; a negative or
    // non-finite time from a hand-edited project is written as zero.
    const double product = sec * 1000.0;
    qint64 ms = 0;
    // NaN fails this comparison and stays zero. Anything from 1e15 up, infinity included, is cut
    // to 1e15, because converting a double outside the range of qint64 is undefined.
    if (product > 0)
        ms = product < 1e15 ? qint64(product) : qint64(1e15);
    const QChar zero(u'0');
    // 3725.5 s is 3725500 ms and gives "01:02:05,500". The widths are minimums, so 100 hours or
    // more simply take more digits.
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, zero)
        .arg((ms % 3600000) / 60000, 2, 10, zero)
        .arg((ms % 60000) / 1000, 2, 10, zero)
        .arg(ms % 1000, 3, 10, zero);
}

QByteArray TranscriptionManager::srtBytes(const QList<TranscriptSegment>& segments)
{
    QString out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TranscriptSegment& s = segments.at(i);
        // One block per segment: a number counted from 1, the time line, the text and a blank line
        // that ends the block. Blocks follow the stored order, not the start times.
        out += QString::number(i + 1) + u'\n' + formatSrtTime(s.startSec) + QStringLiteral(" --> ")
            + formatSrtTime(s.endSec) + u'\n' + s.text + QStringLiteral("\n\n");
    }
    return out.toUtf8();
}

QByteArray TranscriptionManager::plainTextBytes(const QList<TranscriptSegment>& segments)
{
    QString out;
    // Each text is followed by a space, the last one too: "hola" and "mundo" give "hola mundo ",
    // then the newline.
    for (const TranscriptSegment& s : segments)
        out += s.text + u' ';
    out += u'\n';
    return out.toUtf8();
}

namespace {

// The exports go where the user chose: a link there stays and names the new file.
constexpr AtomicFileWriter::LinkMode kUserDestination = AtomicFileWriter::LinkMode::Follow;

} // namespace

bool TranscriptionManager::exportSRT(int trackIndex, const QString& filePath) const
{
    // A track without segments returns before the destination is touched, so a file already there
    // is kept. The reason for a failed write goes to the log; the caller learns only that it
    // failed.
    if (!hasTranscription(trackIndex))
        return false;
    QString error;
    if (!AtomicFileWriter::writeAll(filePath, srtBytes(segments(trackIndex)), &error, kUserDestination)) {
        qWarning().noquote() << "[Transcription] SRT export failed:" << error;
        return false;
    }
    return true;
}

bool TranscriptionManager::exportText(int trackIndex, const QString& filePath) const
{
    // The same rule as in exportSRT: nothing to export means no write at all.
    if (!hasTranscription(trackIndex))
        return false;
    QString error;
    if (!AtomicFileWriter::writeAll(filePath, plainTextBytes(segments(trackIndex)), &error, kUserDestination)) {
        qWarning().noquote() << "[Transcription] text export failed:" << error;
        return false;
    }
    return true;
}

void TranscriptionManager::copyToClipboard(const QString& text) const
{
    // Logs the length only, not the text itself.
    qDebug().noquote() << QStringLiteral("[Transcription] Copiando al portapapeles (%1 chars)").arg(text.size());
    // Without a GUI application there is no platform clipboard to reach.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning("[Transcription] no clipboard without a GUI application");
        return;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QList<int> TranscriptionManager::sortedTracks() const
{
    // Any order would do; ascending track order keeps saved projects stable.
    QList<int> keys = m_store.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QJsonArray TranscriptionManager::transcriptionsToJson() const
{
    QJsonArray arr;
    for (int track : sortedTracks()) {
        // No end check is needed: the key was just taken from the store, and nothing in this loop
        // removes entries.
        const TrackTranscription& t = *m_store.constFind(track);
        // Running or failed tracks without segments are not saved. Progress and the transcribing
        // flag are not written either; the loader sets its own values.
        if (t.segments.isEmpty())
            continue;
        QJsonArray segs;
        for (const TranscriptSegment& s : t.segments) {
            QJsonObject o;
            o.insert(QStringLiteral("startSec"), s.startSec);
            o.insert(QStringLiteral("endSec"), s.endSec);
            o.insert(QStringLiteral("text"), s.text);
            segs.append(o);
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("trackIndex"), track);
        entry.insert(QStringLiteral("segments"), segs);
        arr.append(entry);
    }
    return arr;
}

// A track index is a non-negative whole number that fits an int; anything
// else (a fraction, a string, a huge number) skips the element.
static bool readTrackIndex(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The negated comparison also rejects NaN, and the upper bound must hold before the cast to
    // int. 3.0 is accepted as 3; 2.5 and -1 are not.
    if (!(d >= 0) || d > double(std::numeric_limits<int>::max()) || d != std::floor(d))
        return false;
    *out = int(d);
    return true;
}

void TranscriptionManager::transcriptionsFromJson(const QJsonArray& arr)
{
    // Loading replaces the whole store. Loaded entries are not marked as transcribing, so a worker
    // started before the load has its result discarded.
    m_store.clear();
    for (const QJsonValue& element : arr) {
        const QJsonObject o = element.toObject();
        int track = -1;
        if (!readTrackIndex(o.value(QStringLiteral("trackIndex")), &track))
            continue;
        TrackTranscription t;
        t.progress = 1.0f;
        const QJsonArray segs = o.value(QStringLiteral("segments")).toArray();
        t.segments.reserve(segs.size());
        for (const QJsonValue& sv : segs) {
            const QJsonObject so = sv.toObject();
            TranscriptSegment s;
            // A missing or non-numeric time becomes 0 and a missing text an empty string. The
            // segment is kept either way, so one damaged field does not cost the rest of the
            // track.
            s.startSec = so.value(QStringLiteral("startSec")).toDouble(0);
            s.endSec = so.value(QStringLiteral("endSec")).toDouble(0);
            s.text = so.value(QStringLiteral("text")).toString();
            t.segments.append(std::move(s));
        }
        // When two elements name the same track, the later one replaces the earlier.
        m_store.insert(track, std::move(t));
    }
    // Signals go out only after the store is complete, so a slot can ask about any loaded track.
    // The loop runs over its own list of indices, not over the store.
    for (int track : sortedTracks())
        emit transcriptionFinished(track);
}

void TranscriptionManager::clearAll()
{
    // The indices are copied first because they are needed after the store is emptied. By the
    // first signal all tracks are gone, so a slot that asks about another track finds nothing
    // there either.
    const QList<int> removed = sortedTracks();
    m_store.clear();
    for (int track : removed)
        emit transcriptionStateChanged(track);
}
