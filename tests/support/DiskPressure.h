#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The disk kept busy as a save or a backup of a long episode keeps it: one
// thread writes a file of some gigabytes as fast as the kernel takes it
// (which throttles every writer of the machine once the dirty pages pile
// up), and another drops the page cache of that file and of every file in
// the folders it watches, again and again, so whatever the process keeps
// there has to come from the disk the next time it is read.
class DiskPressure
{
public:
    // bytes: how much to write at most; less where the disk has less than
    // four times that free. dropPeriodMs: how often the cache is dropped.
    DiskPressure(const QString& file, qint64 bytes, const QStringList& watched, int dropPeriodMs = 250)
        : m_file(file), m_watched(watched), m_dropPeriod(dropPeriodMs)
    {
        struct statvfs fs{};
        const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
        if (::statvfs(dir.constData(), &fs) == 0)
            bytes = std::min<qint64>(bytes, qint64(fs.f_bavail) * qint64(fs.f_frsize) / 4);
        m_target = std::max<qint64>(0, bytes);
        m_writer = std::thread([this] { write(); });
        m_dropper = std::thread([this] { dropLoop(); });
    }
    ~DiskPressure()
    {
        stop();
        QFile::remove(m_file);
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_writer.joinable())
            m_writer.join();
        if (m_dropper.joinable())
            m_dropper.join();
    }

    bool done() const { return m_done.load(); }
    bool failed() const { return m_failed.load(); }
    qint64 written() const { return m_written.load(); }
    qint64 target() const { return m_target; }
    int drops() const { return m_drops.load(); }

private:
    bool stopping()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    void write()
    {
        const int fd = ::open(QFile::encodeName(m_file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_failed = true;
            m_done = true;
            return;
        }
        // Not zeros: a file system that compresses or skips them would spare the disk.
        QByteArray chunk(8 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = char((i * 2654435761u) >> 13);
        while (m_written.load() < m_target && !stopping()) {
            const qint64 n = std::min<qint64>(chunk.size(), m_target - m_written.load());
            const ssize_t w = ::write(fd, chunk.constData(), size_t(n));
            if (w <= 0) {
                m_failed = true;
                break;
            }
            m_written += w;
        }
        ::close(fd);
        m_done = true;
    }

    static void drop(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Dirty pages stay until they are on the disk: written first.
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

    void dropLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            lock.unlock();
            drop(m_file);
            for (const QString& folder : std::as_const(m_watched))
                for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
                    drop(f.absoluteFilePath());
            ++m_drops;
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(m_dropPeriod), [this] { return m_stop; });
        }
    }

    const QString m_file;
    const QStringList m_watched;
    const int m_dropPeriod;
    qint64 m_target = 0;
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_drops{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_writer;
    std::thread m_dropper;
};
