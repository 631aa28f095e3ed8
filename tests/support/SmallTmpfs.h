#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A 64 KiB tmpfs (or one of `size`, as mount takes it: "64m") mounted on a
// folder the test owns: a disk that fills up after a few pages. Mounting
// needs root (or CAP_SYS_ADMIN); tests skip when it is refused. Unmounted
// when the object goes.
class SmallTmpfs
{
public:
    explicit SmallTmpfs(const QString& folder, const QByteArray& size = "64k") : m_path(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.constData())
                    == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_path; }

    // Takes every page that is left with one file, so that the next write of
    // even a single byte into a new file fails. True when the disk is full.
    bool fill(const QString& name = QStringLiteral("filler")) const
    {
        const int fd = ::open(QFile::encodeName(m_path + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const QByteArray page(4096, 'f');
        bool full = false;
        for (int i = 0; i < 64 && !full; ++i) {
            qint64 left = page.size();
            while (left > 0) {
                const ssize_t n = ::write(fd, page.constData() + (page.size() - left), size_t(left));
                if (n <= 0) {
                    full = n < 0 && errno == ENOSPC;
                    break;
                }
                left -= n;
            }
        }
        ::close(fd);
        return full;
    }

    // Every entry in the mount, hidden ones included: a temporary left
    // behind shows here.
    QStringList entries() const
    {
        return QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

private:
    QString m_path;
    bool m_mounted = false;
};
