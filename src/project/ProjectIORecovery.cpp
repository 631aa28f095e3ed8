#include "ProjectIO.h"

#include "AtomicFileWriter.h"
#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectIOPrepared.h"
#include "FloatWavFile.h"
#include "RecoveryWorker.h"
#include "TrackModel.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

// The crash-recovery backup and its restore.
//
// The folder holds one float WAV copy per source, named after the source's
// position, and the description that names them. A backup never writes over
// a copy the current description names: a changed source gets a copy under a
// new name, the description that names the new set replaces the old one
// atomically, and only then do the copies it no longer names go. So a crash
// at any point leaves the previous backup whole, or the new one.
// Positions change when tracks are removed or reordered without the sources
// becoming dirty, so the backup remembers which content each copy holds
// (m_recoveryCopies) and copies again whatever no longer matches.

namespace {

const QString kDescriptionName = QStringLiteral("project_recovery.json");

QString copyName(int trackIndex, int sourceIdx)
{
    return QFileInfo(RecoveryWorker::copyPath(QString(), trackIndex, sourceIdx)).fileName();
}

// The names the backup and the recovery writer give their copies, and the
// temporaries an interrupted atomic write or removal leaves behind. Anything
// else in the folder is not the backup's to remove.
bool isBackupFile(const QString& name)
{
    static const QRegularExpression copy(
        QStringLiteral("^track(0|[1-9][0-9]*)_src(0|[1-9][0-9]*)(-[0-9a-f]+)?\\.wav$"));
    static const QRegularExpression temporary(
        QStringLiteral("^\\.(track[0-9]+_src[0-9]+(-[0-9a-f]+)?\\.wav|project_recovery\\.json)\\..*\\.(tmp|gone)$"));
    return copy.match(name).hasMatch() || temporary.match(name).hasMatch();
}

// The source's identity at a position, held weakly (see RecoveryCopy).
std::weak_ptr<const void> identityAt(const TrackModel& model, int trackIndex, int sourceIdx)
{
    const TrackReadView t = model.readTrack(trackIndex);
    if (!t || sourceIdx < 0 || sourceIdx >= t->sources.size())
        return {};
    return t->sources[sourceIdx].version;
}

// The file at path holds as many whole frames as the view, in its format: a
// take's copy the writer has not finished, or a file cut short, does not.
bool copyIsWhole(const QString& path, const TrackModel::SourceView& view)
{
    FloatWavFile::Info info;
    return view.channels > 0 && FloatWavFile::probe(path, &info) && info.channels == view.channels
           && info.sampleRate == view.sampleRate && info.floatCount == view.count / view.channels * view.channels;
}

// The backup of a source that stands in as silence for a file that did not
// read is that file, byte for byte: a restore then reads it as the open did,
// and the original audio reaches the next save instead of the silence.
bool copyFileAtomically(const QString& from, const QString& to)
{
    QFile in(from);
    AtomicFileWriter out;
    if (!in.open(QIODevice::ReadOnly) || !out.open(to))
        return false;
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    for (qint64 done = 0, size = in.size(); done < size;) {
        const qint64 n = in.read(piece.data(), std::min<qint64>(size - done, piece.size()));
        if (n <= 0 || !out.write(piece.constData(), n))
            return false;
        done += n;
    }
    return out.commit();
}

// A source's copy as a float WAV file, written through the atomic writer in
// pieces of 1 MiB; false, the old file left as it was, once `stop` says so.
bool writeCopy(const QString& path, const TrackModel::SourceView& view, const std::atomic<bool>& stop)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "sources are written as they are held: little-endian floats");
    const qint64 frames = view.count / view.channels;
    AtomicFileWriter out;
    if (!out.open(path) || !out.write(FloatWavFile::header(frames, view.sampleRate, view.channels)))
        return false;
    const char* p = reinterpret_cast<const char*>(view.data);
    const qint64 bytes = frames * view.channels * qint64(sizeof(float));
    for (qint64 done = 0; done < bytes;) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        const qint64 n = std::min<qint64>(bytes - done, qint64(1) << 20);
        if (!out.write(p + done, n))
            return false;
        done += n;
    }
    return out.commit();
}

} // namespace

QString ProjectIO::recoveryDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
}

