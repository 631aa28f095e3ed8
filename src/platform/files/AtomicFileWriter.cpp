#include "AtomicFileWriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small writes (a header, a line of text) are gathered up to this size, so a
// caller streaming small pieces does not pay a system call for each.
constexpr qint64 kBufferSize = 1 << 16;
// Bytes after which the disk is asked to start writing out a long file.
constexpr qint64 kWriteBackBytes = qint64(8) << 20;

// What one name may hold on the common file systems, in bytes, not characters.
constexpr qsizetype kMaxNameBytes = 255;
// The kernel gives up on a path after as many links.
constexpr int kMaxLinkHops = 40;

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

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray leafOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// At most maxBytes of a UTF-8 name, never ending inside a character.
QByteArray utf8Prefix(const QByteArray& text, qsizetype maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    qsizetype n = std::max<qsizetype>(maxBytes, 0);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
        --n;
    return text.left(n);
}

// Only a regular file may be replaced, or a link that is itself replaced.
bool isReplaceable(mode_t mode)
{
    return S_ISREG(mode) || S_ISLNK(mode);
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

QString refusal(const QString& target, const QByteArray& replaced, mode_t mode)
{
    const QString at = QFile::decodeName(replaced);
    const QString what = QFileInfo(target).absoluteFilePath() == at
                             ? QStringLiteral("%1 is %2").arg(target, kindOf(mode))
                             : QStringLiteral("%1 leads to %2, which is %3").arg(target, at, kindOf(mode));
    return what + QStringLiteral(", not a regular file: nothing is written over it");
}

// The entry a save to `target` replaces, and what is there now.
struct Destination
{
    QByteArray path; // absolute, encoded
    bool exists = false;
    mode_t mode = 0;
};

bool findDestination(const QString& target, AtomicFileWriter::LinkMode links, Destination* d, QString* error)
{
    const QFileInfo info(target);
    if (target.isEmpty() || info.fileName().isEmpty()) {
        *error = QStringLiteral("no file name in \"%1\"").arg(target);
        return false;
    }
    QByteArray path = QFile::encodeName(info.absoluteFilePath());
    struct stat st;
    bool exists = false;
    for (int hops = 0;; ++hops) {
        exists = ::lstat(path.constData(), &st) == 0;
        if (!exists || links == AtomicFileWriter::LinkMode::Replace || !S_ISLNK(st.st_mode))
            break;
        if (hops == kMaxLinkHops) {
            *error = QStringLiteral("cannot follow the links of %1: %2").arg(target, systemError(ELOOP));
            return false;
        }
        QByteArray to(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), to.data(), size_t(to.size()));
        if (n < 0 || n >= to.size()) {
            *error = QStringLiteral("cannot follow the links of %1: %2")
                         .arg(target, systemError(n < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        to.resize(n);
        // Relative to the folder holding the link; left for the kernel to
        // resolve, since ".." after a linked folder is not a textual step.
        path = to.startsWith('/') ? to : folderOf(path) + '/' + to;
    }
    const QByteArray leaf = leafOf(path);
    if (leaf.isEmpty() || leaf == "." || leaf == "..") {
        *error = QStringLiteral("no file name in \"%1\"").arg(QFile::decodeName(path));
        return false;
    }
    if (exists && !isReplaceable(st.st_mode)) {
        *error = refusal(target, path, st.st_mode);
        return false;
    }
    d->path = path;
    d->exists = exists;
    d->mode = exists ? st.st_mode : 0;
    return true;
}

// Syncs the folder that holds `path`, where a rename lives: without it a
// crash can bring back the old name.
bool syncFolderOf(const QByteArray& path, int* err)
{
    const int dirFd = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *err = errno;
        return false;
    }
    const bool synced = ::fsync(dirFd) == 0 || errno == EINVAL; // EINVAL: the file system cannot sync folders
    *err = errno;
    ::close(dirFd);
    return synced;
}

// Checked again right before a rename: the entry may have changed since the
// temporary was made, and what is not a regular file is never renamed over.
bool stillReplaceable(const QByteArray& path, mode_t* mode)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        *mode = 0;
        return true;
    }
    *mode = st.st_mode;
    return isReplaceable(st.st_mode);
}

} // namespace

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::open(const QString& targetPath, LinkMode links)
{
    discard();
    m_target = targetPath;
    m_error.clear();
    m_failed = false;
    m_mode = -1;
    m_buffer.resize(0);
    m_written = m_flushedFrom = 0;
    m_targetName.clear();

    Destination d;
    if (!findDestination(targetPath, links, &d, &m_error)) {
        qWarning().noquote() << "[AtomicFileWriter]" << m_error;
        return false;
    }
    m_targetName = d.path;
    if (d.exists && S_ISREG(d.mode))
        m_mode = int(d.mode & 0777);

    // Hidden, so folder listings never show a save in progress.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = temporaryNameBeside(m_targetName, ".tmp");
        // 0666 lets the umask give a new file the usual permissions.
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_tempName = temp;
            return true;
        }
        if (errno != EEXIST && errno != EINTR)
            return fail(QStringLiteral("cannot create a temporary file beside %1").arg(replacedPath()), errno);
    }
    return fail(QStringLiteral("cannot create a temporary file beside %1").arg(replacedPath()), EEXIST);
}

