#include "ProjectIO.h"

#include "AtomicFileWriter.h"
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
// temporaries an interrupted atomic write leaves behind. Anything else in the
// folder is not the backup's to remove.
bool isBackupFile(const QString& name)
{
    static const QRegularExpression copy(
        QStringLiteral("^track(0|[1-9][0-9]*)_src(0|[1-9][0-9]*)(-[0-9a-f]+)?\\.wav$"));
    static const QRegularExpression temporary(
        QStringLiteral("^\\.(track[0-9]+_src[0-9]+(-[0-9a-f]+)?\\.wav|project_recovery\\.json)\\..*\\.tmp$"));
    return copy.match(name).hasMatch() || temporary.match(name).hasMatch();
}

// The source's identity at a position, held weakly (see RecoveryCopy).
std::weak_ptr<const void> identityAt(const TrackModel& model, int trackIndex, int sourceIdx)
{
    QMutexLocker lock(model.mutex());
    const TrackModel::Track* t = model.trackAt(trackIndex);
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
    QJsonObject root = QJsonDocument::fromJson(buildProjectJson()).object();
    root.insert(QStringLiteral("recoveryOriginalPath"), m_currentPath);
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

void ProjectIO::saveRecoveryBackup()
{
    // A save under way writes the whole document already.
    if (m_saving)
        return;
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

    // The copies that hold the source now at their position, with what they hold.
    QHash<QString, RecoveryCopy> held;
    const int tracks = model->count();
    qDebug() << "[ProjectIO] Number of tracks:" << tracks;
    for (int t = 0; t < tracks; ++t) {
        const int sources = model->trackSourceCount(t);
        qDebug() << "[ProjectIO] Track" << t << "source count:" << sources;
        for (int s = 0; s < sources; ++s) {
            if (model->isSourceReleased(t, s))
                continue; // nothing plays it: no copy, and the description leaves it out
            const QString name = copyName(t, s);
            const std::weak_ptr<const void> identity = identityAt(*model, t, s);
            if (model->isSourceRecording(t, s)) {
                // The recovery writer owns this file until the take ends; no
                // view is taken of samples an input thread is appending to.
                qDebug() << "[ProjectIO] Source" << s << "on track" << t
                         << "is actively recording, skipping WAV backup";
                held.insert(name, {identity.lock().get(), 0, true, identity, name});
                continue;
            }
            const TrackModel::SourceView view = model->trackSourceView(t, s);
            RecoveryCopy now{view.identity, view.version, false, identity, QString()};
            const RecoveryCopy known = m_recoveryCopies.value(name);
            const QString knownFile = known.file.isEmpty() ? name : known.file;
            qDebug() << "[ProjectIO] Checking WAV backup for track" << t << "source" << s << "at"
                     << dir + QLatin1Char('/') + knownFile;
            // A finished take's copy is its backup when the model found it
            // complete (the source is then clean); any other copy must hold
            // this very content.
            const std::shared_ptr<const void> knownIdentity = known.alive.lock();
            const bool matches = knownIdentity && knownIdentity.get() == view.identity
                                 && knownIdentity == identity.lock() && (known.take || known.version == view.version);
            const QString original = unreadableSourceFile(view.identity);
            const QFileInfo knownCopy(dir + QLatin1Char('/') + knownFile);
            const bool whole = original.isEmpty() ? copyIsWhole(knownCopy.filePath(), view)
                                                  : knownCopy.isFile() && knownCopy.size() == QFileInfo(original).size();
            if (matches && !model->isSourceDirty(t, s) && whole) {
                now.file = knownFile;
                held.insert(name, now);
                continue;
            }
            if (view.channels < 1 || !view.data || view.count / view.channels < 1)
                continue; // nothing to copy; the source stays dirty
            const qint64 frames = view.count / view.channels;
            qDebug() << "[ProjectIO] Writing WAV backup of" << frames << "frames, sr" << view.sampleRate << "ch"
                     << view.channels;
            // A name of this run that no file has: the previous copy stays
            // whole until a description that no longer names it is in place.
            QString file;
            do {
                file = QStringLiteral("track%1_src%2-%3.wav")
                           .arg(t)
                           .arg(s)
                           .arg(QString::number(QDateTime::currentMSecsSinceEpoch(), 16)
                                + QString::number(++m_recoveryCopySerial, 16));
            } while (QFileInfo::exists(dir + QLatin1Char('/') + file));
            const QString path = dir + QLatin1Char('/') + file;
            if (original.isEmpty() ? FloatWavFile::writeWavFloat32(path, view.data, frames, view.sampleRate, view.channels)
                                   : copyFileAtomically(original, path)) {
                model->setSourceDirty(t, s, false);
                now.file = file;
                held.insert(name, now);
                qDebug() << "[ProjectIO] WAV backup successful";
            } else {
                // Stays dirty, so the next backup tries again.
                qWarning() << "[ProjectIO] Failed to write WAV backup to" << path;
            }
        }
    }

    const QString descriptionPath = dir + QLatin1Char('/') + kDescriptionName;
    const QByteArray description = buildProjectJsonForRecovery(held);
    QString error;
    if (!AtomicFileWriter::writeAll(descriptionPath, description, &error)) {
        // The previous description stays, and with it every copy it may name.
        qWarning() << "[ProjectIO] Failed to write project_recovery.json to" << descriptionPath << ":" << error;
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            m_recoveryCopies.insert(it.key(), it.value());
        return;
    }
    qDebug() << "[ProjectIO] project_recovery.json written successfully. Size:" << description.size();

    // Only now that the description names the new set: every copy that does
    // not hold the source at its position goes (tracks that are gone, a copy
    // that could not be replaced, a source that lost its samples), so that a
    // restore never puts one source's audio under another's name.
    QSet<QString> named;
    for (const RecoveryCopy& copy : std::as_const(held))
        named.insert(copy.file);
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (isBackupFile(name) && !named.contains(name) && !QFile::remove(dir + QLatin1Char('/') + name))
            qWarning() << "[ProjectIO] Cannot remove the stale recovery file" << name;
    }
    m_recoveryCopies = held;
    emit hasRecoveryChanged();
}

