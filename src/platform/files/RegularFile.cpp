#include "RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

Outcome outcomeFor(mode_t mode)
{
    return S_ISDIR(mode) ? Outcome::Folder : Outcome::NotAFile;
}

} // namespace

int openForReading(const QString& path, Outcome* outcome)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening too: opening a device can act on it (a
    // serial line, a tape), and a socket cannot be opened at all.
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *outcome = outcomeFor(st.st_mode);
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *outcome = Outcome::CannotOpen;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        *outcome = Outcome::CannotOpen;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *outcome = outcomeFor(st.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *outcome = Outcome::Read;
    return fd;
}

Outcome read(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    bytes->clear();
    Outcome outcome = Outcome::CannotOpen;
    const int fd = openForReading(path, &outcome);
    if (fd < 0)
        return outcome;
    struct stat st;
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    // Sized by the file, not by the bound; a file that grows meanwhile is
    // read up to the bound all the same.
    bytes->reserve(qsizetype(std::min(std::max<qint64>(size, 0), maxBytes)));
    char buf[1 << 16];
    while (bytes->size() < maxBytes) {
        const ssize_t n = ::read(fd, buf, size_t(std::min<qint64>(qint64(sizeof buf), maxBytes - bytes->size())));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            bytes->clear();
            return Outcome::ReadFailed;
        }
        if (n == 0)
            break;
        bytes->append(buf, qsizetype(n));
    }
    ::close(fd);
    return Outcome::Read;
}

} // namespace RegularFile
