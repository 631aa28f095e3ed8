#include "ProjectIO.h"

#include "AtomicFileWriter.h"
#include "ChapterModel.h"
#include "FloatWavFile.h"
#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectArchive.h"
#include "ProjectIOPrepared.h"
#include "RegularFile.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

ProjectIO::ProjectIO(QObject* parent)
    : QObject(parent)
    , m_metadata(defaultMetadata())
{
    m_recoveryTimer = new QTimer(this);
    m_recoveryTimer->setSingleShot(true);
    m_recoveryTimer->setInterval(2000);
    connect(m_recoveryTimer, &QTimer::timeout, this, &ProjectIO::saveRecoveryBackup);
    removeDiscardedRecovery();
}

ProjectIO::~ProjectIO()
{
    m_recoveryTimer->stop();
    // A runner of its own stops (its backup's work ends) before the members go.
    m_ownJobRunner.reset();
    // The copies of documents put away go before the program does: one left
    // behind would hold the disk until the next start.
    MmapAudioBuffer::waitForRemovals(-1);
}

QVariantMap ProjectIO::defaultMetadata()
{
    return {
        {QStringLiteral("title"), QString()},       {QStringLiteral("podcaster"), QString()},
        {QStringLiteral("podcast"), QString()},     {QStringLiteral("description"), QString()},
        {QStringLiteral("episode"), 0},             {QStringLiteral("season"), 0},
        {QStringLiteral("coverPath"), QString()},
    };
}

void ProjectIO::setJobRunner(JobRunner* runner)
{
    if (m_jobRunner)
        disconnect(m_jobRunner, nullptr, this, nullptr);
    m_jobRunner = runner;
    if (runner)
        connect(runner, &JobRunner::busyChanged, this, &ProjectIO::noteOpening);
}

JobRunner* ProjectIO::jobRunner()
{
    if (!m_jobRunner) {
        m_ownJobRunner = std::make_unique<JobRunner>();
        setJobRunner(m_ownJobRunner.get());
    }
    return m_jobRunner.data();
}

QString ProjectIO::openLabel()
{
    return tr("Abriendo proyecto…");
}

QString ProjectIO::saveLabel()
{
    return tr("Guardando proyecto…");
}

QString ProjectIO::backupLabel()
{
    return tr("Guardando copia de seguridad…");
}

bool ProjectIO::isOpening() const
{
    return m_jobRunner && m_jobRunner->busy() && m_jobRunner->label() == openLabel();
}

void ProjectIO::noteOpening()
{
    const bool opening = isOpening();
    if (opening == m_openingAnnounced)
        return;
    m_openingAnnounced = opening;
    emit openingChanged();
}

bool ProjectIO::runJob(JobKind kind, const QString& label, std::function<void()> begin,
                       std::function<void(JobContext&)> work, std::function<void()> finish,
                       std::shared_ptr<std::atomic<bool>> giveWay)
{
    JobRunner* runner = jobRunner();
    JobRunner::Job job;
    job.label = label;
    job.documentWide = true;
    // The backup copies what it took by reference: the user's edits go on
    // meanwhile, and a source edited during it stays due for the next one.
    job.blocksEdits = kind != JobKind::Backup;
    job.silent = kind == JobKind::Backup;
    job.mayWait = kind == JobKind::Save;
    job.replacesDocument = kind == JobKind::Replace;
    job.giveWay = std::move(giveWay);
    job.begin = std::move(begin);
    job.work = std::move(work);
    job.finish = std::move(finish);
    QString why;
    if (runner->start(std::move(job), &why))
        return true;
    // The backup's caller tries again later: what it met is nobody's
    // failure, and a good open or save after it must not read as one.
    if (kind == JobKind::Backup)
        return false;
    if (runner->has(openLabel()))
        setLastError(tr("Ya se está abriendo un proyecto"));
    else if (runner->has(saveLabel()))
        setLastError(tr("Ya se está guardando el proyecto"));
    else
        setLastError(why);
    return false;
}

void ProjectIO::setTrackModel(TrackModel* model)
{
    m_trackModel = model;
}

