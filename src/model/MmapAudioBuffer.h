#pragma once

#include <QString>
#include <QtGlobal>

// A flat block of 32-bit floats kept in a memory-mapped file instead of the heap.
//
// Files live in a private folder of the process (mode 0700, made with mkdtemp
// under the temporary folder, or /tmp when that does not exist, and removed at
// exit); each buffer gets a fresh name
// and is opened exclusively without following links, so nothing planted in a
// shared folder can redirect or expose a take. Space is reserved up front, so a
// full disk makes create() fail (and the caller keep the samples on the heap)
// instead of raising SIGBUS on a later write.
//
// A growable buffer (for a take being recorded) reserves address space for its
// whole capacity once and commits memory as it grows, so its samples stay
// contiguous and never move or get copied, and readers need no chunk logic.
//
// A mapped file (mapFile) shows a region of a file the buffer did not make,
// such as a source extracted from a project: the mapping is private, so
// in-place writes copy the pages they touch and never reach the file, and the
// buffer never removes the file or its folder.
class MmapAudioBuffer
{
public:
    MmapAudioBuffer() = default;
    ~MmapAudioBuffer();
    MmapAudioBuffer(const MmapAudioBuffer&) = delete;
    MmapAudioBuffer& operator=(const MmapAudioBuffer&) = delete;
    MmapAudioBuffer(MmapAudioBuffer&& other) noexcept;
    MmapAudioBuffer& operator=(MmapAudioBuffer&& other) noexcept;

    bool create(qint64 count);
    bool fromVector(const float* src, qint64 count);
    // count zeros in address space alone: no file, no disk, and no memory
    // until a page is written (reading maps the kernel's zero page), so the
    // length of a silent stand-in costs nothing.
    bool createZeros(qint64 count);
    void release();

    // Growable mode: room for maxCount floats, count() starts at 0.
    bool createGrowable(qint64 maxCount);
    // Appends n floats; false (nothing appended) when the capacity is reached or
    // no memory could be committed. Not for buffers made by create().
    bool append(const float* src, qint64 n);
    // Appends n zeros.
    bool appendZeros(qint64 n);
    // Appends the n floats someone already wrote at data() + count(): a
    // recorder fills the room past the end without its owner's lock and
    // only the count changes under it. False, nothing appended, past the
    // capacity. Growable buffers only.
    bool appendWritten(qint64 n);

    // A private view of floatCount floats of an existing file from byteOffset
    // (a multiple of 4). False, with nothing mapped, when the region is empty
    // or reaches past the end of the file. The file may be unlinked or
    // replaced by rename afterwards; the mapping keeps its content.
    bool mapFile(const QString& path, qint64 byteOffset, qint64 floatCount);
    // A file mapping's floats [from, from + n) read from the file itself, through
    // the page cache, without touching the mapping: a first touch costs a page
    // fault per page, far more than the copy on a virtual machine. They are the
    // buffer's floats only where nothing was written through data() yet.
    // False for other buffers or a read that failed.
    bool readFromFile(qint64 from, float* dst, qint64 n) const;

    // Floats [from, from + n) of the buffer into dst without making the
    // process hold the pages it reads: a long export reads every source
    // once, and through the mapping each page read would stay resident.
    // Pages the process already holds (written through data(), or read
    // before) are copied from the mapping; the others come from the file
    // through the page cache. False for a range outside the buffer or a
    // failed read.
    bool copyOut(qint64 from, float* dst, qint64 n) const;

    void adviseSequential();
    void adviseRandom();

    float* data() const { return m_data; }
    qint64 count() const { return m_count; }
    qint64 byteLength() const { return m_byteLength; }
    QString path() const { return m_path; }
    bool isGrowable() const { return m_capacity > 0; }
    bool isFileMapping() const { return m_mapBase != nullptr; }
    qint64 capacity() const { return m_capacity; }

    // The folder that holds the files of this process (created on first use,
    // which first removes the folders of processes that are gone).
    static QString privateFolder();
    // Removes the private folders that processes now gone left in the
    // temporary folder (a killed process cannot remove its own); returns how
    // many. Only folders of this naming and this user, whose owner record
    // names a process that no longer runs, are touched; links are never
    // followed.
    static int removeStaleFolders();
    // Writes this process's owner record into `folder`, a folder of its own
    // in the temporary folder named "rezivarivo-project-" and six letters or
    // digits (a project's extracted sources): the same sweep then removes it
    // after a crash. False when the record could not be written.
    static bool claimFolder(const QString& folder);
    // Removes `folder` and what it holds on a thread of its own and returns
    // at once: the copy of a long episode's sources takes seconds to remove
    // (more on a disk that discards freed blocks), which the caller's thread
    // would spend not painting. Mapped files keep their content. A process
    // that exits first leaves the rest, with the owner record claimFolder
    // wrote, for the next start's sweep.
    static void removeFolderInBackground(const QString& folder);
    // Buffers of this many bytes or more are unmapped, and their files
    // closed and removed, on the same thread when they are released.
    static constexpr qint64 kBackgroundReleaseBytes = qint64(64) << 20;
    // Waits until every removal handed to that thread is done; false when
    // some still is not after timeoutMs (no limit when negative).
    static bool waitForRemovals(int timeoutMs);

private:
    bool openUniqueFile();
    bool readAt(qint64 fileByte, char* dst, qint64 bytes) const;
    bool commitUpTo(qint64 bytes);
    void advise(int advice);

    float* m_data = nullptr;
    qint64 m_count = 0;
    qint64 m_byteLength = 0;
    QString m_path;
    int m_fd = -1;
    // Growable mode only.
    qint64 m_capacity = 0;       // floats
    qint64 m_reservedBytes = 0;  // address space reserved
    qint64 m_committedBytes = 0; // bytes mapped read-write
    // File mappings only: the mapping starts at the page that holds the region.
    void* m_mapBase = nullptr;
    qint64 m_mapLength = 0;
    qint64 m_fileOffset = 0; // of data() in the file, which m_fd keeps open
};
