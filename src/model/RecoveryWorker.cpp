#include "RecoveryWorker.h"

#include "AtomicFileWriter.h"
#include "FloatWavFile.h"
#include "RecoveryStream.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// While a stream is attached the thread looks at it this often: a kill loses
// at most what arrived since, well under one input block.
constexpr std::chrono::milliseconds kStreamPoll{2};
constexpr qint64 kStreamRunFrames = 1 << 16;
// The ending of a copy not yet in place. Not the atomic writer's: a backup
// removes the temporaries of its own writes that it finds, and one of these
// is in use by this thread until its rename.
constexpr char kPendingEnding[] = ".open";

} // namespace

RecoveryWorker::RecoveryWorker(QObject* parent)
    : QObject(parent)
{
    m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
    QDir().mkpath(m_folder);
    m_thread = std::thread([this] { run(); });
}

RecoveryWorker::~RecoveryWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_wake.notify_all();
    }
    m_thread.join();
}

QString RecoveryWorker::copyPath(const QString& folder, int trackIndex, int sourceIdx)
{
    return QStringLiteral("%1/track%2_src%3.wav").arg(folder).arg(trackIndex).arg(sourceIdx);
}

QString RecoveryWorker::copyOfPending(const QString& fileName)
{
    // As the temporary's name is made: "." + the copy's name + "." + a tag + the ending.
    const QLatin1String ending(kPendingEnding);
    if (!fileName.startsWith(QLatin1Char('.')) || !fileName.endsWith(ending))
        return QString();
    const QString stem = fileName.mid(1, fileName.size() - 1 - ending.size());
    const qsizetype tag = stem.lastIndexOf(QLatin1Char('.'));
    return tag > 0 ? stem.left(tag) : QString();
}

bool RecoveryWorker::removeUnlessWritten(const QString& path, bool* inUse)
{
    if (inUse)
        *inUse = false;
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return ::unlink(name.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        if (inUse)
            *inUse = true;
        return true;
    }
    // A writer may put a new copy under the name at any moment: the file
    // goes aside by a rename first, and only the one found free is removed.
    const QByteArray aside = AtomicFileWriter::temporaryNameBeside(name, ".gone");
    if (::rename(name.constData(), aside.constData()) != 0)
        return errno == ENOENT;
    struct stat held, moved;
    if (::fstat(fd, &held) == 0 && ::lstat(aside.constData(), &moved) == 0
        && (held.st_dev != moved.st_dev || held.st_ino != moved.st_ino)) {
        // A new copy took the name meanwhile: it goes back, unless a newer one
        // is there already.
        ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE);
        if (inUse)
            *inUse = true;
        return true;
    }
    return ::unlink(aside.constData()) == 0;
}

void RecoveryWorker::enqueue(RecoveryJob&& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.enqueue(std::move(job));
    m_wake.notify_one();
}

void RecoveryWorker::enqueueOpenJob(int trackIndex, int sourceIdx, int sampleRate, int channels)
{
    RecoveryJob job;
    job.type = RecoveryJob::Open;
    job.trackIndex = trackIndex;
    job.sourceIdx = sourceIdx;
    job.sampleRate = sampleRate;
    job.channels = channels;
    enqueue(std::move(job));
}

void RecoveryWorker::enqueueAppendJob(int trackIndex, int sourceIdx, const float* samples, int count)
{
    RecoveryJob job;
    job.type = RecoveryJob::Append;
    job.trackIndex = trackIndex;
    job.sourceIdx = sourceIdx;
    if (samples && count > 0)
        job.samples = QList<float>(samples, samples + count);
    enqueue(std::move(job));
}

void RecoveryWorker::enqueueCloseJob(int trackIndex, int sourceIdx)
{
    RecoveryJob job;
    job.type = RecoveryJob::Close;
    job.trackIndex = trackIndex;
    job.sourceIdx = sourceIdx;
    enqueue(std::move(job));
}

void RecoveryWorker::enqueueFeedJob(int trackIndex, int sourceIdx, std::shared_ptr<RecoveryStream> stream)
{
    RecoveryJob job;
    job.type = RecoveryJob::Feed;
    job.trackIndex = trackIndex;
    job.sourceIdx = sourceIdx;
    job.stream = std::move(stream);
    enqueue(std::move(job));
}

