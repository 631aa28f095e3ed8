#include "RecoveryWorker.h"

#include "FloatWavFile.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QtEndian>

RecoveryWorker::RecoveryWorker(QObject* parent)
    : QThread(parent)
{
    m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
    QDir().mkpath(m_folder);
    start();
}

RecoveryWorker::~RecoveryWorker()
{
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_wake.wakeAll();
    }
    wait();
}

QString RecoveryWorker::copyPath(const QString& folder, int trackIndex, int sourceIdx)
{
    return QStringLiteral("%1/track%2_src%3.wav").arg(folder).arg(trackIndex).arg(sourceIdx);
}

void RecoveryWorker::enqueue(RecoveryJob&& job)
{
    QMutexLocker lock(&m_mutex);
    m_queue.enqueue(std::move(job));
    m_wake.wakeOne();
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

void RecoveryWorker::run()
{
    while (true) {
        RecoveryJob job;
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.isEmpty() && m_running)
                m_wake.wait(&m_mutex);
            if (m_queue.isEmpty())
                break;
            job = m_queue.dequeue();
        }
        processJob(job);
    }
    for (auto& entry : m_open) {
        if (entry.file && entry.file->isOpen())
            entry.file->close();
    }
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
        m_open.remove(key);
        if (QFile::exists(path))
            QFile::remove(path);
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::WriteOnly)) {
            qWarning() << "[RecoveryWorker] No se pudo abrir archivo de recuperación:" << path;
            return;
        }
        file->write(FloatWavFile::header(0, job.sampleRate, job.channels));
        file->flush();
        m_open.insert(key, OpenRecoveryFile{file, job.channels, job.sampleRate, 0});
        break;
    }
    case RecoveryJob::Append: {
        auto it = m_open.find(key);
        if (it == m_open.end() || !it->file || !it->file->isOpen())
            return;
        QFile& f = *it->file;
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(job.samples.constData()),
                                                         job.samples.size() * qsizetype(sizeof(float)));
        f.write(bytes);
        it->framesWritten += job.samples.size() / it->channels;
        // Keep both size fields current after every block, so that a copy cut
        // short by a crash is still a complete file up to this block.
        const qint64 dataBytes = it->framesWritten * it->channels * 4;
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
        break;
    }
    case RecoveryJob::Close: {
        auto it = m_open.find(key);
        if (it == m_open.end())
            return;
        if (it->file && it->file->isOpen())
            it->file->close();
        m_open.erase(it);
        break;
    }
    }
}