void ProjectIO::setTranscriptionManager(TranscriptionManager* manager)
{
    m_transcriptionManager = manager;
}

void ProjectIO::setChapterModel(ChapterModel* model)
{
    m_chapterModel = model;
}

TrackModel* ProjectIO::trackModel() const
{
    return m_trackModel.data();
}

TranscriptionManager* ProjectIO::transcriptionManager() const
{
    return m_transcriptionManager.data();
}

ChapterModel* ProjectIO::chapterModel() const
{
    return m_chapterModel.data();
}

void ProjectIO::connectDirtyTracking(ProjectIO* io, TrackModel* tracks, ChapterModel* chapters,
                                     TranscriptionManager* transcripts)
{
    if (!io)
        return;
    if (tracks) {
        connect(tracks, &TrackModel::countChanged, io, &ProjectIO::markDirty);
        connect(tracks, &TrackModel::clipsChanged, io, &ProjectIO::markDirty);
        connect(tracks, &QAbstractItemModel::dataChanged, io, &ProjectIO::markDirty);
        connect(tracks, &TrackModel::trackDeviceChanged, io, &ProjectIO::markDirty);
        connect(tracks, &TrackModel::clipGainChanged, io, &ProjectIO::markDirty);
    }
    if (chapters) {
        connect(chapters, &ChapterModel::countChanged, io, &ProjectIO::markDirty);
        // The end time of the last chapter follows the episode duration; that
        // write is derived from the audio, not an edit of the chapters.
        connect(chapters, &QAbstractItemModel::dataChanged, io, [io, chapters] {
            if (!chapters->isWritingEpisodeDuration())
                io->markDirty();
        });
    }
    if (transcripts) {
        connect(transcripts, &TranscriptionManager::transcriptionFinished, io, &ProjectIO::markDirty);
        connect(transcripts, &TranscriptionManager::transcriptionStateChanged, io, &ProjectIO::markDirty);
    }
}

QString ProjectIO::currentDisplayName() const
{
    if (m_currentPath.isEmpty())
        return tr("(sin guardar)");
    const QFileInfo file(m_currentPath);
    const QDir episode = file.absoluteDir();
    QDir podcast = episode;
    if (podcast.cdUp() && QFileInfo::exists(podcast.filePath(QStringLiteral("podcast.json"))))
        return podcast.dirName() + QStringLiteral(" / ") + episode.dirName();
    return file.fileName().section(QLatin1Char('.'), 0, 0);
}

void ProjectIO::setMetadata(const QVariantMap& metadata)
{
    if (metadata == m_metadata)
        return;
    m_metadata = metadata;
    emit metadataChanged();
    setDirty(true);
}

void ProjectIO::setDirty(bool dirty)
{
    // A save under way knows by the count whether a change came after what
    // it writes.
    if (dirty)
        ++m_changes;
    if (dirty && !m_loading && m_recoveryTimer && !m_recoveryTimer->isActive()) {
        qDebug() << "[ProjectIO] starting recovery timer (was not active)";
        m_recoveryTimer->start();
    }
    if (dirty != m_dirty) {
        m_dirty = dirty;
        emit dirtyChanged();
    }
}

void ProjectIO::setCurrentPath(const QString& path)
{
    if (path == m_currentPath)
        return;
    m_currentPath = path;
    emit currentPathChanged();
}

void ProjectIO::markDirty()
{
    if (!m_loading)
        setDirty(true);
}

void ProjectIO::onModelMutated()
{
    markDirty();
}

void ProjectIO::setLastError(const QString& text)
{
    m_lastError = text;
}

bool ProjectIO::refuseWhileRecording()
{
    if (m_trackModel && m_trackModel->isAnyTrackRecording()) {
        setLastError(tr("No se puede abrir ni crear un proyecto mientras se graba"));
        return true;
    }
    return false;
}

std::unique_ptr<QTemporaryDir> ProjectIO::makeExtractionFolder()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/rezivarivo-project-XXXXXX"));
    if (!dir->isValid()) {
        setLastError(tr("No pude crear directorio temporal"));
        return nullptr;
    }
    // A crash leaves the copy of every source behind, as large as the
    // project: marked as this process's, the next start removes it.
    if (!MmapAudioBuffer::claimFolder(dir->path()))
        qWarning() << "[ProjectIO] could not mark the extraction folder as this process's:" << dir->path();
    return dir;
}

