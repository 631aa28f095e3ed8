#include "MmapAudioBuffer.h"

#include "FullRead.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Growth step of a growable buffer: small enough that committing one step on
// the input thread stays far below a block's duration.
constexpr qint64 kGrowStepBytes = qint64(1) << 20;

std::atomic<quint64> g_nextName{1};

// Flags of /proc/self/pagemap entries.
constexpr quint64 kPagePresent = quint64(1) << 63;
constexpr quint64 kPageSwapped = quint64(1) << 62;

qint64 pageSize()
{
    static const qint64 size = qint64(::sysconf(_SC_PAGESIZE));
    return size;
}

// The pagemap entries of `count` pages of this process from page number
// `first`; the file is opened once (a forked child opens its own).
bool pageFlags(quintptr first, qint64 count, std::vector<quint64>& flags)
{
    static const qint64 openedBy = ::getpid();
    static const int shared = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (count <= 0)
        return false;
    const bool own = ::getpid() != openedBy;
    const int f = own ? ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC) : shared;
    if (f < 0)
        return false;
    flags.resize(size_t(count));
    const bool ok = FullRead::at(f, flags.data(), count * qint64(sizeof(quint64)), qint64(first * sizeof(quint64)));
    if (own)
        ::close(f);
    return ok;
}

// Private folders are "rezivarivo-" plus the six letters and digits mkdtemp
// picks, a project's extracted sources "rezivarivo-project-" plus six; each
// holds an owner record naming the process that made it.
constexpr char kFolderPrefix[] = "rezivarivo-";
constexpr char kProjectFolderPrefix[] = "rezivarivo-project-";
constexpr int kFolderSuffixLength = 6;
constexpr char kOwnerFile[] = "owner";

