// Opening a project archive (or a plain JSON project), as a job of the
// runner: the job extracts and reads the file on the runner's worker into a
// document the models take at once, and puts it in place on the GUI thread.
#include "ProjectIO.h"

#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectArchive.h"
#include "ProjectIOPrepared.h"
#include "RegularFile.h"
#include "TrackModel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>

class ProjectIO::OpenJob final : public ProjectIO::Job
{
public:
    OpenJob(ProjectIO* io, const QString& path)
        : m_io(io)
        , m_path(path)
        , m_normalized(ProjectArchive::normalizeProjectPath(path))
        , m_recoveryFolder(io->recoveryDir())
    {
    }

    // False with lastError() set when the folder cannot be made.
    bool makeFolder()
    {
        m_folder = m_io->makeExtractionFolder();
        if (!m_folder)
            return false;
        m_extractDir = m_folder->path();
        return true;
    }

    // A refused open's copy goes where a replaced document's does. Refused
    // late in the extraction of a long episode, it is as large as the episode.
    void dropFolder() { putAwayFolder(m_folder); }

    // The archive's entries are extracted side by side with the overview of
    // every source made as it is written, and the description is read into
    // a document the models take at once.
    void work(JobContext& context) override
    {
        const auto progress = [this, &context](int percent) {
            context.setProgress(percent / 100.0);
            post(percent);
        };
        QByteArray json;
        ProjectArchive::Extraction extraction;
        const bool archive = ProjectArchive::looksLikeTar(m_normalized);
        if (!(archive ? readArchive(&extraction, progress) : readPlain(&json)))
            return;
        if (archive)
            json = std::move(extraction.projectJson);
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
        if (err.error != QJsonParseError::NoError) {
            m_error = archive ? ProjectIO::tr("JSON inválido: %1").arg(err.errorString())
                              : ProjectIO::tr("Archivo inválido o corrupto");
            return;
        }
        json.clear();
        prepareDocument(doc.object(), m_extractDir, SourceFallback::Silence, m_recoveryFolder, &extraction,
                        [&progress](int done, int total) {
                            progress(kExtractionPercent + (total > 0 ? (99 - kExtractionPercent) * done / total : 0));
                        },
                        &m_prepared);
        m_read = true;
    }

    void finish() override
    {
        // The new folder goes where a replaced document's does, unless the
        // document is put in place with it.
        const auto putAway = qScopeGuard([this] { putAwayFolder(m_folder); });
        if (!m_read) {
            m_io->setLastError(m_error);
            return;
        }
        emit m_io->documentRead();
        m_io->setLoading(true);
        const bool applied = m_io->installDocument(std::move(m_prepared));
        m_io->setLoading(false);
        if (!applied)
            return;
        m_io->mergePodcastFolder(m_path);
        m_io->adoptExtractionFolder(std::move(m_folder));
        m_io->setCurrentPath(m_path);
        m_io->setDirty(false);
        m_io->m_trackModel->freeFlatCaches();
        m_io->setOpenProgress(100);
        emit m_io->projectLoaded();
        qDebug() << "[ProjectIO] Proyecto cargado:" << m_path;
        m_io->reportUnreadableSources();
        m_loaded = true;
    }

    bool loaded() const { return m_loaded; }

private:
    // An archive that fails to read is a damaged archive, not a JSON
    // project: its reason is what the user needs.
    bool readArchive(ProjectArchive::Extraction* extraction, const std::function<void(int)>& progress)
    {
        ProjectArchive::ExtractOptions options;
        options.overviews = true;
        options.background = true;
        options.refuseDamaged = true;
        options.progress = [&progress](qint64 done, qint64 total) {
            progress(total > 0 ? int(done * kExtractionPercent / total) : kExtractionPercent);
        };
        // Space that documents put away are still giving back counts in the
        // check of free space: it is waited for, not refused.
        MmapAudioBuffer::waitForRemovals(-1);
        QString reason;
        if (ProjectArchive::extractArchive(m_normalized, m_extractDir, extraction, options, &reason))
            return true;
        if (extraction->lackOfSpace)
            m_error = ProjectIO::tr(
                "No se puede abrir el proyecto: hacen falta %1 libres en la carpeta temporal %2 y solo hay %3.")
                          .arg(ProjectArchive::sizeText(extraction->neededBytes),
                               QDir::toNativeSeparators(QDir::tempPath()),
                               ProjectArchive::sizeText(extraction->freeBytes));
        else
            m_error = ProjectIO::tr("Archivo inválido o corrupto") + QStringLiteral(": ") + reason;
        return false;
    }

    // A plain project is a description and nothing else; a large file that
    // is not an archive is not one, and is not read into memory (one byte
    // past the bound shows it). A FIFO or a device is never read: it would
    // hold the window for good, or never end.
    bool readPlain(QByteArray* json)
    {
        const RegularFile::Outcome outcome =
            RegularFile::read(m_normalized, ProjectArchive::kMaxProjectJsonSize + 1, json);
        if (outcome == RegularFile::Outcome::NotAFile) {
            m_error = ProjectIO::tr("Archivo inválido o corrupto") + QStringLiteral(": ")
                      + ProjectIO::tr("%1 no es un archivo de proyecto").arg(m_normalized);
            return false;
        }
        if (outcome != RegularFile::Outcome::Read) {
            m_error = ProjectIO::tr("No se pudo abrir el archivo");
            return false;
        }
        if (json->size() > ProjectArchive::kMaxProjectJsonSize) {
            m_error = ProjectIO::tr("Archivo inválido o corrupto");
            return false;
        }
        return true;
    }

    // Several copying threads report at once and their posts can cross: a
    // value arriving behind a larger one is dropped, so the bar never steps
    // back.
    void post(int percent)
    {
        int seen = m_posted.load(std::memory_order_relaxed);
        do {
            if (percent <= seen)
                return;
        } while (!m_posted.compare_exchange_weak(seen, percent, std::memory_order_relaxed));
        ProjectIO* io = m_io;
        QMetaObject::invokeMethod(
            io,
            [io, percent] {
                if (percent > io->m_openProgress)
                    io->setOpenProgress(percent);
            },
            Qt::QueuedConnection);
    }

    ProjectIO* m_io;
    const QString m_path;
    const QString m_normalized;
    const QString m_recoveryFolder;
    QString m_extractDir;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::atomic<int> m_posted{0};
    QString m_error;
    PreparedDocument m_prepared;
    bool m_read = false;
    bool m_loaded = false;
};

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
    auto job = std::make_shared<OpenJob>(this, path);
    if (!job->makeFolder())
        return false;
    if (!runJob(JobKind::Replace, openLabel(), job)) {
        job->dropFolder();
        return false;
    }
    // Before the first value the job posts arrives: it is queued behind this.
    m_openProgress = 0;
    emit openProgressChanged();
    // The window's open command, the library and the start-up's open of a
    // file named on the command line read the result and lastError() when
    // the call returns, and open runs synchronously for them: the window
    // goes on painting the progress in the runner's loop meanwhile.
    jobRunner()->waitForIdle();
    return job->loaded();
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