void ProjectIO::adoptExtractionFolder(std::unique_ptr<QTemporaryDir> folder)
{
    dropExtractionFolder();
    m_extractDir = std::move(folder);
}

namespace {

// An extraction folder holds sources as large as the episode: it goes on the
// removal thread, not in this one's next seconds of frames.
void putAwayFolder(std::unique_ptr<QTemporaryDir>& folder)
{
    if (!folder)
        return;
    folder->setAutoRemove(false);
    MmapAudioBuffer::removeFolderInBackground(folder->path());
    folder.reset();
}

} // namespace

void ProjectIO::dropExtractionFolder()
{
    // The document that used it has just been replaced.
    putAwayFolder(m_extractDir);
}

QString ProjectIO::extractionPath() const
{
    return m_extractDir ? m_extractDir->path() : QString();
}

bool ProjectIO::newProject()
{
    if (refuseWhileRecording())
        return false;
    // Nothing to do away from this thread; as a job, it waits for whatever
    // the runner runs to end, as an open does.
    bool done = false;
    if (!runJob(JobKind::Replace, tr("Nuevo proyecto"), {}, [](JobContext&) {},
                [this, &done] { done = resetToNewProject(); }))
        return false;
    jobRunner()->waitForIdle();
    return done;
}

bool ProjectIO::resetToNewProject()
{
    if (refuseWhileRecording())
        return false;
    m_loading = true;
    if (m_trackModel)
        m_trackModel->reset();
    // A new episode keeps nothing of the previous one: chapters and
    // transcripts left behind would be saved into it.
    if (m_chapterModel && m_chapterModel->count() > 0)
        m_chapterModel->clear();
    if (m_transcriptionManager)
        m_transcriptionManager->clearAll();
    m_metadata = defaultMetadata();
    emit metadataChanged();
    setCurrentPath(QString());
    m_unreadableSources.clear();
    dropExtractionFolder();
    m_loading = false;
    setDirty(false);
    return true;
}

namespace {

// The metadata key that names the archive's cover entry.
const QString kCoverKey = QStringLiteral("_coverFileInProject");

// The cover entry's name for an image file: "cover." and the lower-case
// suffix, or "cover" without one.
QString coverEntryName(const QString& imagePath)
{
    const QString suffix = QFileInfo(imagePath).suffix().toLower();
    return suffix.isEmpty() ? QStringLiteral("cover") : QStringLiteral("cover.") + suffix;
}

// Writes a source as one archive entry: its float WAV header and its whole
// frames, straight from the snapshot the view holds.
bool writeSourceEntry(AtomicFileWriter& out, const QString& name, const TrackModel::SourceView& view, qint64 mtime)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "sources are written as they are held: little-endian floats");
    const qint64 frames = view.count / view.channels;
    const qint64 floats = frames * view.channels;
    const quint64 bytes = quint64(floats) * sizeof(float);
    if (!ProjectArchive::writeTarEntryHeader(out, name, FloatWavFile::kHeaderSize + bytes, mtime))
        return false;
    if (!out.write(FloatWavFile::header(frames, view.sampleRate, view.channels)))
        return false;
    const char* p = reinterpret_cast<const char*>(view.data);
    // Pieces of 1 MiB: on ext4 the same bytes written in 64 MiB calls took
    // about half as long again (bench/project).
    constexpr quint64 kChunk = quint64(1) << 20;
    for (quint64 done = 0; done < bytes;) {
        const quint64 n = std::min(bytes - done, kChunk);
        if (!out.write(p + done, qint64(n)))
            return false;
        done += n;
    }
    return ProjectArchive::writeTarPadding(out, FloatWavFile::kHeaderSize + bytes);
}