QByteArray readSmallFile(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    // Files under /proc report a size of 0, so the size is not asked.
    constexpr qsizetype kLimit = 4096;
    QByteArray out;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        out.resize(kLimit);
        qsizetype got = 0;
        while (got < kLimit) {
            const ssize_t n = ::read(fd, out.data() + got, size_t(kLimit - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        out.resize(got);
    }
    ::close(fd);
    return out;
}

QByteArray readSmallFile(const char* path)
{
    return readSmallFile(AT_FDCWD, path);
}

// Start time of a process in clock ticks since boot: with the boot, it tells
// a process apart from a later one that got the same pid. 0 when unknown.
quint64 processStartTicks(qint64 pid)
{
    const QByteArray stat = readSmallFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // The command name in parentheses may hold spaces and parentheses itself;
    // the fields after its last ")" start with the third, the state.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr int kStartTimeField = 22;
    if (fields.size() < kStartTimeField - 2)
        return 0;
    bool ok = false;
    const quint64 ticks = fields.at(kStartTimeField - 3).toULongLong(&ok);
    return ok ? ticks : 0;
}

QByteArray bootId()
{
    return readSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
}

// Pids mean something only inside one pid namespace.
QByteArray pidNamespace()
{
    char buf[128];
    const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

struct OwnerRecord
{
    qint64 pid = 0;
    quint64 startTicks = 0;
    QByteArray boot;
    QByteArray pidNs;
};

QByteArray formatOwner(const OwnerRecord& o)
{
    return QByteArray::number(o.pid) + ' ' + QByteArray::number(o.startTicks) + ' '
        + (o.boot.isEmpty() ? QByteArray("-") : o.boot) + ' ' + (o.pidNs.isEmpty() ? QByteArray("-") : o.pidNs) + '\n';
}

// A record still being written (no final newline) or damaged is not parsed:
// its folder is left alone.
bool parseOwner(const QByteArray& text, OwnerRecord& o)
{
    if (!text.endsWith('\n'))
        return false;
    const QList<QByteArray> f = text.trimmed().split(' ');
    if (f.size() != 4)
        return false;
    bool okPid = false, okTicks = false;
    o.pid = f.at(0).toLongLong(&okPid);
    o.startTicks = f.at(1).toULongLong(&okTicks);
    o.boot = f.at(2) == "-" ? QByteArray() : f.at(2);
    o.pidNs = f.at(3) == "-" ? QByteArray() : f.at(3);
    return okPid && okTicks && o.pid > 0 && o.pid <= std::numeric_limits<pid_t>::max();
}

OwnerRecord currentOwner()
{
    OwnerRecord o;
    o.pid = ::getpid();
    o.startTicks = processStartTicks(o.pid);
    o.boot = bootId();
    o.pidNs = pidNamespace();
    return o;
}

// True only when the recorded process is certainly gone: another boot, or
// no process with that pid, or one that started at another time (the pid was
// reused). A record from another pid namespace cannot be judged and counts
// as alive.
bool ownerIsGone(const OwnerRecord& o, const OwnerRecord& self)
{
    if (o.pidNs != self.pidNs)
        return false;
    if (!o.boot.isEmpty() && !self.boot.isEmpty() && o.boot != self.boot)
        return true;
    if (::kill(pid_t(o.pid), 0) != 0 && errno == ESRCH)
        return true;
    const quint64 now = processStartTicks(o.pid);
    return now != 0 && o.startTicks != 0 && now != o.startTicks;
}

bool hasFolderName(const char* name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0 || std::strlen(name) != length + kFolderSuffixLength)
        return false;
    for (const char* p = name + length; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

bool isPrivateFolderName(const char* name)
{
    return hasFolderName(name, kFolderPrefix) || hasFolderName(name, kProjectFolderPrefix);
}

// Writes the owner record into the folder open as dirFd; a record already
// there is left as it is.
bool writeOwnerRecord(int dirFd)
{
    const int fd = ::openat(dirFd, kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray record = formatOwner(currentOwner());
    const bool written = ::write(fd, record.constData(), size_t(record.size())) == ssize_t(record.size());
    ::close(fd);
    return written;
}

// Empties the folder open as dirFd, descending into sub-folders by
// descriptor: a link is removed itself and never followed. The owner record
// goes last, so that a removal cut short by the process's end still leaves a
// folder the next start knows as stale.
void removeContents(int dirFd, int depth)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    }
    ::closedir(dir);
    if (depth == 0 && names.removeOne(QByteArray(kOwnerFile)))
        names.append(QByteArray(kOwnerFile));
    for (const QByteArray& name : names) {
        if (::unlinkat(dirFd, name.constData(), 0) == 0 || depth >= 8)
            continue;
        const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        removeContents(sub, depth + 1);
        ::close(sub);
        ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR);
    }
}

// Removals handed to a thread of their own, so that the caller's goes on:
// files as large as an episode take a large part of a second each to remove
// (more on a disk that discards freed blocks). One thread takes them in turn
// and ends when none is left. Never destroyed: the thread may still be at
// work when the process exits.
struct Removals
{
    std::mutex mutex;
    std::condition_variable done;
    std::deque<std::function<void()>> queued;
    int unfinished = 0; // queued or under way
    bool draining = false;
};

Removals& removals()
{
    static Removals* r = new Removals;
    return *r;
}

// Runs the queued removals until none is left; `lock` holds r.mutex.
void drainRemovals(Removals& r, std::unique_lock<std::mutex>& lock)
{
    while (!r.queued.empty()) {
        std::function<void()> job = std::move(r.queued.front());
        r.queued.pop_front();
        lock.unlock();
        job();
        lock.lock();
        --r.unfinished;
        r.done.notify_all();
    }
    r.draining = false;
}

void removeInBackground(std::function<void()> job)
{
    Removals& r = removals();
    std::unique_lock lock(r.mutex);
    r.queued.push_back(std::move(job));
    ++r.unfinished;
    if (r.draining)
        return;
    r.draining = true;
    try {
        std::thread([&r] {
            std::unique_lock lock(r.mutex);
            drainRemovals(r, lock);
        }).detach();
    } catch (const std::system_error&) {
        drainRemovals(r, lock); // no thread to be had: here, then
    }
}

// Removes the folder `name` of the folder open as parentFd, which it closes,
// as dirFd (the same folder, opened before) shows it.
void removeFolderAt(int parentFd, int dirFd, const QByteArray& name)
{
    removeContents(dirFd, 0);
    ::close(dirFd);
    ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
    ::close(parentFd);
}

// Removes the private folders under `base` left by processes that are gone.
int removeStaleFoldersIn(const QByteArray& base, const QByteArray& keep)
{
    const int baseFd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return 0;
    const int listFd = ::dup(baseFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(baseFd);
        return 0;
    }
    QList<QByteArray> candidates;
    while (const dirent* e = ::readdir(dir)) {
        if (isPrivateFolderName(e->d_name))
            candidates << QByteArray(e->d_name);
    }
    ::closedir(dir);

    const OwnerRecord self = currentOwner();
    int removed = 0;
    for (const QByteArray& name : candidates) {
        if (base + '/' + name == keep)
            continue;
        const int fd = ::openat(baseFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        OwnerRecord owner;
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && parseOwner(readSmallFile(fd, kOwnerFile), owner)
            && ownerIsGone(owner, self)) {
            removeContents(fd, 0);
            if (::unlinkat(baseFd, name.constData(), AT_REMOVEDIR) == 0) {
                ++removed;
                qDebug() << "[MmapAudioBuffer] removed the folder of a process that is gone:"
                         << QString::fromLocal8Bit(base + '/' + name);
            }
        }
        ::close(fd);
    }
    ::close(baseFd);
    return removed;
}

// The system temporary folder, or /tmp when that does not exist: the
// temporary path comes back empty for a TMPDIR naming a missing folder, and
// the private folder would land at the filesystem root.
QByteArray baseFolder()
{
    const QByteArray temp = QFile::encodeName(QDir::tempPath());
    struct stat st;
    if (!temp.isEmpty() && ::stat(temp.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return temp;
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        qWarning() << "[MmapAudioBuffer] the temporary folder does not exist, using /tmp:" << qEnvironmentVariable("TMPDIR");
    return QByteArrayLiteral("/tmp");
}

struct PrivateFolder
{
    QMutex mutex;
    QByteArray path;
    bool swept = false;

    ~PrivateFolder()
    {
        // Files of buffers that outlive static destruction are removed with the
        // folder; a killed process leaves it for the next start to remove.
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
    const QByteArray base = baseFolder();
    // The folders of killed processes hold whole takes: the first mapping of
    // a run clears them away.
    if (!state.swept) {
        state.swept = true;
        removeStaleFoldersIn(base, QByteArray());
    }
    QByteArray templ = base + '/' + kFolderPrefix + QByteArray(kFolderSuffixLength, 'X');
    if (::mkdtemp(templ.data()) == nullptr) // mkdtemp makes it 0700
        return QString();
    const int dirFd = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd >= 0) {
        // Without its record the folder still serves; only a later start cannot
        // tell that it is stale.
        if (!writeOwnerRecord(dirFd))
            qWarning() << "[MmapAudioBuffer] could not write the owner record of" << QString::fromLocal8Bit(templ);
        ::close(dirFd);
    }
    state.path = templ;
    return QString::fromLocal8Bit(state.path);
}

bool MmapAudioBuffer::claimFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!hasFolderName(name.constData(), kProjectFolderPrefix))
        return false;
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    struct stat st;
    const bool ok = ::fstat(dirFd, &st) == 0 && st.st_uid == ::geteuid() && writeOwnerRecord(dirFd);
    ::close(dirFd);
    return ok;
}

void MmapAudioBuffer::removeFolderInBackground(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == "." || name == "..")
        return;
    const QByteArray parent = slash > 0 ? path.left(slash) : QByteArrayLiteral("/");
    // Opened here: whatever takes the folder's name later, the thread
    // removes only what this folder holds.
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    const int dirFd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        ::close(parentFd);
        return;
    }
    removeInBackground([parentFd, dirFd, name] { removeFolderAt(parentFd, dirFd, name); });
}

