#include "ProjectIO.h"

#include "ChapterModel.h"
#include "FloatWavFile.h"
#include "TrackModel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

ProjectIO::ProjectIO(QObject* parent)
    : QObject(parent)
    , m_metadata(defaultMetadata())
{
    m_recoveryTimer = new QTimer(this);
    m_recoveryTimer->setSingleShot(true);
    m_recoveryTimer->setInterval(2000);
    connect(m_recoveryTimer, &QTimer::timeout, this, &ProjectIO::saveRecoveryBackup);
}

ProjectIO::~ProjectIO()
{
    m_recoveryTimer->stop();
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

void ProjectIO::setTrackModel(TrackModel* model)
{
    m_trackModel = model;
}

void ProjectIO::setTranscriptionManager(TranscriptionManager* manager)
{
    Q_UNUSED(manager);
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
    return nullptr;
}

ChapterModel* ProjectIO::chapterModel() const
{
    return m_chapterModel.data();
}

void ProjectIO::connectDirtyTracking(ProjectIO* io, TrackModel* tracks, ChapterModel* chapters,
                                     TranscriptionManager* transcripts)
{
    Q_UNUSED(transcripts);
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
        connect(chapters, &QAbstractItemModel::dataChanged, io, &ProjectIO::markDirty);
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
    return dir;
}

void ProjectIO::adoptExtractionFolder(std::unique_ptr<QTemporaryDir> folder)
{
    m_extractDir = std::move(folder);
}

QString ProjectIO::extractionPath() const
{
    return m_extractDir ? m_extractDir->path() : QString();
}

bool ProjectIO::newProject()
{
    if (refuseWhileRecording())
        return false;
    m_loading = true;
    if (m_trackModel)
        m_trackModel->reset();
    m_metadata = defaultMetadata();
    emit metadataChanged();
    setCurrentPath(QString());
    m_extractDir.reset();
    m_loading = false;
    setDirty(false);
    return true;
}

bool ProjectIO::save(const QString& path)
{
    Q_UNUSED(path);
    return false;
}

bool ProjectIO::open(const QString& path)
{
    Q_UNUSED(path);
    return false;
}

void ProjectIO::mergePodcastFolder(const QString& projectPath)
{
    Q_UNUSED(projectPath);
}

bool ProjectIO::writeTarball(const QString& path, const QByteArray& projectJson,
                             const QList<QPair<QString, QByteArray>>& files) const
{
    Q_UNUSED(path);
    Q_UNUSED(projectJson);
    Q_UNUSED(files);
    return false;
}

bool ProjectIO::readTarball(const QString& path, QByteArray& projectJson, const QString& extractDir) const
{
    Q_UNUSED(path);
    Q_UNUSED(projectJson);
    Q_UNUSED(extractDir);
    return false;
}

bool ProjectIO::writeWavFloat32(const QString& path, const float* data, qint64 frames, int sampleRate, int channels)
{
    return FloatWavFile::writeWavFloat32(path, data, frames, sampleRate, channels);
}

bool ProjectIO::readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels)
{
    return FloatWavFile::readWavFloat32(path, samples, sampleRate, channels);
}