// Writes a source as one archive entry holding the bytes of `file` as they
// are: the file the source was opened from, which did not read. False, with
// *unreadable set when the file itself failed, once a write or read fails.
bool copySourceEntry(AtomicFileWriter& out, const QString& name, const QString& file, qint64 mtime, bool* unreadable)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !QFileInfo(file).isFile()) {
        *unreadable = true;
        return false;
    }
    const qint64 size = in.size();
    if (!ProjectArchive::writeTarEntryHeader(out, name, quint64(size), mtime))
        return false;
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = in.read(piece.data(), std::min<qint64>(size - done, piece.size()));
        if (n <= 0) {
            *unreadable = true;
            return false;
        }
        if (!out.write(piece.constData(), n))
            return false;
        done += n;
    }
    return ProjectArchive::writeTarPadding(out, quint64(size));
}

} // namespace

bool ProjectIO::save(const QString& path)
{
    if (!m_trackModel) {
        setLastError(tr("TrackModel no disponible"));
        return false;
    }
    const QString target = ProjectArchive::normalizeProjectPath(path.isEmpty() ? m_currentPath : path);
    if (target.isEmpty()) {
        setLastError(tr("No se indicó ruta de guardado"));
        return false;
    }
    // What the job needs lives here: the job's work and its result read it
    // from their own thread, one after the other.
    struct Save
    {
        AtomicFileWriter out;
        QByteArray json;
        QByteArray cover;
        QString coverName;
        struct Entry
        {
            QString name;
            TrackModel::SourceView view;
            QString original;
        };
        QList<Entry> entries;
        qint64 savedAt = 0;
        int trackCount = 0;
        int sourceCount = 0;
        // The cover key as it was before the save and as the save set it.
        QVariant coverKeyBefore;
        QVariant coverKeySaved;
        quint64 changesBefore = 0;
        bool modelGone = false;
        bool ok = false;
        QString unreadableFile;
        QString writeError;
    };
    auto job = std::make_shared<Save>();
    // The user's destination: a link there keeps pointing at the saved project.
    if (!job->out.open(target, AtomicFileWriter::LinkMode::Follow)) {
        setLastError(tr("Fallo al abrir el archivo de guardado") + QStringLiteral(": ") + job->out.errorString());
        return false;
    }

    // What the archive holds is taken when the job's turn comes: a save
    // asked for while an edit runs saves the document as that edit left it.
    const auto begin = [this, job] {
        Save& j = *job;
        if (!m_trackModel) {
            j.modelGone = true;
            return;
        }
        // The cover key goes into the description; a save that fails puts
        // the key back as it was (and only the key: the map may have been
        // written meanwhile).
        const QString coverPath = m_metadata.value(QStringLiteral("coverPath")).toString();
        const QFileInfo coverInfo(coverPath);
        j.coverKeyBefore = m_metadata.value(kCoverKey);
        if (!coverPath.isEmpty() && coverInfo.exists() && coverInfo.isFile()) {
            QFile f(coverPath);
            if (f.open(QIODevice::ReadOnly)) {
                j.cover = f.readAll();
                j.coverName = coverEntryName(coverPath);
                m_metadata.insert(kCoverKey, j.coverName);
            } else {
                // No cover entry: the key must not name one.
                m_metadata.remove(kCoverKey);
            }
        } else {
            m_metadata.remove(kCoverKey);
        }
        j.coverKeySaved = m_metadata.value(kCoverKey);
        j.json = buildProjectJson();

        // Each source as a consistent snapshot held by reference (a take
        // that grows or an edit made meanwhile neither moves nor changes the
        // floats its view holds), or as the file it was opened from when it
        // stands in as silence for a file that did not read, which is saved
        // as that file and never as the silence.
        j.trackCount = m_trackModel->count();
        for (int t = 0; t < j.trackCount; ++t) {
            const int sourceCount = m_trackModel->trackSourceCount(t);
            for (int s = 0; s < sourceCount; ++s) {
                if (m_trackModel->isSourceReleased(t, s))
                    continue; // nothing plays it; the description leaves it out
                TrackModel::SourceView view = m_trackModel->trackSourceView(t, s);
                if (!view.data || view.channels <= 0 || view.count < view.channels)
                    continue;
                const QString original = unreadableSourceFile(view.identity);
                j.entries.append(
                    {QStringLiteral("sources/track%1_src%2.wav").arg(t).arg(s), std::move(view), original});
            }
        }
        j.sourceCount = int(j.entries.size());
        // Every entry carries the time of the save, which archivers show as its date.
        j.savedAt = QDateTime::currentSecsSinceEpoch();
        j.changesBefore = m_changes;
    };

    // An episode's sources are gigabytes: they are written on the runner's
    // worker while this thread goes on painting.
    const auto work = [job](JobContext& context) {
        Save& j = *job;
        if (j.modelGone) {
            j.out.cancel();
            return;
        }
        qint64 total = 0, done = 0;
        for (const Save::Entry& e : std::as_const(j.entries))
            total += e.original.isEmpty() ? e.view.count : QFileInfo(e.original).size() / qint64(sizeof(float));
        j.ok = ProjectArchive::writeTarEntry(j.out, QStringLiteral("project.json"), j.json, j.savedAt);
        for (const Save::Entry& e : std::as_const(j.entries)) {
            if (!j.ok)
                break;
            if (!e.original.isEmpty()) {
                bool unreadable = false;
                j.ok = copySourceEntry(j.out, e.name, e.original, j.savedAt, &unreadable);
                if (unreadable)
                    j.unreadableFile = e.original;
                done += QFileInfo(e.original).size() / qint64(sizeof(float));
            } else {
                j.ok = writeSourceEntry(j.out, e.name, e.view, j.savedAt);
                done += e.view.count;
            }
            if (total > 0)
                context.setProgress(double(done) / double(total));
        }
        if (j.ok && !j.coverName.isEmpty() && !j.cover.isEmpty())
            j.ok = ProjectArchive::writeTarEntry(j.out, j.coverName, j.cover, j.savedAt);
        j.ok = j.ok && ProjectArchive::writeTarEnd(j.out) && j.out.commit();
        if (!j.ok) {
            j.writeError = j.out.errorString();
            j.out.cancel(); // the partial copy can be as large as the episode
        }
        // The snapshots go with the worker's job, not with the result.
        j.entries.clear();
    };
    bool saved = false;
    const auto finish = [this, job, target, &saved] {
        const Save& j = *job;
        if (j.modelGone) {
            setLastError(tr("TrackModel no disponible"));
            return;
        }
        if (!j.ok) {
            if (m_metadata.value(kCoverKey) == j.coverKeySaved) {
                if (j.coverKeyBefore.isValid())
                    m_metadata.insert(kCoverKey, j.coverKeyBefore);
                else
                    m_metadata.remove(kCoverKey);
            }
            if (!j.unreadableFile.isEmpty())
                setLastError(
                    tr("No se pudo guardar el proyecto: no se pudo leer el archivo original de una fuente (%1)")
                        .arg(QFileInfo(j.unreadableFile).fileName()));
            else
                setLastError(tr("No se pudo guardar el proyecto: %1").arg(j.writeError));
            qWarning() << "[ProjectIO] save failed:" << target << j.writeError;
            return;
        }
        const bool changedMeanwhile = m_changes != j.changesBefore;
        setCurrentPath(target);
        setDirty(changedMeanwhile);
        discardRecovery();
        // What changed while the save wrote is in no file yet: its backup
        // is due as for any change.
        if (changedMeanwhile && m_recoveryTimer)
            m_recoveryTimer->start();
        emit projectSaved();
        qDebug() << "[ProjectIO] Proyecto guardado (streaming):" << target << "(" << j.trackCount << "pistas,"
                 << j.sourceCount << "sources )";
        saved = true;
    };
    if (!runJob(JobKind::Save, saveLabel(), begin, work, finish))
        return false; // the writer's temporary file goes with the job
    jobRunner()->waitForIdle();
    return saved;
}