void RecoveryWorker::run()
{
    while (true) {
        RecoveryJob job;
        bool haveJob = false;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.isEmpty() && m_running) {
                if (m_streams > 0)
                    m_wake.wait_for(lock, kStreamPoll);
                else
                    m_wake.wait(lock);
            }
            if (!m_queue.isEmpty()) {
                job = m_queue.dequeue();
                haveJob = true;
            } else {
                stopping = !m_running;
            }
        }
        // Streams are read only with the queue empty: a block that reached a
        // stream was pushed after every job queued before it, so the copy
        // gets them in that order.
        if (haveJob)
            processJob(job);
        else if (stopping)
            break;
        else
            drainStreams();
    }
    drainStreams();
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        detachStream(it.key(), *it);
        if (it->file && it->file->isOpen())
            it->file->close();
    }
}

std::shared_ptr<QFile> RecoveryWorker::createCopy(const QString& path, int sampleRate, int channels)
{
    // The copy appears with its header in place: written under a hidden name
    // beside it, synced and renamed over whatever held its name, so a crash
    // at any instant leaves the file that was there, or a copy every reader
    // takes. The file stays open across the rename; the blocks follow.
    const QFileInfo target(path);
    const QByteArray encoded = QFile::encodeName(target.absoluteFilePath());
    // What a run that died between these steps left of this copy.
    QDir folder(target.absolutePath());
    const QStringList hidden = folder.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : hidden)
        if (copyOfPending(name) == target.fileName())
            folder.remove(name);

    auto file = std::make_shared<QFile>();
    bool created = false;
    for (int attempt = 0; attempt < 16 && !created; ++attempt) {
        file->setFileName(QFile::decodeName(AtomicFileWriter::temporaryNameBeside(encoded, kPendingEnding)));
        // Unbuffered: what a write returns is what reached the file, and a
        // header update never pushes out blocks behind the data.
        created = file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    if (!created) {
        qWarning().noquote() << "[RecoveryWorker] No se pudo abrir archivo de recuperación:" << path << file->errorString();
        return nullptr;
    }
    // Held while the copy is open, and let go with its descriptor however the
    // process ends: what tells a backup's clean-up that this copy is in use.
    ::flock(file->handle(), LOCK_SH | LOCK_NB);
    const QString pending = file->fileName();
    const QByteArray header = FloatWavFile::header(0, sampleRate, channels);
    QString error;
    bool placed = file->write(header) == header.size() && file->flush();
    if (!placed)
        error = file->errorString();
    else
        placed = AtomicFileWriter::replaceWith(pending, target.absoluteFilePath(), &error)
                 // Renamed, only its folder not synced: the copy is there.
                 || (!QFileInfo::exists(pending) && QFileInfo(path).isFile());
    if (!placed) {
        qWarning().noquote() << "[RecoveryWorker] No se pudo abrir archivo de recuperación:" << path << error;
        file->close();
        QFile::remove(pending);
        return nullptr;
    }
    return file;
}

void RecoveryWorker::appendToCopy(const QPair<int, int>& key, OpenRecoveryFile& copy, const float* samples,
                                  qint64 count)
{
    if (count <= 0 || copy.failed)
        return;
    const qint64 bytes = count * qint64(sizeof(float));
    const qint64 wrote = copy.file->write(reinterpret_cast<const char*>(samples), bytes);
    if (wrote == bytes) {
        copy.framesWritten += count / copy.channels;
        return;
    }
    // A full or failing disk: the copy keeps the whole frames that reached
    // it and takes nothing after a block it lost, so it stays the take's
    // beginning, never a take with a hole in it.
    copy.failed = true;
    copy.framesWritten += std::max<qint64>(0, wrote) / (qint64(sizeof(float)) * copy.channels);
    qWarning().noquote() << QStringLiteral("[RecoveryWorker] No se pudo escribir en la copia de recuperación de la "
                                           "pista %1 (fuente %2): %3; se queda en %4 frames")
                                .arg(key.first)
                                .arg(key.second)
                                .arg(copy.file->errorString())
                                .arg(copy.framesWritten);
}