bool ProjectIO::hasRecoveryProject() const
{
    return QFileInfo::exists(recoveryDir() + QLatin1Char('/') + kDescriptionName);
}

QByteArray ProjectIO::buildProjectJsonForRecovery() const
{
    return buildProjectJsonForRecovery(m_recoveryCopies);
}

QByteArray ProjectIO::buildProjectJsonForRecovery(const QHash<QString, RecoveryCopy>& copies) const
{
    return recoveryDescription(recoveryDescriptionBase(), copies);
}

QJsonObject ProjectIO::recoveryDescriptionBase() const
{
    QJsonObject root = QJsonDocument::fromJson(buildProjectJson()).object();
    root.insert(QStringLiteral("recoveryOriginalPath"), m_currentPath);
    return root;
}

QByteArray ProjectIO::recoveryDescription(QJsonObject root, const QHash<QString, RecoveryCopy>& copies)
{
    // Each source names the file that holds its copy, which is not always the
    // one named after its position (see above). The description lists only
    // the sources the document keeps; "id" is the source's own index.
    QJsonArray tracks = root.value(QStringLiteral("tracks")).toArray();
    for (int t = 0; t < tracks.size(); ++t) {
        QJsonObject track = tracks[t].toObject();
        QJsonArray sources = track.value(QStringLiteral("sources")).toArray();
        for (int s = 0; s < sources.size(); ++s) {
            const int id = sources[s].toObject().value(QStringLiteral("id")).toInt(s);
            const auto it = copies.constFind(copyName(t, id));
            if (it == copies.cend() || it->file.isEmpty())
                continue;
            QJsonObject source = sources[s].toObject();
            source.insert(QStringLiteral("file"), QStringLiteral("sources/") + it->file);
            sources[s] = source;
        }
        track.insert(QStringLiteral("sources"), sources);
        tracks[t] = track;
    }
    root.insert(QStringLiteral("tracks"), tracks);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

class ProjectIO::BackupJob final : public ProjectIO::Job
{
public:
    BackupJob(ProjectIO* io, const QString& dir)
        : m_io(io)
        , m_dir(dir)
        , m_discards(io->m_recoveryDiscards)
        , m_discardsBefore(m_discards->load())
    {
    }

    // What the backup needs of the document is taken on the GUI thread,
    // where the models live, and costs no copy of audio: each source's
    // samples as a view held by reference.
    void take(const TrackModel& model)
    {
        const int tracks = model.count();
        qDebug() << "[ProjectIO] Number of tracks:" << tracks;
        for (int t = 0; t < tracks; ++t) {
            const int sources = model.trackSourceCount(t);
            qDebug() << "[ProjectIO] Track" << t << "source count:" << sources;
            for (int s = 0; s < sources; ++s) {
                if (model.isSourceReleased(t, s))
                    continue; // nothing plays it: no copy, and the description leaves it out
                takeSource(model, t, s);
            }
        }
        m_description = m_io->recoveryDescriptionBase();
    }

    // Any job started while the backup writes (an open, a save, a heavy
    // edit, an export) stops it: the runner raises this flag.
    const std::shared_ptr<std::atomic<bool>>& stopFlag() const { return m_stop; }

    void work(JobContext& context) override
    {
        if (!writeCopies(context))
            return;
        // The snapshots go with the worker's job.
        for (Source& src : m_sources)
            src.view = TrackModel::SourceView();
        if (!writeDescription())
            return;
        removeStaleCopies();
    }

    void finish() override
    {
        ProjectIO* io = m_io.data();
        if (!io)
            return;
        if (m_stop->load() && io->m_recoveryTimer) {
            // Stopped for the user's call: the backup is due again after it.
            qDebug() << "[ProjectIO] backup stopped; due again";
            io->m_recoveryTimer->start();
        }
        if (m_discarded)
            return;
        if (TrackModel* m = io->m_trackModel.data())
            markCopiedClean(*m);
        if (!m_described) {
            for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
                io->m_recoveryCopies.insert(it.key(), it.value());
            return;
        }
        io->m_recoveryCopies = m_held;
        emit io->hasRecoveryChanged();
    }

private:
    struct Source
    {
        int track = -1;
        int index = -1;
        QString name;
        RecoveryCopy now;
        RecoveryCopy known;
        QString knownFile;
        // The known copy holds this very content and the source is clean:
        // it stays when it is still whole on disk.
        bool keep = false;
        TrackModel::SourceView view;
        QString original;
        quint64 serial = 0;
    };

    void takeSource(const TrackModel& model, int t, int s)
    {
        const QString name = copyName(t, s);
        const std::weak_ptr<const void> identity = identityAt(model, t, s);
        if (model.isSourceRecording(t, s)) {
            // The recovery writer owns this file until the take ends; no
            // view is taken of samples an input thread is appending to.
            qDebug() << "[ProjectIO] Source" << s << "on track" << t << "is actively recording, skipping WAV backup";
            m_held.insert(name, {identity.lock().get(), 0, true, identity, name});
            return;
        }
        Source src;
        src.track = t;
        src.index = s;
        src.name = name;
        src.view = model.trackSourceView(t, s);
        src.now = {src.view.identity, src.view.version, false, identity, QString()};
        src.known = m_io->m_recoveryCopies.value(name);
        src.knownFile = src.known.file.isEmpty() ? name : src.known.file;
        qDebug() << "[ProjectIO] Checking WAV backup for track" << t << "source" << s << "at"
                 << m_dir + QLatin1Char('/') + src.knownFile;
        // A finished take's copy is its backup when the model found it
        // complete (the source is then clean); any other copy must hold this
        // very content.
        const std::shared_ptr<const void> knownIdentity = src.known.alive.lock();
        const bool matches = knownIdentity && knownIdentity.get() == src.view.identity
                             && knownIdentity == identity.lock()
                             && (src.known.take || src.known.version == src.view.version);
        src.keep = matches && !model.isSourceDirty(t, s);
        src.original = m_io->unreadableSourceFile(src.view.identity);
        src.serial = ++m_io->m_recoveryCopySerial;
        m_sources.append(std::move(src));
    }

    // Whether a discard of the recovery folder came since the backup began.
    bool discardedMeanwhile() const { return m_discards->load() != m_discardsBefore; }

    // The previous backup stays whole; this one leaves nothing.
    void giveUp()
    {
        for (int i : std::as_const(m_written))
            QFile::remove(m_dir + QLatin1Char('/') + m_sources[i].now.file);
        m_written.clear();
        m_discarded = true;
    }

    // False when the backup stopped and took back what it wrote.
    bool writeCopies(JobContext& context)
    {
        for (int i = 0; i < m_sources.size(); ++i) {
            if (context.cancelRequested() || m_stop->load() || discardedMeanwhile()) {
                giveUp();
                return false;
            }
            switch (copySource(m_sources[i])) {
            case Copy::Kept:
                continue;
            case Copy::Written:
                m_written.append(i);
                break;
            case Copy::Stopped:
                giveUp();
                return false;
            case Copy::Failed:
                break;
            }
            context.setProgress(double(i + 1) / double(m_sources.size()));
        }
        return true;
    }

    enum class Copy { Kept, Written, Stopped, Failed };
    Copy copySource(Source& src)
    {
        const TrackModel::SourceView& view = src.view;
        const QFileInfo knownCopy(m_dir + QLatin1Char('/') + src.knownFile);
        if (src.keep) {
            const bool whole = src.original.isEmpty()
                                   ? copyIsWhole(knownCopy.filePath(), view)
                                   : knownCopy.isFile() && knownCopy.size() == QFileInfo(src.original).size();
            if (whole) {
                src.now.file = src.knownFile;
                m_held.insert(src.name, src.now);
                return Copy::Kept;
            }
        }
        if (view.channels < 1 || !view.data || view.count / view.channels < 1)
            return Copy::Kept; // nothing to copy; the source stays dirty
        const qint64 frames = view.count / view.channels;
        qDebug() << "[ProjectIO] Writing WAV backup of" << frames << "frames, sr" << view.sampleRate << "ch"
                 << view.channels;
        // A name of this run that no file has: the previous copy stays whole
        // until a description that no longer names it is in place.
        QString file;
        do {
            file = QStringLiteral("track%1_src%2-%3.wav")
                       .arg(src.track)
                       .arg(src.index)
                       .arg(QString::number(QDateTime::currentMSecsSinceEpoch(), 16) + QString::number(src.serial, 16));
            ++src.serial;
        } while (QFileInfo::exists(m_dir + QLatin1Char('/') + file));
        const QString path = m_dir + QLatin1Char('/') + file;
        if (src.original.isEmpty() ? writeCopy(path, view, *m_stop) : copyFileAtomically(src.original, path)) {
            src.now.file = file;
            m_held.insert(src.name, src.now);
            qDebug() << "[ProjectIO] WAV backup successful";
            return Copy::Written;
        }
        if (m_stop->load())
            return Copy::Stopped;
        // Stays dirty, so the next backup tries again.
        qWarning() << "[ProjectIO] Failed to write WAV backup to" << path;
        return Copy::Failed;
    }

    // False when the description could not replace the previous one (which
    // stays, and with it every copy it may name), or was discarded meanwhile.
    bool writeDescription()
    {
        const QString descriptionPath = m_dir + QLatin1Char('/') + kDescriptionName;
        const QByteArray description = recoveryDescription(m_description, m_held);
        QString error;
        if (!AtomicFileWriter::writeAll(descriptionPath, description, &error)) {
            qWarning() << "[ProjectIO] Failed to write project_recovery.json to" << descriptionPath << ":" << error;
            return false;
        }
        if (discardedMeanwhile()) {
            // Discarded while the description was written: it goes too.
            QFile::remove(descriptionPath);
            giveUp();
            return false;
        }
        m_described = true;
        qDebug() << "[ProjectIO] project_recovery.json written successfully. Size:" << description.size();
        return true;
    }

    // Only once the description names the new set: every copy that does not
    // hold the source at its position goes (tracks that are gone, a copy that
    // could not be replaced, a source that lost its samples), so that a
    // restore never puts one source's audio under another's name.
    void removeStaleCopies() const
    {
        QSet<QString> named;
        for (const RecoveryCopy& copy : std::as_const(m_held))
            named.insert(copy.file);
        const QStringList names =
            QDir(m_dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (!isBackupFile(name) || named.contains(name))
                continue;
            // A take started after this backup looked at the document records
            // into a copy it does not name: that copy is the take's, not stale.
            bool inUse = false;
            if (!RecoveryWorker::removeUnlessWritten(m_dir + QLatin1Char('/') + name, &inUse))
                qWarning() << "[ProjectIO] Cannot remove the stale recovery file" << name;
            else if (inUse)
                qDebug() << "[ProjectIO] recovery file" << name << "is a take's copy being written; kept";
        }
    }

    // A copy makes its source clean only when the source still holds what
    // was copied: an edit made while the copy was written leaves it dirty,
    // for the next backup.
    void markCopiedClean(TrackModel& model) const
    {
        for (int i : std::as_const(m_written)) {
            const Source& src = m_sources[i];
            const TrackModel::SourceView now = model.trackSourceView(src.track, src.index);
            if (now.identity == src.now.identity && now.version == src.now.version && !now.recording)
                model.setSourceDirty(src.track, src.index, false);
        }
    }

    const QPointer<ProjectIO> m_io;
    const QString m_dir;
    const std::shared_ptr<std::atomic<quint64>> m_discards;
    const quint64 m_discardsBefore;
    const std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QList<Source> m_sources;
    QHash<QString, RecoveryCopy> m_held;
    QJsonObject m_description;
    // Filled by the work: the copies written (by their index in m_sources),
    // and whether the description replaced the previous one.
    QList<int> m_written;
    bool m_described = false;
    bool m_discarded = false;
};

void ProjectIO::saveRecoveryBackup()
{
    qDebug() << "[ProjectIO] Entering saveRecoveryBackup()...";
    TrackModel* model = m_trackModel.data();
    if (!model) {
        qWarning() << "[ProjectIO] m_trackModel is null in saveRecoveryBackup";
        return;
    }
    const QString dir = recoveryDir();
    qDebug() << "[ProjectIO] Recovery dir is:" << dir;
    if (!QDir().mkpath(dir)) {
        qWarning() << "[ProjectIO] Cannot create the recovery folder" << dir;
        return;
    }
    // The files are written by the runner's worker, and the window goes on
    // meanwhile; the end is heard in the job's finish.
    auto job = std::make_shared<BackupJob>(this, dir);
    job->take(*model);
    if (!runJob(JobKind::Backup, backupLabel(), job, job->stopFlag())) {
        // Another job holds the document: the backup is tried again later.
        qDebug() << "[ProjectIO] backup postponed while" << jobRunner()->label() << "runs";
        if (m_recoveryTimer)
            m_recoveryTimer->start();
    }
}

class ProjectIO::RestoreJob final : public ProjectIO::Job
{
public:
    RestoreJob(ProjectIO* io, const QString& dir, const QJsonObject& root) : m_io(io), m_dir(dir), m_root(root) {}

    // False with lastError() set when the folder cannot be made.
    bool makeFolder()
    {
        m_folder = m_io->makeExtractionFolder();
        if (!m_folder)
            return false;
        m_folderPath = m_folder->path();
        return true;
    }

    // The copies are as large as the takes they hold: copied and read on
    // the runner's worker, while the window goes on.
    void work(JobContext& context) override
    {
        const QFileInfoList entries = QDir(m_dir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        int done = 0;
        for (const QFileInfo& entry : entries) {
            context.setProgress(0.5 * double(done++) / double(entries.size()));
            if (entry.fileName() == kDescriptionName)
                continue;
            const QString target = m_folderPath + QLatin1Char('/') + entry.fileName();
            QFile::remove(target);
            QFile source(entry.filePath());
            if (!source.copy(target)) {
                m_error = ProjectIO::tr("Error al copiar archivo de recuperación %1: %2")
                              .arg(entry.fileName(), source.errorString());
                return; // the new folder goes with the result; the recovery folder is as it was
            }
        }
        prepareDocument(
            m_root, m_folderPath, SourceFallback::RecoveryFolder, m_dir, nullptr,
            [&context](int done, int total) { context.setProgress(0.5 + (total > 0 ? 0.5 * done / total : 0.5)); },
            &m_prepared);
        m_read = true;
    }

    void finish() override
    {
        // A restore that fails takes its folder with it.
        const auto drop = qScopeGuard([this] { m_folder.reset(); });
        if (!m_read) {
            m_io->setLastError(m_error);
            return;
        }
        const QString storedPath = m_root.value(QStringLiteral("recoveryOriginalPath")).toString();
        m_io->setLoading(true);
        const bool applied = m_io->installDocument(std::move(m_prepared));
        m_io->setLoading(false);
        if (!applied)
            return;
        m_io->adoptExtractionFolder(std::move(m_folder));
        m_io->setCurrentPath(storedPath);
        if (m_io->m_trackModel)
            m_io->m_trackModel->freeFlatCaches();
        m_io->setDirty(true);
        emit m_io->projectLoaded();
        m_io->reportUnreadableSources();
        // The backup stays until the next backup or save replaces it: the
        // restored document is dirty, and a crash before then must still find it.
        m_restored = true;
    }

    bool restored() const { return m_restored; }

private:
    ProjectIO* m_io;
    const QString m_dir;
    const QJsonObject m_root;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_folderPath;
    QString m_error;
    PreparedDocument m_prepared;
    bool m_read = false;
    bool m_restored = false;
};
bool ProjectIO::recoverProject()
{
    if (!m_trackModel) {
        setLastError(tr("TrackModel no disponible"));
        return false;
    }
    if (refuseWhileRecording())
        return false;

    const QString dir = recoveryDir();
    QFile file(dir + QLatin1Char('/') + kDescriptionName);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(tr("No se pudo abrir el archivo de recuperación"));
        return false;
    }
    const QByteArray json = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        setLastError(tr("No se pudo abrir el archivo de recuperación"));
        return false;
    }
    // Checked before any copy is made: a damaged description must neither
    // cost a copy of hours of audio nor replace the open document with an
    // empty one (which the next backup would then write over the copies).
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        setLastError(tr("JSON inválido: %1").arg(parse.errorString()));
        return false;
    }
    if (!doc.isObject()) {
        setLastError(tr("Archivo inválido o corrupto"));
        return false;
    }

    auto job = std::make_shared<RestoreJob>(this, dir, doc.object());
    if (!job->makeFolder())
        return false;
    if (!runJob(JobKind::Replace, tr("Recuperando sesión…"), job))
        return false; // the new folder goes with the job
    // The window's restore command reads the result and lastError() when
    // the call returns, and the restore runs synchronously for it.
    jobRunner()->waitForIdle();
    return job->restored();
}