bool MmapAudioBuffer::waitForRemovals(int timeoutMs)
{
    Removals& r = removals();
    std::unique_lock lock(r.mutex);
    const auto none = [&] { return r.unfinished == 0; };
    if (timeoutMs < 0) {
        r.done.wait(lock, none);
        return true;
    }
    return r.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), none);
}

int MmapAudioBuffer::removeStaleFolders()
{
    PrivateFolder& state = folderState();
    QMutexLocker lock(&state.mutex);
    return removeStaleFoldersIn(baseFolder(), state.path);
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
    m_mapBase = std::exchange(other.m_mapBase, nullptr);
    m_mapLength = std::exchange(other.m_mapLength, 0);
    m_fileOffset = std::exchange(other.m_fileOffset, 0);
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

bool MmapAudioBuffer::createZeros(qint64 count)
{
    release();
    if (count <= 0 || count > std::numeric_limits<qint64>::max() / qint64(sizeof(float)))
        return false;
    const qint64 bytes = count * qint64(sizeof(float));
    void* p = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        qWarning() << "[MmapAudioBuffer] mmap() failed";
        return false;
    }
    m_data = static_cast<float*>(p);
    m_count = count;
    m_byteLength = bytes;
    return true;
}

bool MmapAudioBuffer::createGrowable(qint64 maxCount)
{
    release();
    if (maxCount <= 0)
        return false;
    const qint64 bytes = ((maxCount * qint64(sizeof(float)) + kGrowStepBytes - 1) / kGrowStepBytes) * kGrowStepBytes;
    // Address space only: pages are committed one by one as the take reaches
    // them (committing ahead in steps, or prefaulting, costs milliseconds per
    // step on the input thread). No file behind it: a take written to a file
    // mapping stalls whenever the kernel throttles dirty pages, and the
    // recovery writer already keeps the take on disk.
    void* p = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        qWarning() << "[MmapAudioBuffer] mmap() failed";
        return false;
    }
    m_data = static_cast<float*>(p);
    m_reservedBytes = bytes;
    m_committedBytes = bytes;
    m_capacity = maxCount;
    return true;
}

