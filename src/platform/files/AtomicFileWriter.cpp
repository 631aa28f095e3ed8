#include "AtomicFileWriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small writes (a header, a line of text) are gathered up to this size, so a
// caller streaming small pieces does not pay a system call for each.
constexpr qint64 kBufferSize = 1 << 16;

// Leaves room in a 255-byte name for the dot, the random part and ".tmp".
constexpr qsizetype kMaxTempStem = 200;

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

int modeFrom(QFileDevice::Permissions p)
{
    int mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) mode |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther) mode |= S_IROTH;
    if (p & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

} // namespace

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::open(const QString& targetPath)
{
    discard();
    m_target = targetPath;
    m_error.clear();
    m_failed = false;
    m_mode = -1;
    m_buffer.resize(0);

    const QFileInfo info(targetPath);
    const QString name = info.fileName();
    if (targetPath.isEmpty() || name.isEmpty()) {
        m_error = QStringLiteral("no file name in \"%1\"").arg(targetPath);
        qWarning().noquote() << "[AtomicFileWriter]" << m_error;
        return false;
    }
    m_targetName = QFile::encodeName(info.absoluteFilePath());

    struct stat st;
    if (::lstat(m_targetName.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            m_error = QStringLiteral("%1 is a folder").arg(targetPath);
            qWarning().noquote() << "[AtomicFileWriter]" << m_error;
            return false;
        }
        if (S_ISREG(st.st_mode))
            m_mode = int(st.st_mode & 0777);
    }

    // Hidden, so folder listings never show a save in progress.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray stem = QFile::encodeName(name).left(kMaxTempStem);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const QByteArray temp = folder + "/." + stem + '.' + tag + ".tmp";
        // 0666 lets the umask give a new file the usual permissions.
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_tempName = temp;
            return true;
        }
        if (errno != EEXIST && errno != EINTR)
            return fail(QStringLiteral("cannot create a temporary file beside %1").arg(targetPath), errno);
    }
    return fail(QStringLiteral("cannot create a temporary file beside %1").arg(targetPath), EEXIST);
}

bool AtomicFileWriter::write(const char* data, qint64 size)
{
    if (!isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("write without an open file");
        return false;
    }
    if (m_failed || size < 0)
        return false;
    if (size == 0)
        return true;
    if (m_buffer.size() + size > kBufferSize && !flushBuffer())
        return false;
    if (size >= kBufferSize)
        return writeOut(data, size);
    m_buffer.append(data, size);
    return true;
}

void AtomicFileWriter::setPermissions(QFileDevice::Permissions permissions)
{
    m_mode = modeFrom(permissions);
}

bool AtomicFileWriter::commit()
{
    if (!isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("commit without an open file");
        return false;
    }
    if (m_failed || !flushBuffer()) {
        discard();
        return false;
    }
    if (m_mode >= 0 && ::fchmod(m_fd, mode_t(m_mode)) != 0) {
        fail(QStringLiteral("cannot set the permissions of %1").arg(m_target), errno);
        discard();
        return false;
    }
    if (::fsync(m_fd) != 0) {
        fail(QStringLiteral("cannot sync %1").arg(m_target), errno);
        discard();
        return false;
    }
    // After a successful fsync a close can still report a deferred write
    // error (network file systems); EINTR leaves the descriptor closed on Linux.
    const int closed = ::close(m_fd);
    const int closeErr = errno;
    m_fd = -1;
    if (closed != 0 && closeErr != EINTR) {
        fail(QStringLiteral("cannot close %1").arg(m_target), closeErr);
        discard();
        return false;
    }
    if (::rename(m_tempName.constData(), m_targetName.constData()) != 0) {
        fail(QStringLiteral("cannot replace %1").arg(m_target), errno);
        discard();
        return false;
    }
    m_tempName.clear();

    // The rename itself lives in the folder: without syncing it a crash can
    // bring back the old name.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(QStringLiteral("%1 is written but its folder cannot be synced").arg(m_target), errno);
    const bool synced = ::fsync(dirFd) == 0 || errno == EINVAL; // EINVAL: the file system cannot sync folders
    const int syncErr = errno;
    ::close(dirFd);
    if (!synced)
        return fail(QStringLiteral("%1 is written but its folder cannot be synced").arg(m_target), syncErr);
    return true;
}

void AtomicFileWriter::cancel()
{
    discard();
}

bool AtomicFileWriter::writeAll(const QString& targetPath, const QByteArray& bytes, QString* error)
{
    AtomicFileWriter w;
    const bool ok = w.open(targetPath) && w.write(bytes) && w.commit();
    if (error)
        *error = ok ? QString() : w.errorString();
    return ok;
}

bool AtomicFileWriter::flushBuffer()
{
    if (m_buffer.isEmpty())
        return true;
    const bool ok = writeOut(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0);
    return ok;
}

bool AtomicFileWriter::writeOut(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("cannot write %1").arg(m_target), errno);
        }
        if (n == 0)
            return fail(QStringLiteral("cannot write %1").arg(m_target), ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicFileWriter::fail(const QString& what, int err)
{
    m_error = what + QStringLiteral(": ") + systemError(err);
    m_failed = true;
    qWarning().noquote() << "[AtomicFileWriter]" << m_error;
    return false;
}

void AtomicFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlink(m_tempName.constData());
        m_tempName.clear();
    }
    m_buffer.resize(0);
}