void ProjectIO::discardRecovery()
{
    if (m_recoveryTimer)
        m_recoveryTimer->stop();
    // A backup being written now takes back what it wrote.
    ++*m_recoveryDiscards;
    const QString dir = recoveryDir();

    // While a take records, its copy is the only copy of it on disk: the
    // writer keeps running and the copy stays until the take ends.
    QSet<QString> takes;
    if (TrackModel* model = m_trackModel.data()) {
        for (int t = 0; t < model->count(); ++t) {
            if (model->recordingClipIndex(t) < 0)
                continue;
            for (int s = 0; s < model->trackSourceCount(t); ++s)
                if (model->isSourceRecording(t, s))
                    takes.insert(copyName(t, s));
        }
        if (takes.isEmpty())
            model->stopRecoveryWorker();
    }

    // After a backup the folder holds a copy of every source, gigabytes that
    // take seconds to delete. Here they only move aside, by renames within
    // the same folder; a thread of the removals deletes them. A backup
    // written after this call therefore lands in a new folder that nothing
    // decided to remove, and a crash before the deletion leaves a folder
    // the next start removes.
    if (QFileInfo(dir).isDir())
        putRecoveryAside(dir, takes);
    if (takes.isEmpty()) {
        m_recoveryCopies.clear();
    } else {
        for (auto it = m_recoveryCopies.begin(); it != m_recoveryCopies.end();)
            it = takes.contains(it.key()) ? std::next(it) : m_recoveryCopies.erase(it);
    }
    emit hasRecoveryChanged();
}