bool ProjectIO::recoverProject()
{
    if (!m_trackModel) {
        setLastError(tr("TrackModel no disponible"));
        return false;
    }
    if (refuseWhileBusy() || refuseWhileRecording())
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

    std::unique_ptr<QTemporaryDir> folder = makeExtractionFolder();
    if (!folder)
        return false;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == kDescriptionName)
            continue;
        const QString target = folder->path() + QLatin1Char('/') + entry.fileName();
        QFile::remove(target);
        QFile source(entry.filePath());
        if (!source.copy(target)) {
            setLastError(tr("Error al copiar archivo de recuperación %1: %2").arg(entry.fileName(), source.errorString()));
            return false; // the new folder goes with `folder`; the recovery folder is as it was
        }
    }

    const QString storedPath = doc.object().value(QStringLiteral("recoveryOriginalPath")).toString();
    setLoading(true);
    const bool applied = applyProjectJson(json, folder->path(), SourceFallback::RecoveryFolder);
    setLoading(false);
    if (!applied)
        return false;

    adoptExtractionFolder(std::move(folder));
    setCurrentPath(storedPath);
    if (m_trackModel)
        m_trackModel->freeFlatCaches();
    setDirty(true);
    emit projectLoaded();
    reportUnreadableSources();
    // The backup stays until the next backup or save replaces it: the
    // restored document is dirty, and a crash before then must still find it.
    return true;
}

void ProjectIO::discardRecovery()
{
    if (m_recoveryTimer)
        m_recoveryTimer->stop();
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

    // The description first: a crash half-way leaves no description that
    // names copies already gone.
    QFile::remove(dir + QLatin1Char('/') + kDescriptionName);
    if (takes.isEmpty()) {
        QDir(dir).removeRecursively();
        m_recoveryCopies.clear();
    } else {
        QDir folder(dir);
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (takes.contains(entry.fileName()))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                folder.remove(entry.fileName());
        }
        for (auto it = m_recoveryCopies.begin(); it != m_recoveryCopies.end();)
            it = takes.contains(it.key()) ? std::next(it) : m_recoveryCopies.erase(it);
    }
    emit hasRecoveryChanged();
}
