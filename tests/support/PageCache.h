#pragma once

#include "MmapAudioBuffer.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

// Pushes a mapped source's pages out of memory, as a save or a backup
// writing gigabytes (or another program's memory) does to a document's
// sources: the process's mappings of the pages are dropped (the data stays in
// the file the mapping shares) and the page cache lets them go, so the next
// read of any of them waits for the disk. Dropping the mapping matters: the
// page cache keeps every page a process has mapped, however long ago it was
// touched. For buffers made by create() only: a private mapping of a file
// would lose what was written to it.
namespace pagecache {

inline bool drop(const MmapAudioBuffer& b)
{
    if (!b.data() || b.isFileMapping() || b.isGrowable() || b.path().isEmpty())
        return false;
    if (madvise(b.data(), size_t(b.byteLength()), MADV_DONTNEED) != 0)
        return false;
    const int fd = ::open(QFile::encodeName(b.path()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Pages still to be written cannot be dropped: on the disk first (at
    // once once they all are).
    const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// The share of the buffer's pages in memory now, 0 to 1.
inline double residentShare(const MmapAudioBuffer& b)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (!b.data() || b.byteLength() <= 0 || page <= 0)
        return 0;
    const size_t pages = size_t((b.byteLength() + page - 1) / page);
    std::vector<unsigned char> in(pages);
    if (mincore(b.data(), size_t(b.byteLength()), in.data()) != 0)
        return 0;
    size_t n = 0;
    for (unsigned char c : in)
        n += c & 1u;
    return double(n) / double(pages);
}

} // namespace pagecache