QString ProjectIO::openProgressText() const
{
    return tr("Abriendo proyecto… %1 %").arg(m_openProgress);
}

void ProjectIO::setOpenProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_openProgress)
        return;
    m_openProgress = percent;
    emit openProgressChanged();
}

bool ProjectIO::open(const QString& path)
{
    if (!m_trackModel) {
        setLastError(tr("TrackModel no disponible"));
        return false;
    }
    if (refuseWhileRecording())
        return false;
    struct Open
    {
        QString p;
        QString extractDir;
        QString recoveryFolder;
        std::unique_ptr<QTemporaryDir> folder;
        // Several copying threads report at once and their posts can cross:
        // a value arriving behind a larger one is dropped, so the bar never
        // steps back.
        std::atomic<int> posted{0};
        QString error;
        PreparedDocument prepared;
        bool read = false;
    };
    auto job = std::make_shared<Open>();
    job->p = ProjectArchive::normalizeProjectPath(path);
    job->folder = makeExtractionFolder();
    if (!job->folder)
        return false;
    // A refused open's copy goes where a replaced document's does. Refused
    // late in the extraction of a long episode, it is as large as the episode.
    job->extractDir = job->folder->path();
    job->recoveryFolder = recoveryDir();

    auto post = [this, job](int percent) {
        int seen = job->posted.load(std::memory_order_relaxed);
        do {
            if (percent <= seen)
                return;
        } while (!job->posted.compare_exchange_weak(seen, percent, std::memory_order_relaxed));
        QMetaObject::invokeMethod(
            this,
            [this, percent] {
                if (percent > m_openProgress)
                    setOpenProgress(percent);
            },
            Qt::QueuedConnection);
    };
    // The reading, on the runner's worker: the archive's entries are
    // extracted side by side with the overview of every source made as it
    // is written, and the description is read into a document the models
    // take at once.
    const auto work = [job, post](JobContext& context) {
        Open& j = *job;
        const auto progress = [&context, &post](int percent) {
            context.setProgress(percent / 100.0);
            post(percent);
        };
        QByteArray json;
        ProjectArchive::Extraction extraction;
        const bool archive = ProjectArchive::looksLikeTar(j.p);
        if (archive) {
            // An archive that fails to read is a damaged archive, not a JSON
            // project: its reason is what the user needs.
            ProjectArchive::ExtractOptions options;
            options.overviews = true;
            options.background = true;
            options.refuseDamaged = true;
            options.progress = [&progress](qint64 done, qint64 total) {
                progress(total > 0 ? int(done * kExtractionPercent / total) : kExtractionPercent);
            };
            // Space that documents put away are still giving back counts in
            // the check of free space: it is waited for, not refused.
            MmapAudioBuffer::waitForRemovals(-1);
            QString reason;
            if (!ProjectArchive::extractArchive(j.p, j.extractDir, &extraction, options, &reason)) {
                if (extraction.lackOfSpace)
                    j.error = tr("No se puede abrir el proyecto: hacen falta %1 libres en la carpeta temporal %2 y "
                               "solo hay %3.")
                                .arg(ProjectArchive::sizeText(extraction.neededBytes),
                                     QDir::toNativeSeparators(QDir::tempPath()),
                                     ProjectArchive::sizeText(extraction.freeBytes));
                else
                    j.error = tr("Archivo inválido o corrupto") + QStringLiteral(": ") + reason;
                return;
            }
            json = std::move(extraction.projectJson);
        } else {
            // A plain project is a description and nothing else; a large file
            // that is not an archive is not one, and is not read into memory
            // (one byte past the bound shows it). A FIFO or a device is never
            // read: it would hold the window for good, or never end.
            const RegularFile::Outcome outcome =
                RegularFile::read(j.p, ProjectArchive::kMaxProjectJsonSize + 1, &json);
            if (outcome == RegularFile::Outcome::NotAFile) {
                j.error = tr("Archivo inválido o corrupto") + QStringLiteral(": ")
                        + tr("%1 no es un archivo de proyecto").arg(j.p);
                return;
            }
            if (outcome != RegularFile::Outcome::Read) {
                j.error = tr("No se pudo abrir el archivo");
                return;
            }
            if (json.size() > ProjectArchive::kMaxProjectJsonSize) {
                j.error = tr("Archivo inválido o corrupto");
                return;
            }
        }
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
        if (err.error != QJsonParseError::NoError) {
            j.error = archive ? tr("JSON inválido: %1").arg(err.errorString()) : tr("Archivo inválido o corrupto");
            return;
        }
        json.clear();
        prepareDocument(doc.object(), j.extractDir, SourceFallback::Silence, j.recoveryFolder, &extraction,
                        [&progress](int done, int total) {
                            progress(kExtractionPercent + (total > 0 ? (99 - kExtractionPercent) * done / total : 0));
                        },
                        &j.prepared);
        j.read = true;
    };
    bool loaded = false;
    const auto finish = [this, job, path, &loaded] {
        Open& j = *job;
        // The new folder goes where a replaced document's does, unless the
        // document is put in place with it.
        const auto putAway = qScopeGuard([&j] { putAwayFolder(j.folder); });
        if (!j.read) {
            setLastError(j.error);
            return;
        }
        emit documentRead();
        m_loading = true;
        const bool applied = installDocument(std::move(j.prepared));
        m_loading = false;
        if (!applied)
            return;
        mergePodcastFolder(path);
        adoptExtractionFolder(std::move(j.folder));
        setCurrentPath(path);
        setDirty(false);
        m_trackModel->freeFlatCaches();
        setOpenProgress(100);
        emit projectLoaded();
        qDebug() << "[ProjectIO] Proyecto cargado:" << path;
        reportUnreadableSources();
        loaded = true;
    };
    if (!runJob(JobKind::Replace, openLabel(), {}, work, finish)) {
        putAwayFolder(job->folder);
        return false;
    }
    // Before the first value the job posts arrives: it is queued behind this.
    m_openProgress = 0;
    emit openProgressChanged();
    jobRunner()->waitForIdle();
    return loaded;
}

