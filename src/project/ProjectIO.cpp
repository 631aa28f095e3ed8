#include "ProjectIO.h"

#include "ChapterModel.h"
#include "FloatWavFile.h"
#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectArchive.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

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

bool ProjectIO::runJob(JobKind kind, const QString& label, std::shared_ptr<Job> job,
                       std::shared_ptr<std::atomic<bool>> giveWay)
{
    return runJob(
        kind, label, [job] { job->begin(); }, [job](JobContext& context) { job->work(context); },
        [job] { job->finish(); }, std::move(giveWay));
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

void ProjectIO::putAwayFolder(std::unique_ptr<QTemporaryDir>& folder)
{
    if (!folder)
        return;
    folder->setAutoRemove(false);
    MmapAudioBuffer::removeFolderInBackground(folder->path());
    folder.reset();
}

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
    // The window's new command reads the result and lastError() when the
    // call returns, and newProject runs synchronously for it.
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