namespace {

const QString kAsidePrefix = QStringLiteral("recovery-discarded-");

} // namespace

void ProjectIO::putRecoveryAside(const QString& dir, const QSet<QString>& keep)
{
    const QFileInfo folder(dir);
    const QString parent = folder.absolutePath();
    // A take's copy stays, and so does the file its writer is making it from
    // while the take starts.
    auto kept = [&keep](const QString& name) {
        return keep.contains(name) || keep.contains(RecoveryWorker::copyOfPending(name));
    };
    // A fresh folder beside the recovery folder, on the same file system:
    // what goes into it moves by a rename, whatever its size.
    QTemporaryDir aside(parent + QLatin1Char('/') + kAsidePrefix + QStringLiteral("XXXXXX"));
    if (aside.isValid()) {
        aside.setAutoRemove(false);
        const QString into = aside.path() + QLatin1Char('/');
        if (keep.isEmpty()) {
            if (QDir().rename(dir, into + folder.fileName())) {
                MmapAudioBuffer::removeFolderInBackground(aside.path());
                return;
            }
        } else {
            // The description first: a crash half-way leaves no description
            // that names copies already gone.
            QDir().rename(dir + QLatin1Char('/') + kDescriptionName, into + kDescriptionName);
            const QStringList names =
                QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& name : names)
                if (!kept(name))
                    QDir().rename(dir + QLatin1Char('/') + name, into + name);
        }
        MmapAudioBuffer::removeFolderInBackground(aside.path());
    } else {
        qWarning() << "[ProjectIO] cannot make a folder beside" << dir << "to discard the backup in; removing it here";
    }
    // What could not move (another file system mounted there, a folder
    // beside it that cannot be made) goes here, the slow way.
    QFile::remove(dir + QLatin1Char('/') + kDescriptionName);
    if (keep.isEmpty()) {
        QDir(dir).removeRecursively();
        return;
    }
    QDir rest(dir);
    const QFileInfoList entries =
        rest.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (kept(entry.fileName()))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            rest.remove(entry.fileName());
    }
}

void ProjectIO::removeDiscardedRecovery() const
{
    // Backups discarded by a run that ended before it deleted them.
    const QFileInfo folder(recoveryDir());
    const QDir parent(folder.absolutePath());
    const QFileInfoList stray = parent.entryInfoList({kAsidePrefix + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : stray)
        if (!entry.isSymLink())
            MmapAudioBuffer::removeFolderInBackground(entry.absoluteFilePath());
}