void ProjectIO::mergePodcastFolder(const QString& projectPath)
{
    QDir podcast = QFileInfo(projectPath).absoluteDir();
    if (!podcast.cdUp())
        return;
    QByteArray bytes;
    if (RegularFile::read(podcast.filePath(QStringLiteral("podcast.json")), ProjectArchive::kMaxProjectJsonSize, &bytes)
        != RegularFile::Outcome::Read)
        return;
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    auto emptyText = [this](const char* key) { return m_metadata.value(QLatin1String(key)).toString().isEmpty(); };
    auto zero = [this](const char* key) { return m_metadata.value(QLatin1String(key)).toInt() == 0; };
    if (emptyText("podcast"))
        m_metadata.insert(QStringLiteral("podcast"), o.value(QStringLiteral("name")).toString());
    if (emptyText("podcaster"))
        m_metadata.insert(QStringLiteral("podcaster"), o.value(QStringLiteral("author")).toString());
    if (zero("episode") && o.contains(QStringLiteral("lastEpisode")))
        m_metadata.insert(QStringLiteral("episode"), o.value(QStringLiteral("lastEpisode")).toInt() + 1);
    if (zero("season") && o.contains(QStringLiteral("lastSeason")))
        m_metadata.insert(QStringLiteral("season"), o.value(QStringLiteral("lastSeason")).toInt());
    if (emptyText("coverPath")) {
        for (const char* ext : {"jpg", "jpeg", "png", "webp"}) {
            const QString c = podcast.filePath(QStringLiteral("cover.") + QLatin1String(ext));
            if (QFileInfo::exists(c)) {
                m_metadata.insert(QStringLiteral("coverPath"), c);
                break;
            }
        }
    }
    emit metadataChanged();
}

bool ProjectIO::writeTarball(const QString& path, const QByteArray& projectJson,
                             const QList<QPair<QString, QByteArray>>& files) const
{
    return ProjectArchive::writeTarball(path, projectJson, files);
}

bool ProjectIO::readTarball(const QString& path, QByteArray& projectJson, const QString& extractDir) const
{
    return ProjectArchive::readTarball(path, projectJson, extractDir);
}

bool ProjectIO::writeWavFloat32(const QString& path, const float* data, qint64 frames, int sampleRate, int channels)
{
    return FloatWavFile::writeWavFloat32(path, data, frames, sampleRate, channels);
}

bool ProjectIO::readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels)
{
    return FloatWavFile::readWavFloat32(path, samples, sampleRate, channels);
}