bool MmapAudioBuffer::commitUpTo(qint64 bytes)
{
    return bytes <= m_committedBytes;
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

bool MmapAudioBuffer::appendWritten(qint64 n)
{
    if (n <= 0)
        return true;
    if (!m_data || m_capacity <= 0 || m_count + n > m_capacity || !commitUpTo((m_count + n) * qint64(sizeof(float))))
        return false;
    m_count += n;
    m_byteLength = m_count * qint64(sizeof(float));
    return true;
}

bool MmapAudioBuffer::mapFile(const QString& path, qint64 byteOffset, qint64 floatCount)
{
    release();
    if (floatCount <= 0 || byteOffset < 0 || byteOffset % qint64(sizeof(float)) != 0
        || floatCount > (std::numeric_limits<qint64>::max() - byteOffset) / qint64(sizeof(float)))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qWarning() << "[MmapAudioBuffer] cannot open the file to map:" << path;
        return false;
    }
    const qint64 bytes = floatCount * qint64(sizeof(float));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || byteOffset + bytes > qint64(st.st_size)) {
        // Pages past the end of a file raise SIGBUS when touched.
        qWarning() << "[MmapAudioBuffer] region past the end of" << path << byteOffset << bytes;
        ::close(fd);
        return false;
    }
    const qint64 page = qint64(::sysconf(_SC_PAGESIZE));
    const qint64 start = byteOffset - byteOffset % page;
    const qint64 length = byteOffset + bytes - start;
    // Private and writable: a bake in place copies the pages it writes. No
    // reservation of swap for those copies, which only bakes make.
    void* p = ::mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd, off_t(start));
    if (p == MAP_FAILED) {
        qWarning() << "[MmapAudioBuffer] mmap() of" << path << "failed:" << std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Kept open for readFromFile; m_path stays empty, so release() only
    // closes it and never removes the file.
    m_fd = fd;
    m_fileOffset = byteOffset;
    m_mapBase = p;
    m_mapLength = length;
    m_data = reinterpret_cast<float*>(static_cast<char*>(p) + (byteOffset - start));
    m_count = floatCount;
    m_byteLength = bytes;
    adviseSequential();
    return true;
}

bool MmapAudioBuffer::readAt(qint64 fileByte, char* dst, qint64 bytes) const
{
    return FullRead::at(m_fd, dst, bytes, fileByte);
}

bool MmapAudioBuffer::readFromFile(qint64 from, float* dst, qint64 n) const
{
    if (!m_mapBase || m_fd < 0 || from < 0 || n < 0 || from + n > m_count)
        return false;
    return readAt(m_fileOffset + from * qint64(sizeof(float)), reinterpret_cast<char*>(dst), n * qint64(sizeof(float)));
}