void RecoveryWorker::updateHeader(OpenRecoveryFile& copy)
{
    // Keep both size fields current after every block, so that a copy cut
    // short by a crash is still a complete file up to this block.
    QFile& f = *copy.file;
    const qint64 dataBytes = copy.framesWritten * copy.channels * 4;
    const bool fits = dataBytes <= qint64(0xFFFFFFFFu) - 36;
    const qint64 pos = f.pos();
    uchar v[4];
    if (f.seek(4)) {
        qToLittleEndian<quint32>(fits ? quint32(36 + dataBytes) : 0u, v);
        f.write(reinterpret_cast<const char*>(v), 4);
    }
    if (f.seek(40)) {
        qToLittleEndian<quint32>(fits ? quint32(dataBytes) : 0u, v);
        f.write(reinterpret_cast<const char*>(v), 4);
    }
    f.seek(pos);
    f.flush();
}

bool RecoveryWorker::drainStreams()
{
    if (m_streams == 0)
        return false;
    bool wrote = false;
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (!it->stream)
            continue;
        const qint64 before = it->framesWritten;
        drainStream(it.key(), *it);
        wrote = wrote || it->framesWritten != before;
    }
    return wrote;
}

void RecoveryWorker::drainStream(const QPair<int, int>& key, OpenRecoveryFile& copy)
{
    RecoveryStream& s = *copy.stream;
    if (!copy.file || !copy.file->isOpen())
        return;
    bool any = false;
    const float* data = nullptr;
    qint64 n = 0;
    while (!copy.failed && (n = s.peek(&data, kStreamRunFrames)) > 0) {
        appendToCopy(key, copy, data, n * s.channels());
        s.consume(n);
        any = true;
    }
    if (any)
        updateHeader(copy);
    if (copy.failed)
        s.close(); // its producer learns that the copy lacks the take's end
    if (!s.complete() && !copy.refusalLogged) {
        copy.refusalLogged = true;
        qWarning().noquote() << QStringLiteral("[RecoveryWorker] La copia de recuperación de la pista %1 (fuente %2) "
                                               "no siguió a la toma: el disco no la escribió a tiempo")
                                    .arg(key.first)
                                    .arg(key.second);
    }
}

void RecoveryWorker::detachStream(const QPair<int, int>& key, OpenRecoveryFile& copy)
{
    if (!copy.stream)
        return;
    drainStream(key, copy);
    copy.stream->close();
    if (const qint64 lost = copy.stream->framesRefused(); lost > 0)
        qWarning().noquote() << QStringLiteral("[RecoveryWorker] A la copia de recuperación de la pista %1 (fuente %2) "
                                               "le faltan %3 frames del final de la toma")
                                    .arg(key.first)
                                    .arg(key.second)
                                    .arg(lost);
    copy.stream.reset();
    --m_streams;
}

void RecoveryWorker::processJob(const RecoveryJob& job)
{
    const QPair<int, int> key(job.trackIndex, job.sourceIdx);
    switch (job.type) {
    case RecoveryJob::Open: {
        const QString path = copyPath(m_folder, job.trackIndex, job.sourceIdx);
        if (job.channels < 1) {
            qWarning() << "[RecoveryWorker] No se pudo abrir archivo de recuperación:" << path << "(canales:" << job.channels << ")";
            return;
        }
        if (auto old = m_open.find(key); old != m_open.end()) {
            detachStream(key, *old);
            m_open.erase(old);
        }
        auto file = createCopy(path, job.sampleRate, job.channels);
        if (!file)
            return;
        OpenRecoveryFile copy;
        copy.file = std::move(file);
        copy.channels = job.channels;
        copy.sampleRate = job.sampleRate;
        m_open.insert(key, std::move(copy));
        break;
    }
    case RecoveryJob::Append: {
        auto it = m_open.find(key);
        if (it == m_open.end() || !it->file || !it->file->isOpen())
            return;
        appendToCopy(key, *it, job.samples.constData(), job.samples.size());
        updateHeader(*it);
        break;
    }
    case RecoveryJob::Feed: {
        if (!job.stream)
            return;
        auto it = m_open.find(key);
        if (it == m_open.end() || !it->file || !it->file->isOpen() || job.stream->channels() != it->channels) {
            job.stream->close();
            return;
        }
        detachStream(key, *it);
        it->stream = job.stream;
        ++m_streams;
        break;
    }
    case RecoveryJob::Close: {
        auto it = m_open.find(key);
        if (it == m_open.end())
            return;
        detachStream(key, *it); // the take's last blocks first
        if (it->file && it->file->isOpen())
            it->file->close();
        m_open.erase(it);
        break;
    }
    }
}
