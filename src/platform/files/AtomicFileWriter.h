#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Replaces a file so that a crash, a full disk or any failed write leaves
// either the old file or the complete new one, never part of either. Bytes go
// to a temporary beside the target; commit() pushes out and checks every
// byte, syncs the temporary, renames it over the target and syncs the folder.
// Without a successful commit() (cancel(), an error, or destruction) the
// target is untouched and the temporary is removed.
//
// The entry at the target path is replaced, never written through: a
// symbolic link there is swapped for the new file and what it pointed at is
// left alone. A replaced file keeps its permission bits; a new one gets the
// usual ones for the process's umask, unless setPermissions() says otherwise.
//
// Every save of a file that matters goes through this class, streamed with
// write() or in one piece with writeAll(). Debian's Qt 6.4.2 QSaveFile can
// report a commit as successful after its flush failed, so it is not used.
class AtomicFileWriter
{
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary for targetPath. False, with an error text, when
    // the folder does not exist or cannot be written, or the target is a folder.
    bool open(const QString& targetPath);
    // Appends bytes; small writes are gathered, large ones go straight out.
    // Once a write has failed, every later call and commit() fail too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // The permission bits the new file gets (only the owner, group and other
    // read/write/execute bits count).
    void setPermissions(QFileDevice::Permissions permissions);
    // True only when every byte is on disk under the target's name. A false
    // result leaves the old file, except in one case the error text names:
    // the new file is in place but its folder could not be synced.
    bool commit();
    // Drops the temporary; the target stays as it was.
    void cancel();

    bool isOpen() const { return m_fd >= 0; }
    QString targetPath() const { return m_target; }
    QString errorString() const { return m_error; }

    // open(), write(), commit() in one call; on failure *error gets the reason.
    static bool writeAll(const QString& targetPath, const QByteArray& bytes, QString* error = nullptr);

private:
    bool flushBuffer();
    bool writeOut(const char* data, qint64 size);
    bool fail(const QString& what, int err);
    void discard();

    QString m_target;
    QByteArray m_tempName;   // encoded file-system name of the temporary
    QByteArray m_targetName; // encoded file-system name of the target
    QByteArray m_buffer;
    QString m_error;
    int m_fd = -1;
    int m_mode = -1; // permission bits to set, -1: keep the temporary's
    bool m_failed = false;
};
