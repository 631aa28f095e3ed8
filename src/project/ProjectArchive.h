#pragma once

#include "SourceOverview.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <functional>

class AtomicFileWriter;

// The project file: an uncompressed ustar archive holding "project.json",
// one float WAV file per audio source under "sources/", and the cover. It is
// written in one pass straight from memory and read in one pass, sources
// copied by the kernel into a flat extraction folder.
namespace ProjectArchive {

constexpr qint64 kBlockSize = 512;
// Past this a project description is not a description but an attack or a
// damaged file; it is refused before anything is allocated for it.
constexpr qint64 kMaxProjectJsonSize = qint64(64) << 20;

// The 512-byte header of a regular file entry, last modified at `mtime`
// (seconds since 1970, kept within what the field holds). A name longer than
// 99 bytes is cut to its first 99. Sizes from 8^11 bytes on (a long take with
// its WAV header) do not fit 11 octal digits and are stored in the base-256
// form (first byte 0x80, then the size big-endian) that common tar readers
// accept.
QByteArray makeTarHeader(const QString& name, quint64 size, qint64 mtime = 0);

// The 12-byte size field at offset 124 of a header: the size, 0 when the field
// starts with a zero byte or a space, -1 when it is not a number (or too big
// for a signed 64-bit value). Reads the base-256 form too.
qint64 parseTarOctal(const char* field);

// What the interface hands over (a file:// URL in any case, or a path with
// %XX escapes) turned into a local file path.
QString normalizeProjectPath(const QString& path);

// Streamed writing into the atomic writer; each returns false once a write
// has failed (and the writer then refuses to commit). `mtime` is the entry's
// date as archivers list it: a save gives every entry the time of the save.
bool writeTarEntry(AtomicFileWriter& out, const QString& name, const char* data, qint64 size, qint64 mtime = 0);
bool writeTarEntry(AtomicFileWriter& out, const QString& name, const QByteArray& bytes, qint64 mtime = 0);
// The header alone: the caller streams the `size` bytes, then the padding.
bool writeTarEntryHeader(AtomicFileWriter& out, const QString& name, quint64 size, qint64 mtime = 0);
// Zero bytes from `size` up to the next multiple of 512.
bool writeTarPadding(AtomicFileWriter& out, quint64 size);
// The end marker: two zero blocks.
bool writeTarEnd(AtomicFileWriter& out);

// A whole archive from memory: "project.json", then `files` in order, then the
// end marker, every entry stamped with the time of the call. Atomic: on
// failure the file at `path` is as it was.
bool writeTarball(const QString& path, const QByteArray& projectJson, const QList<QPair<QString, QByteArray>>& files,
                  QString* error = nullptr);

// Reads an archive: "sources/*" and "cover*" entries are extracted flat (last
// path component) into extractDir, created when missing; the last
// "project.json" comes back in projectJson. False, with the reason in *error,
// for a damaged or hostile archive or no non-empty "project.json"; files
// already extracted stay in extractDir, nothing is written anywhere else.
bool readTarball(const QString& path, QByteArray& projectJson, const QString& extractDir, QString* error = nullptr);

// A float WAV source as the extraction wrote it, with the overview of its
// samples computed from each piece just after it was written (when asked for).
struct ExtractedSource
{
    qint64 dataOffset = 0; // of the first sample in the file
    qint64 floatCount = 0;
    int channels = 0;
    int sampleRate = 0;
    SourceOverview overview;
};

struct Extraction
{
    QByteArray projectJson;
    // By the path of the extracted file; only sources in the float layout the
    // writers produce, whose header looked sound. The file's own reader still
    // has the last word on what the file holds.
    QHash<QString, ExtractedSource> sources;
    // Set when the folder had too little room for the entries: what they need
    // and what was free, in bytes. Nothing was extracted then.
    bool lackOfSpace = false;
    qint64 neededBytes = 0;
    qint64 freeBytes = 0;
};

struct ExtractOptions
{
    bool overviews = false;
    // Bytes copied so far of the total; called from the copying threads.
    std::function<void(qint64 done, qint64 total)> progress;
    // Copying threads; 0 for one per core (half of them, at most four, in
    // the background).
    int threads = 0;
    // The copying threads run at a lower priority than the caller, behind a
    // window that goes on drawing meanwhile.
    bool background = false;
    // A fault the header check finds (a damaged or hostile header, no
    // project.json or an empty one) refuses the archive before anything is
    // copied: for a caller that throws a refused extraction away, the
    // entries before the fault (all of a long episode but its last source,
    // for a download cut short) would be copied for nothing.
    bool refuseDamaged = false;
};

// readTarball's reading, planned first and carried out side by side: every
// header is checked before anything is written (a fault stops the plan there;
// unless refuseDamaged, the entries before it are still extracted and the
// fault reported), the room the entries take is checked against the free
// space of extractDir's file system, then the entries are copied by the
// kernel in pieces on several threads.
bool extractArchive(const QString& path, const QString& extractDir, Extraction* out, const ExtractOptions& options,
                    QString* error = nullptr);

// A size for a message: "12 kB", "340 MB", "8.4 GB", rounded up.
QString sizeText(qint64 bytes);

// True when the first 512 bytes can be read and carry "ustar" at offset 257.
bool looksLikeTar(const QString& path);

// Sets "metadata"."title" of the archive's "project.json" without loading the
// audio: a new archive is streamed beside the old one and renamed over it.
// A "project.json" that is not a JSON object is kept as it is; entries after
// the first zero block are dropped. On failure the old file is untouched.
bool rewriteArchiveTitle(const QString& archivePath, const QString& newTitle, QString* error = nullptr);

} // namespace ProjectArchive