bool MmapAudioBuffer::copyOut(qint64 from, float* dst, qint64 n) const
{
    if (!m_data || from < 0 || n < 0 || from > m_count - n)
        return false;
    const qint64 bytes = n * qint64(sizeof(float));
    const char* src = reinterpret_cast<const char*>(m_data + from);
    char* out = reinterpret_cast<char*>(dst);
    // Anonymous memory (a take) holds its pages anyway.
    if (m_fd < 0) {
        std::memcpy(out, src, size_t(bytes));
        return true;
    }
    // A shared mapping of our own file is that file.
    if (!m_mapBase)
        return readAt(from * qint64(sizeof(float)), out, bytes);

    // A private mapping: a page written through it is a copy of its own that
    // the file lacks. The pages the process holds (a written copy, or a page
    // of the file read before) are read where they are; a page it does not
    // hold was never written, so the file has it.
    const qint64 page = pageSize();
    const quintptr firstPage = quintptr(src) / quintptr(page);
    const quintptr endPage = (quintptr(src) + quintptr(bytes) + quintptr(page) - 1) / quintptr(page);
    std::vector<quint64> flags;
    if (!pageFlags(firstPage, qint64(endPage - firstPage), flags)) {
        std::memcpy(out, src, size_t(bytes));
        return true;
    }
    const qint64 fileStart = m_fileOffset + from * qint64(sizeof(float));
    qint64 at = 0;
    while (at < bytes) {
        const size_t p = size_t((quintptr(src) + quintptr(at)) / quintptr(page) - firstPage);
        const bool held = (flags[p] & (kPagePresent | kPageSwapped)) != 0;
        // The run of pages with the same answer, clipped to the range.
        size_t q = p + 1;
        while (q < flags.size() && ((flags[q] & (kPagePresent | kPageSwapped)) != 0) == held)
            ++q;
        const qint64 runEnd = std::min(bytes, qint64((firstPage + q) * quintptr(page) - quintptr(src)));
        if (held)
            std::memcpy(out + at, src + at, size_t(runEnd - at));
        else if (!readAt(fileStart + at, out + at, runEnd - at))
            return false;
        at = runEnd;
    }
    return true;
}

void MmapAudioBuffer::release()
{
    void* map = m_mapBase ? m_mapBase : m_data;
    const size_t mapLength = m_mapBase         ? size_t(m_mapLength)
                             : m_reservedBytes > 0 ? size_t(m_reservedBytes)
                                                   : size_t(m_byteLength);
    const int fd = m_fd;
    const QByteArray path = m_path.isEmpty() ? QByteArray() : QFile::encodeName(m_path);
    const bool large = std::max(m_byteLength, m_committedBytes) >= kBackgroundReleaseBytes;
    m_mapBase = nullptr;
    m_mapLength = 0;
    m_fileOffset = 0;
    m_data = nullptr;
    m_fd = -1;
    m_path.clear();
    auto unmapAndRemove = [map, mapLength, fd, path] {
        if (map)
            ::munmap(map, mapLength);
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    };
    // Removing a file as large as a take takes a large part of a second, and
    // a buffer most often goes with a document put away on the GUI thread.
    // A file whose name is gone already (a source of an extraction folder
    // put away) is freed when its last mapping closes: that goes there too.
    if (large && (fd >= 0 || !path.isEmpty()))
        removeInBackground(unmapAndRemove);
    else
        unmapAndRemove();
    m_count = 0;
    m_byteLength = 0;
    m_capacity = 0;
    m_reservedBytes = 0;
    m_committedBytes = 0;
}

void MmapAudioBuffer::advise(int advice)
{
    // madvise wants a page-aligned start: a file mapping's data may lie inside its first page.
    if (m_mapBase) {
        ::madvise(m_mapBase, size_t(m_mapLength), advice);
        return;
    }
    const qint64 len = m_reservedBytes > 0 ? m_committedBytes : m_byteLength;
    if (m_data && len > 0)
        ::madvise(m_data, size_t(len), advice);
}

void MmapAudioBuffer::adviseSequential()
{
    advise(MADV_SEQUENTIAL);
}

void MmapAudioBuffer::adviseRandom()
{
    advise(MADV_RANDOM);
}
