#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Replaces a file so that a crash, a full disk or any failed write leaves
// either the old file or the complete new one, never part of either. Bytes go
// to a temporary beside the file being replaced; commit() pushes out and
// checks every byte, syncs the temporary, renames it over that file and syncs
// the folder. Without a successful commit() (cancel(), an error, or
// destruction) the target is untouched and the temporary is removed.
//
// Only a regular file (or nothing) is ever replaced: a folder, a device, a
// FIFO or a socket at the target is refused before anything is created, and
// checked again just before the rename. What a symbolic link at the target
// means depends on who chose the path (LinkMode). A replaced file keeps its
// permission bits; a new one gets the usual ones for the process's umask,
// unless setPermissions() says otherwise.
//
// Every save of a file that matters goes through this class, streamed with
// write() or in one piece with writeAll(). Debian's Qt 6.4.2 QSaveFile can
// report a commit as successful after its flush failed, so it is not used.
class AtomicFileWriter
{
public:
    enum class LinkMode {
        // The link itself is replaced by the new file and what it pointed at
        // is left alone: for files the program places in its own folders,
        // where a link is nothing the user asked to be written through.
        Replace,
        // The chain of links is followed and the file at its end is replaced
        // (created when missing), with the temporary beside it, so the link
        // stays and shows the new content: for destinations the user names.
        Follow,
    };

    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary for targetPath. False, with an error text, when
    // the folder does not exist or cannot be written, or the target is not
    // something a file may replace (see replaceablePath).
    bool open(const QString& targetPath, LinkMode links = LinkMode::Replace);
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
    // The file commit() replaces: the target, or the end of its links.
    QString replacedPath() const;
    QString errorString() const { return m_error; }

    // open(), write(), commit() in one call; on failure *error gets the reason.
    static bool writeAll(const QString& targetPath, const QByteArray& bytes, QString* error = nullptr,
                         LinkMode links = LinkMode::Replace);

    // The entry a save to `path` replaces, as an absolute path: the path
    // itself, or with Follow the end of its chain of links (which may not
    // exist yet). Empty, with the reason in *error, when no new file may take
    // its place: no file name, a folder, a device, a FIFO, a socket, or links
    // that loop.
    static QString replaceablePath(const QString& path, LinkMode links, QString* error);
    // A hidden name for a file being written beside `replaced` (an absolute
    // path), built from its name, a random tag and `ending`: never more than
    // a file system takes in one name (255 bytes), however long its name is.
    static QByteArray temporaryNameBeside(const QByteArray& replaced, const QByteArray& ending);
    // Puts a finished file that another writer (an encoder) made beside
    // `replaced` (from replaceablePath) in its place: synced, given the
    // permission bits of the file it replaces, renamed over it, the folder
    // synced. On failure *error says why and `replaced` is as it was, unless
    // only the folder sync failed; `finished` is never removed here.
    static bool replaceWith(const QString& finished, const QString& replaced, QString* error);

private:
    bool flushBuffer();
    bool writeOut(const char* data, qint64 size);
    bool fail(const QString& what, int err);
    void discard();

    QString m_target;
    QByteArray m_tempName;   // encoded file-system name of the temporary
    QByteArray m_targetName; // encoded file-system name of the file replaced
    QByteArray m_buffer;
    QString m_error;
    int m_fd = -1;
    qint64 m_written = 0;     // bytes handed to the file
    qint64 m_flushedFrom = 0; // where the write-back not yet started begins
    int m_mode = -1; // permission bits to set, -1: keep the temporary's
    bool m_failed = false;
};
