#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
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

} // namespace SpecialFiles
