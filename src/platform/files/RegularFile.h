#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reading a file that must be a regular one (or a link to one). It is opened
// without blocking, so a FIFO never holds the caller in open(), and checked
// on the open descriptor, so no check by name can be raced: a FIFO, a device,
// a socket or a folder is never read.
namespace RegularFile {

enum class Outcome {
    Read,       // the bytes are there (or the descriptor is open)
    CannotOpen, // missing, not permitted, or any other open error
    Folder,
    NotAFile,   // a FIFO, a device, a socket
    ReadFailed,
};

// A descriptor for reading (close-on-exec, reads block as usual), or -1 with
// the reason in *outcome.
int openForReading(const QString& path, Outcome* outcome);

// At most maxBytes from the start of the file into *bytes (emptied first).
Outcome read(const QString& path, qint64 maxBytes, QByteArray* bytes);

} // namespace RegularFile
