#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Entries that are not regular files, made by a test in a folder of its own:
// a FIFO, a unix socket and a character device node of its own (the null
// device's numbers, so that even a writer that wrongly replaced it would
// touch nothing but the test's folder).
namespace SpecialFiles {

inline QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(encoded(path).constData(), 0644) == 0;
}

// The socket file stays once the descriptor is closed.
inline bool makeSocket(const QString& path)
{
    const QByteArray p = encoded(path);
    sockaddr_un addr{};
    if (size_t(p.size()) >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Needs the right to make device nodes (root in most containers); false
// when it is refused.
inline bool makeCharDevice(const QString& path)
{
    return ::mknod(encoded(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Makes an entry of the kind named ("fifo", "socket", "device"); false when
// it cannot be made here.
inline bool make(const QString& kind, const QString& path)
{
    if (kind == QLatin1String("fifo"))
        return makeFifo(path);
    if (kind == QLatin1String("socket"))
        return makeSocket(path);
    if (kind == QLatin1String("device"))
        return makeCharDevice(path);
    return false;
}

// The file type bits of the entry itself (S_IFIFO, S_IFLNK, …), 0 when
// there is none.
inline mode_t typeOf(const QString& path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

inline mode_t typeOfKind(const QString& kind)
{
    if (kind == QLatin1String("fifo"))
        return S_IFIFO;
    if (kind == QLatin1String("socket"))
        return S_IFSOCK;
    if (kind == QLatin1String("device"))
        return S_IFCHR;
    return S_IFREG;
}

// Keeps a test from hanging when the code under test wrongly opens a FIFO
// for reading and blocks there: after `patienceMs` it opens the other end
// (and closes it at once), which lets the blocked reader see the end of the
// file. fired() then tells the test that the code did block.
class FifoWatchdog
{
public:
    FifoWatchdog(const QString& fifo, int patienceMs) : m_fifo(encoded(fifo))
    {
        m_thread = std::thread([this, patienceMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::milliseconds(patienceMs), [this] { return m_stop; }))
                return;
            // A writer's open without a reader fails at once (ENXIO); it is
            // tried again until the blocked reader is there, or the test ends.
            while (!m_stop) {
                const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    m_fired = true;
                    return;
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
            }
        });
    }
    ~FifoWatchdog() { stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    QByteArray m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

} // namespace SpecialFiles
