#include "bench_temp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the exit and signal handlers remove; empty once removed or when kept.
// A fixed buffer: the signal handler may read nothing that allocates.
char g_folder[4096];

struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the open folder `dir` with system calls only (no allocation, no
// stdio), so the signal handler can run it. Links are removed, never
// followed. Entries removed while the folder is read may hide others, and
// the benchmark's threads may still be writing, so it reads again while a
// pass removes something.
void emptyFolder(int dir, int depth)
{
    if (depth > 32)
        return;
    char buf[2048];
    for (int pass = 0; pass < 16; ++pass) {
        bool removed = false;
        ::lseek(dir, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
                at += e->d_reclen;
                if (isDotOrDotDot(e->d_name))
                    continue;
                if (e->d_type != DT_DIR && ::unlinkat(dir, e->d_name, 0) == 0) {
                    removed = true;
                    continue;
                }
                const int sub = ::openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    emptyFolder(sub, depth + 1);
                    ::close(sub);
                }
                if (::unlinkat(dir, e->d_name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
        if (!removed)
            break;
    }
}

void removeFolder()
{
    if (g_folder[0] == '\0')
        return;
    const int fd = ::open(g_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        emptyFolder(fd, 0);
        ::close(fd);
    }
    ::rmdir(g_folder);
    g_folder[0] = '\0';
}

// Removes the folder, then lets the signal end the process as it would have.
void onStopSignal(int sig)
{
    const int saved = errno;
    removeFolder();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

} // namespace

namespace bench {

TempFolder::TempFolder(const char* name)
{
    if (g_folder[0] != '\0') {
        std::fprintf(stderr, "bench: one temporary folder a process\n");
        return;
    }
    QByteArray base = QFile::encodeName(QDir::tempPath());
    if (base.isEmpty() || !QDir(QDir::tempPath()).exists())
        base = "/tmp";
    QByteArray pattern = base + '/' + name + "-XXXXXX";
    if (size_t(pattern.size()) >= sizeof g_folder) {
        std::fprintf(stderr, "bench: the temporary folder's path is too long: %s\n", base.constData());
        return;
    }
    const bool keep = qEnvironmentVariableIsSet("RV_BENCH_KEEP");
    // A stop signal that comes while the folder is made waits until the
    // handlers are in place, so no folder is ever made and then left.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, sig);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench: cannot make a folder in %s: %s\n", base.constData(), std::strerror(errno));
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    if (!keep) {
        std::memcpy(g_folder, pattern.constData(), size_t(pattern.size()) + 1);
        struct sigaction sa = {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(sig, &sa, nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    m_path = QFile::decodeName(pattern);
    qputenv("TMPDIR", pattern);
    qputenv("XDG_DATA_HOME", pattern + "/data");
    qputenv("XDG_CONFIG_HOME", pattern + "/config");
    if (keep) {
        std::fprintf(stderr, "bench: keeping %s\n", pattern.constData());
        return;
    }
    // exit() from anywhere skips this object's destructor, not the handlers
    // registered with atexit.
    static bool registered = false;
    if (!registered)
        registered = std::atexit(removeFolder) == 0;
}

TempFolder::~TempFolder()
{
    if (!m_path.isEmpty() && QFile::encodeName(m_path) == QByteArray(g_folder))
        removeFolder();
}

} // namespace bench
