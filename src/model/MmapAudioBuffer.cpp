#include "MmapAudioBuffer.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Growth step of a growable buffer: small enough that committing one step on
// the input thread stays far below a block's duration.
constexpr qint64 kGrowStepBytes = qint64(4) << 20;

std::atomic<quint64> g_nextName{1};

struct PrivateFolder
{
    QMutex mutex;
    QByteArray path;

    ~PrivateFolder()
    {
        // Files of buffers that outlive static destruction are removed with the
        // folder; a crash leaves the folder for the temporary-folder cleaner.
        if (path.isEmpty())
            return;
        QDir dir(QString::fromLocal8Bit(path));
        dir.removeRecursively();
    }
};

PrivateFolder& folderState()
{
    static PrivateFolder state;
    return state;
}

} // namespace

QString MmapAudioBuffer::privateFolder()
{
    PrivateFolder& state = folderState();
    QMutexLocker lock(&state.mutex);
    if (!state.path.isEmpty()) {
        struct stat st;
        if (::lstat(state.path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            return QString::fromLocal8Bit(state.path);
        state.path.clear();
    }
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/rezivarivo-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) // mkdtemp makes it 0700
        return QString();
    state.path = templ;
    return QString::fromLocal8Bit(state.path);
}

MmapAudioBuffer::~MmapAudioBuffer()
{
    release();
}

MmapAudioBuffer::MmapAudioBuffer(MmapAudioBuffer&& other) noexcept
{
    *this = std::move(other);
}

MmapAudioBuffer& MmapAudioBuffer::operator=(MmapAudioBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    m_data = std::exchange(other.m_data, nullptr);
    m_count = std::exchange(other.m_count, 0);
    m_byteLength = std::exchange(other.m_byteLength, 0);
    m_path = std::exchange(other.m_path, QString());
    m_fd = std::exchange(other.m_fd, -1);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_reservedBytes = std::exchange(other.m_reservedBytes, 0);
    m_committedBytes = std::exchange(other.m_committedBytes, 0);
    return *this;
}

bool MmapAudioBuffer::openUniqueFile()
{
    const QString folder = privateFolder();
    if (folder.isEmpty()) {
        qWarning() << "[MmapAudioBuffer] open() failed:" << QDir::tempPath();
        return false;
    }
    // A name that exists already (planted or left over) is skipped, never reused.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const quint64 n = g_nextName.fetch_add(1, std::memory_order_relaxed);
        m_path = folder + QStringLiteral("/morv_mmap_%1_%2.raw").arg(::getpid()).arg(n, 0, 16);
        const QByteArray native = QFile::encodeName(m_path);
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    qWarning() << "[MmapAudioBuffer] open() failed:" << m_path;
    m_path.clear();
    return false;
}

bool MmapAudioBuffer::create(qint64 count)
{
    release();
    if (count <= 0)
        return false;
    m_count = count;
    m_byteLength = count * qint64(sizeof(float));
    if (!openUniqueFile())
        return false;
    // posix_fallocate rather than ftruncate: a sparse file would fault with
    // SIGBUS on the first write that finds the disk full.
    if (::posix_fallocate(m_fd, 0, off_t(m_byteLength)) != 0) {
        qWarning() << "[MmapAudioBuffer] ftruncate() failed";
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
        return false;
    }
    void* p = ::mmap(nullptr, size_t(m_byteLength), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) {
        qWarning() << "[MmapAudioBuffer] mmap() failed";
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
        return false;
    }
    m_data = static_cast<float*>(p);
    adviseSequential();
    return true;
}

bool MmapAudioBuffer::fromVector(const float* src, qint64 count)
{
    if (!create(count))
        return false;
    if (src)
        std::memcpy(m_data, src, size_t(count) * sizeof(float));
    return true;
}

bool MmapAudioBuffer::createGrowable(qint64 maxCount)
{
    release();
    if (maxCount <= 0)
        return false;
    const qint64 bytes = ((maxCount * qint64(sizeof(float)) + kGrowStepBytes - 1) / kGrowStepBytes) * kGrowStepBytes;
    void* p = ::mmap(nullptr, size_t(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        qWarning() << "[MmapAudioBuffer] mmap() failed";
        return false;
    }
    m_data = static_cast<float*>(p);
    m_reservedBytes = bytes;
    m_capacity = maxCount;
    // Without a file the take still grows, in anonymous memory.
    if (!openUniqueFile())
        m_fd = -1;
    return true;
}

bool MmapAudioBuffer::commitUpTo(qint64 bytes)
{
    while (m_committedBytes < bytes) {
        const qint64 step = std::min(kGrowStepBytes, m_reservedBytes - m_committedBytes);
        if (step <= 0)
            return false;
        char* at = reinterpret_cast<char*>(m_data) + m_committedBytes;
        void* p = MAP_FAILED;
        if (m_fd >= 0 && ::posix_fallocate(m_fd, off_t(m_committedBytes), off_t(step)) == 0)
            p = ::mmap(at, size_t(step), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, off_t(m_committedBytes));
        if (p == MAP_FAILED) {
            // The disk is full (or there is no file): keep growing in memory
            // from here on rather than lose recorded frames.
            if (m_fd >= 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            p = ::mmap(at, size_t(step), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (p == MAP_FAILED)
                return false;
        }
        m_committedBytes += step;
    }
    return true;
}

bool MmapAudioBuffer::append(const float* src, qint64 n)
{
    if (n <= 0)
        return true;
    if (!m_data || m_capacity <= 0 || m_count + n > m_capacity)
        return false;
    if (!commitUpTo((m_count + n) * qint64(sizeof(float))))
        return false;
    if (src)
        std::memcpy(m_data + m_count, src, size_t(n) * sizeof(float));
    else
        std::memset(m_data + m_count, 0, size_t(n) * sizeof(float));
    m_count += n;
    m_byteLength = m_count * qint64(sizeof(float));
    return true;
}

bool MmapAudioBuffer::appendZeros(qint64 n)
{
    return append(nullptr, n);
}

void MmapAudioBuffer::release()
{
    if (m_data) {
        const qint64 mapped = m_reservedBytes > 0 ? m_reservedBytes : m_byteLength;
        ::munmap(m_data, size_t(mapped));
        m_data = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.isEmpty()) {
        ::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
    }
    m_count = 0;
    m_byteLength = 0;
    m_capacity = 0;
    m_reservedBytes = 0;
    m_committedBytes = 0;
}

void MmapAudioBuffer::adviseSequential()
{
    const qint64 len = m_reservedBytes > 0 ? m_committedBytes : m_byteLength;
    if (m_data && len > 0)
        ::madvise(m_data, size_t(len), MADV_SEQUENTIAL);
}

void MmapAudioBuffer::adviseRandom()
{
    const qint64 len = m_reservedBytes > 0 ? m_committedBytes : m_byteLength;
    if (m_data && len > 0)
        ::madvise(m_data, size_t(len), MADV_RANDOM);
}
