/*
 * Repeats pread, moving destination and offset on by what each call delivered, until the range is
 * full.
 */
#include "FullRead.h"

#include <cerrno>
#include <unistd.h>

namespace FullRead {

bool at(int fd, void* dst, qint64 bytes, qint64 offset)
{
    if (fd < 0 || bytes < 0 || offset < 0)
        return false;
    char* out = static_cast<char*>(dst);
    for (qint64 done = 0; done < bytes;) {
        const ssize_t got = ::pread(fd, out + done, size_t(bytes - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early; going on would loop forever.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace FullRead
