#pragma once

#include <QByteArray>
#include <QFile>

// The test process's own memory as the kernel counts it, for the tests that
// bound what an operation holds. The peak of getrusage would not do in a
// child: it starts from the peak of the parent it was forked from.
namespace ProcessMemory {

// A line of /proc/self/status in KiB: "VmRSS" (resident now), "VmHWM" (the
// peak since resetPeak) or "RssAnon" (resident and not backed by a file);
// -1 when it cannot be read.
inline qint64 statusKb(const QByteArray& key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

inline qint64 residentKb()
{
    return statusKb(QByteArrayLiteral("VmRSS"));
}

inline qint64 anonymousKb()
{
    return statusKb(QByteArrayLiteral("RssAnon"));
}

// Starts VmHWM afresh from what is resident now; false when the kernel
// refused.
inline bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace ProcessMemory
