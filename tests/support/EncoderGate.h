#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

// An ffmpeg of the test's own in front of the real one, in binDir(): it
// takes the first `heldBytes` of the audio fed to it, then waits until the
// test opens the gate before it hands them and the rest to the real
// encoder. An export through it holds its mix part-way for as long as the
// test needs, so that what the test does meanwhile lands while the export
// runs, without any timing. Each encoder started through it takes one
// open(); put binDir() first in the PATH of whoever exports.
class EncoderGate
{
public:
    explicit EncoderGate(qint64 heldBytes)
    {
        const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        m_fifo = m_dir.filePath(QStringLiteral("gate"));
        const QString held = m_dir.filePath(QStringLiteral("held.raw"));
        const qint64 blocks = std::max<qint64>(1, heldBytes / 65536);
        const QByteArray script = QStringLiteral("#!/bin/sh\n"
                                                 "dd bs=65536 count=%1 iflag=fullblock of='%2' 2>/dev/null\n"
                                                 "read -r _ < '%3'\n"
                                                 "( cat '%2'; exec cat ) | '%4' \"$@\"\n")
                                      .arg(blocks)
                                      .arg(held, m_fifo, real)
                                      .toUtf8();
        QFile program(m_dir.filePath(QStringLiteral("bin/ffmpeg")));
        m_ok = m_dir.isValid() && !real.isEmpty() && ::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) == 0
               && QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))) && program.open(QIODevice::WriteOnly)
               && program.write(script) == script.size() && program.flush()
               && program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~EncoderGate()
    {
        // An opening nobody took: a reader of our own lets it go.
        for (std::thread& t : m_openers) {
            const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_RDONLY | O_NONBLOCK);
            t.join();
            if (fd >= 0)
                ::close(fd);
        }
    }
    EncoderGate(const EncoderGate&) = delete;
    EncoderGate& operator=(const EncoderGate&) = delete;

    bool ok() const { return m_ok; }
    QString binDir() const { return m_dir.filePath(QStringLiteral("bin")); }
    // Lets the next encoder go on once it has taken what it holds (at once
    // when it already has); returns without waiting for it.
    void open()
    {
        const QByteArray fifo = QFile::encodeName(m_fifo);
        m_openers.emplace_back([fifo] {
            const int fd = ::open(fifo.constData(), O_WRONLY);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t n = ::write(fd, "\n", 1);
                ::close(fd);
            }
        });
    }

private:
    QTemporaryDir m_dir;
    QString m_fifo;
    bool m_ok = false;
    std::vector<std::thread> m_openers;
};
