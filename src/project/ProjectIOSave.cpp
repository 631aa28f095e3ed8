// Saving the document into a project archive, as a job of the runner: the
// job takes the description and a view of every source on the GUI thread,
// writes the archive on the runner's worker and puts the service's state in
// place on the GUI thread again.
#include "ProjectIO.h"

#include "AtomicFileWriter.h"
#include "FloatWavFile.h"
#include "JobRunner.h"
#include "ProjectArchive.h"
#include "TrackModel.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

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

class ProjectIO::SaveJob final : public ProjectIO::Job
{
public:
    SaveJob(ProjectIO* io, const QString& target) : m_io(io), m_target(target) {}

    // The user's destination: a link there keeps pointing at the saved project.
    bool openTarget()
    {
        if (m_out.open(m_target, AtomicFileWriter::LinkMode::Follow))
            return true;
        m_io->setLastError(ProjectIO::tr("Fallo al abrir el archivo de guardado") + QStringLiteral(": ")
                           + m_out.errorString());
        return false;
    }

    // What the archive holds is taken when the job's turn comes: a save
    // asked for while an edit runs saves the document as that edit left it.
    void begin() override
    {
        if (!m_io->m_trackModel) {
            m_modelGone = true;
            return;
        }
        takeCover();
        m_json = m_io->buildProjectJson();
        takeSources();
        // Every entry carries the time of the save, which archivers show as its date.
        m_savedAt = QDateTime::currentSecsSinceEpoch();
        m_changesBefore = m_io->m_changes;
    }

    // An episode's sources are gigabytes: they are written on the runner's
    // worker while the GUI thread goes on painting.
    void work(JobContext& context) override
    {
        if (m_modelGone) {
            m_out.cancel();
            return;
        }
        m_ok = writeArchive(context) && m_out.commit();
        if (!m_ok) {
            m_writeError = m_out.errorString();
            m_out.cancel(); // the partial copy can be as large as the episode
        }
        // The snapshots go with the worker's job, not with the result.
        m_entries.clear();
    }

    void finish() override
    {
        if (m_modelGone) {
            m_io->setLastError(ProjectIO::tr("TrackModel no disponible"));
            return;
        }
        if (!m_ok) {
            reportFailure();
            return;
        }
        const bool changedMeanwhile = m_io->m_changes != m_changesBefore;
        m_io->setCurrentPath(m_target);
        m_io->setDirty(changedMeanwhile);
        m_io->discardRecovery();
        // What changed while the save wrote is in no file yet: its backup
        // is due as for any change.
        if (changedMeanwhile && m_io->m_recoveryTimer)
            m_io->m_recoveryTimer->start();
        emit m_io->projectSaved();
        qDebug() << "[ProjectIO] Proyecto guardado (streaming):" << m_target << "(" << m_trackCount << "pistas,"
                 << m_sourceCount << "sources )";
        m_saved = true;
    }

    bool saved() const { return m_saved; }

private:
    struct Entry
    {
        QString name;
        TrackModel::SourceView view;
        QString original;
    };

    // The cover key goes into the description; a save that fails puts the
    // key back as it was (and only the key: the map may have been written
    // meanwhile).
    void takeCover()
    {
        QVariantMap& metadata = m_io->m_metadata;
        const QString coverPath = metadata.value(QStringLiteral("coverPath")).toString();
        const QFileInfo coverInfo(coverPath);
        m_coverKeyBefore = metadata.value(kCoverKey);
        if (!coverPath.isEmpty() && coverInfo.exists() && coverInfo.isFile()) {
            QFile f(coverPath);
            if (f.open(QIODevice::ReadOnly)) {
                m_cover = f.readAll();
                m_coverName = coverEntryName(coverPath);
                metadata.insert(kCoverKey, m_coverName);
            } else {
                // No cover entry: the key must not name one.
                metadata.remove(kCoverKey);
            }
        } else {
            metadata.remove(kCoverKey);
        }
        m_coverKeySaved = metadata.value(kCoverKey);
    }