QString AtomicFileWriter::replacedPath() const
{
    return QFile::decodeName(m_targetName);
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
    mode_t now = 0;
    if (!stillReplaceable(m_targetName, &now)) {
        m_error = refusal(m_target, m_targetName, now);
        m_failed = true;
        qWarning().noquote() << "[AtomicFileWriter]" << m_error;
        discard();
        return false;
    }
    if (::rename(m_tempName.constData(), m_targetName.constData()) != 0) {
        fail(QStringLiteral("cannot replace %1").arg(m_target), errno);
        discard();
        return false;
    }
    m_tempName.clear();

    int syncErr = 0;
    if (!syncFolderOf(m_targetName, &syncErr))
        return fail(QStringLiteral("%1 is written but its folder cannot be synced").arg(m_target), syncErr);
    return true;
}

void AtomicFileWriter::cancel()
{
    discard();
}

bool AtomicFileWriter::writeAll(const QString& targetPath, const QByteArray& bytes, QString* error, LinkMode links)
{
    AtomicFileWriter w;
    const bool ok = w.open(targetPath, links) && w.write(bytes) && w.commit();
    if (error)
        *error = ok ? QString() : w.errorString();
    return ok;
}

QString AtomicFileWriter::replaceablePath(const QString& path, LinkMode links, QString* error)
{
    Destination d;
    QString why;
    const bool ok = findDestination(path, links, &d, &why);
    if (error)
        *error = why;
    if (!ok) {
        qWarning().noquote() << "[AtomicFileWriter]" << why;
        return QString();
    }
    return QFile::decodeName(d.path);
}

QByteArray AtomicFileWriter::temporaryNameBeside(const QByteArray& replaced, const QByteArray& ending)
{
    const QByteArray tag = '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const QByteArray stem = utf8Prefix(leafOf(replaced), kMaxNameBytes - 1 - tag.size() - ending.size());
    // An ending too long to leave room for any stem is cut as well.
    const QByteArray name = utf8Prefix('.' + stem + tag + ending, kMaxNameBytes);
    return folderOf(replaced) + '/' + name;
}

bool AtomicFileWriter::replaceWith(const QString& finished, const QString& replaced, QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const QByteArray from = QFile::encodeName(finished);
    const QByteArray to = QFile::encodeName(replaced);
    auto failed = [&](const QString& what, int err) {
        *error = what + QStringLiteral(": ") + systemError(err);
        qWarning().noquote() << "[AtomicFileWriter]" << *error;
        return false;
    };
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failed(QStringLiteral("cannot open %1").arg(finished), errno);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(QStringLiteral("cannot sync %1").arg(finished), err);
    }
    ::close(fd);
    mode_t now = 0;
    if (!stillReplaceable(to, &now)) {
        *error = refusal(replaced, to, now);
        qWarning().noquote() << "[AtomicFileWriter]" << *error;
        return false;
    }
    if (S_ISREG(now) && ::chmod(from.constData(), now & 07777) != 0)
        return failed(QStringLiteral("cannot set the permissions of %1").arg(finished), errno);
    if (::rename(from.constData(), to.constData()) != 0)
        return failed(QStringLiteral("cannot replace %1").arg(replaced), errno);
    int syncErr = 0;
    if (!syncFolderOf(to, &syncErr))
        return failed(QStringLiteral("%1 is written but its folder cannot be synced").arg(replaced), syncErr);
    error->clear();
    return true;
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
        m_written += n;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // A long file (an export) has the disk start on what is written while
    // the rest is still being made, instead of leaving it all to the sync
    // of commit(). Only a start: nothing waits here, and commit() still
    // syncs and checks everything.
    if (m_written - m_flushedFrom >= kWriteBackBytes) {
        ::sync_file_range(m_fd, off_t(m_flushedFrom), off_t(m_written - m_flushedFrom), SYNC_FILE_RANGE_WRITE);
        m_flushedFrom = m_written;
    }
#endif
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