    // Each source as a consistent snapshot held by reference (a take that
    // grows or an edit made meanwhile neither moves nor changes the floats
    // its view holds), or as the file it was opened from when it stands in
    // as silence for a file that did not read, which is saved as that file
    // and never as the silence.
    void takeSources()
    {
        const TrackModel* model = m_io->m_trackModel.data();
        m_trackCount = model->count();
        for (int t = 0; t < m_trackCount; ++t) {
            const int sourceCount = model->trackSourceCount(t);
            for (int s = 0; s < sourceCount; ++s) {
                if (model->isSourceReleased(t, s))
                    continue; // nothing plays it; the description leaves it out
                TrackModel::SourceView view = model->trackSourceView(t, s);
                if (!view.data || view.channels <= 0 || view.count < view.channels)
                    continue;
                const QString original = m_io->unreadableSourceFile(view.identity);
                m_entries.append(
                    {QStringLiteral("sources/track%1_src%2.wav").arg(t).arg(s), std::move(view), original});
            }
        }
        m_sourceCount = int(m_entries.size());
    }

    // The entries up to the archive's end, with the progress counted in floats.
    bool writeArchive(JobContext& context)
    {
        qint64 total = 0, done = 0;
        for (const Entry& e : std::as_const(m_entries))
            total += e.original.isEmpty() ? e.view.count : QFileInfo(e.original).size() / qint64(sizeof(float));
        if (!ProjectArchive::writeTarEntry(m_out, QStringLiteral("project.json"), m_json, m_savedAt))
            return false;
        for (const Entry& e : std::as_const(m_entries)) {
            if (!e.original.isEmpty()) {
                bool unreadable = false;
                const bool written = copySourceEntry(m_out, e.name, e.original, m_savedAt, &unreadable);
                if (unreadable)
                    m_unreadableFile = e.original;
                if (!written)
                    return false;
                done += QFileInfo(e.original).size() / qint64(sizeof(float));
            } else {
                if (!writeSourceEntry(m_out, e.name, e.view, m_savedAt))
                    return false;
                done += e.view.count;
            }
            if (total > 0)
                context.setProgress(double(done) / double(total));
        }
        if (!m_coverName.isEmpty() && !m_cover.isEmpty()
            && !ProjectArchive::writeTarEntry(m_out, m_coverName, m_cover, m_savedAt))
            return false;
        return ProjectArchive::writeTarEnd(m_out);
    }

    void reportFailure()
    {
        QVariantMap& metadata = m_io->m_metadata;
        if (metadata.value(kCoverKey) == m_coverKeySaved) {
            if (m_coverKeyBefore.isValid())
                metadata.insert(kCoverKey, m_coverKeyBefore);
            else
                metadata.remove(kCoverKey);
        }
        if (!m_unreadableFile.isEmpty())
            m_io->setLastError(
                ProjectIO::tr("No se pudo guardar el proyecto: no se pudo leer el archivo original de una fuente (%1)")
                    .arg(QFileInfo(m_unreadableFile).fileName()));
        else
            m_io->setLastError(ProjectIO::tr("No se pudo guardar el proyecto: %1").arg(m_writeError));
        qWarning() << "[ProjectIO] save failed:" << m_target << m_writeError;
    }

    ProjectIO* m_io;
    const QString m_target;
    AtomicFileWriter m_out;
    QByteArray m_json;
    QByteArray m_cover;
    QString m_coverName;
    QList<Entry> m_entries;
    qint64 m_savedAt = 0;
    int m_trackCount = 0;
    int m_sourceCount = 0;
    // The cover key as it was before the save and as the save set it.
    QVariant m_coverKeyBefore;
    QVariant m_coverKeySaved;
    quint64 m_changesBefore = 0;
    bool m_modelGone = false;
    bool m_ok = false;
    bool m_saved = false;
    QString m_unreadableFile;
    QString m_writeError;
};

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
    auto job = std::make_shared<SaveJob>(this, target);
    if (!job->openTarget())
        return false;
    if (!runJob(JobKind::Save, saveLabel(), job))
        return false; // the writer's temporary file goes with the job
    // The save command reads the result and lastError() as soon as the call
    // returns, and save runs synchronously for its callers: the window goes
    // on painting in the runner's loop while the archive is written.
    jobRunner()->waitForIdle();
    return job->saved();
}
