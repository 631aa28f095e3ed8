#include "ProjectArchive.h"

#include "AtomicFileWriter.h"
#include "FloatWavFile.h"
#include "NonFinite.h"
#include "PercentDecoding.h"
#include "RegularFile.h"
#include "WavFileReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ProjectArchive {

namespace {

// Every copy and skip goes through pieces of this size; the kernel copy
// paths take bigger ones, since they hold nothing in user space.
constexpr qint64 kChunk = 65536;
constexpr qint64 kKernelChunk = qint64(1) << 30;
constexpr quint64 kOctalLimit = quint64(1) << 33; // 8^11

constexpr int kNameOffset = 0;
constexpr int kNameLength = 100;
constexpr int kSizeOffset = 124;
constexpr int kMtimeOffset = 136;
constexpr int kChecksumOffset = 148;
constexpr int kTypeOffset = 156;
constexpr int kMagicOffset = 257;

const QString kProjectJson = QStringLiteral("project.json");

QString tr(const char* text)
{
    return QCoreApplication::translate("ProjectIO", text);
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool report(QString* error, const QString& text)
{
    qWarning().noquote() << "[ProjectArchive]" << text;
    if (error)
        *error = text;
    return false;
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports what close() says: a deferred write error of
    // an extracted file shows only here.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

// Reads up to n bytes at off; *got is what arrived before the end of the
// file. False on a read error (errno kept).
bool preadFull(int fd, char* buf, qint64 n, qint64 off, qint64* got)
{
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, size_t(n - done), off_t(off + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            *got = done;
            return false;
        }
        if (r == 0)
            break;
        done += r;
    }
    *got = done;
    return true;
}

bool allZero(const char* p, qint64 n)
{
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

QString entryName(const char* header)
{
    const char* name = header + kNameOffset;
    const size_t len = ::strnlen(name, kNameLength);
    return QString::fromUtf8(name, qsizetype(len));
}

qint64 padding(qint64 size)
{
    return (kBlockSize - size % kBlockSize) % kBlockSize;
}

// The stored checksum, octal with optional leading spaces, ended by a zero
// byte or a space; writers differ in whether they summed the bytes as signed
// or unsigned values, so either sum is accepted.
bool checksumMatches(const char* header)
{
    const char* field = header + kChecksumOffset;
    int i = 0;
    while (i < 8 && field[i] == ' ')
        ++i;
    qint64 stored = 0;
    int digits = 0;
    for (; i < 8 && field[i] != 0 && field[i] != ' '; ++i, ++digits) {
        if (field[i] < '0' || field[i] > '7')
            return false;
        stored = stored * 8 + (field[i] - '0');
    }
    if (digits == 0)
        return false;
    qint64 unsignedSum = 0;
    qint64 signedSum = 0;
    for (int k = 0; k < kBlockSize; ++k) {
        const bool inField = k >= kChecksumOffset && k < kChecksumOffset + 8;
        const char c = inField ? ' ' : header[k];
        unsignedSum += static_cast<unsigned char>(c);
        signedSum += static_cast<signed char>(c);
    }
    return stored == unsignedSum || stored == signedSum;
}

// Absolute names and ".." components could lead a writer out of the
// extraction folder; they are refused whatever the entry is.
bool hostileName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return true;
    const QStringList parts = name.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

bool isRegularType(char type)
{
    return type == '0' || type == 0;
}

bool isLinkType(char type)
{
    return type == '1' || type == '2';
}

QByteArray setTitle(const QByteArray& json, const QString& title)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return json;
    QJsonObject root = doc.object();
    QJsonObject metadata = root.value(QStringLiteral("metadata")).toObject();
    metadata.insert(QStringLiteral("title"), title);
    root.insert(QStringLiteral("metadata"), metadata);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Opens an archive for reading: a regular file only (a FIFO or a device
// would block or never end), with its size, against which every entry is
// checked before anything is copied.
int openArchive(const QString& path, qint64* size, QString* error)
{
    RegularFile::Outcome outcome = RegularFile::Outcome::CannotOpen;
    const int fd = RegularFile::openForReading(path, &outcome);
    if (fd < 0) {
        if (outcome == RegularFile::Outcome::CannotOpen)
            report(error, tr("No se puede abrir el proyecto %1: %2").arg(path, systemError(errno)));
        else
            report(error, tr("%1 no es un archivo de proyecto").arg(path));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        report(error, tr("No se puede abrir el proyecto %1: %2").arg(path, systemError(errno)));
        ::close(fd);
        return -1;
    }
    *size = qint64(st.st_size);
    return fd;
}

} // namespace

QByteArray makeTarHeader(const QString& name, quint64 size, qint64 mtime)
{
    QByteArray header(kBlockSize, '\0');
    char* h = header.data();
    const QByteArray encoded = name.toUtf8().left(kNameLength - 1);
    std::memcpy(h + kNameOffset, encoded.constData(), size_t(encoded.size()));
    std::memcpy(h + 100, "0000644", 7);
    std::memcpy(h + 108, "0000000", 7);
    std::memcpy(h + 116, "0000000", 7);
    if (size < kOctalLimit) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(size));
        std::memcpy(h + kSizeOffset, digits, 11);
    } else {
        h[kSizeOffset] = char(0x80);
        for (int i = 0; i < 8; ++i)
            h[kSizeOffset + 11 - i] = char((size >> (8 * i)) & 0xff);
    }
    // Archivers show this as the date of each file; a clock set before 1970
    // or past 2242 gives the nearest time the 11 digits hold.
    char time[16];
    std::snprintf(time, sizeof time, "%011llo",
                  static_cast<unsigned long long>(std::clamp<qint64>(mtime, 0, qint64(kOctalLimit) - 1)));
    std::memcpy(h + kMtimeOffset, time, 11);
    std::memset(h + kChecksumOffset, ' ', 8);
    h[kTypeOffset] = '0';
    std::memcpy(h + kMagicOffset, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    unsigned sum = 0;
    for (char c : header)
        sum += static_cast<unsigned char>(c);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06o", sum);
    std::memcpy(h + kChecksumOffset, digits, 6);
    h[kChecksumOffset + 6] = '\0';
    h[kChecksumOffset + 7] = ' ';
    return header;
}

qint64 parseTarOctal(const char* field)
{
    const auto* f = reinterpret_cast<const unsigned char*>(field);
    if (f[0] == 0x80) {
        quint64 value = 0;
        for (int i = 1; i < 12; ++i) {
            if (value > (quint64(std::numeric_limits<qint64>::max()) >> 8))
                return -1;
            value = (value << 8) | f[i];
        }
        return qint64(value);
    }
    if (f[0] & 0x80) // negative base-256 or garbage
        return -1;
    if (f[0] == 0 || f[0] == ' ')
        return 0;
    qint64 value = 0;
    for (int i = 0; i < 12; ++i) {
        if (f[i] == 0 || f[i] == ' ')
            break;
        if (f[i] < '0' || f[i] > '7')
            return -1;
        value = value * 8 + (f[i] - '0');
    }
    return value;
}

QString normalizeProjectPath(const QString& path)
{
    const QString text = path.trimmed();
    if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return QUrl(text, QUrl::TolerantMode).toLocalFile();
    return percentDecodedPath(text);
}

bool writeTarEntryHeader(AtomicFileWriter& out, const QString& name, quint64 size, qint64 mtime)
{
    return out.write(makeTarHeader(name, size, mtime));
}

bool writeTarPadding(AtomicFileWriter& out, quint64 size)
{
    static const char zeros[kBlockSize] = {};
    const qint64 pad = qint64((kBlockSize - size % kBlockSize) % kBlockSize);
    return out.write(zeros, pad);
}

bool writeTarEnd(AtomicFileWriter& out)
{
    static const char zeros[2 * kBlockSize] = {};
    return out.write(zeros, sizeof zeros);
}

bool writeTarEntry(AtomicFileWriter& out, const QString& name, const char* data, qint64 size, qint64 mtime)
{
    if (size < 0 || (size > 0 && !data))
        return false;
    return writeTarEntryHeader(out, name, quint64(size), mtime) && out.write(data, size)
           && writeTarPadding(out, quint64(size));
}

bool writeTarEntry(AtomicFileWriter& out, const QString& name, const QByteArray& bytes, qint64 mtime)
{
    return writeTarEntry(out, name, bytes.constData(), bytes.size(), mtime);
}

bool writeTarball(const QString& path, const QByteArray& projectJson, const QList<QPair<QString, QByteArray>>& files,
                  QString* error)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    AtomicFileWriter out;
    bool ok = out.open(path) && writeTarEntry(out, kProjectJson, projectJson, now);
    for (qsizetype i = 0; ok && i < files.size(); ++i)
        ok = writeTarEntry(out, files[i].first, files[i].second, now);
    ok = ok && writeTarEnd(out) && out.commit();
    if (!ok)
        return report(error, tr("No se pudo guardar el proyecto: %1").arg(out.errorString()));
    if (error)
        error->clear();
    return true;
}

bool readTarball(const QString& path, QByteArray& projectJson, const QString& extractDir, QString* error)
{
    Extraction extraction;
    if (!extractArchive(path, extractDir, &extraction, ExtractOptions(), error))
        return false;
    projectJson = std::move(extraction.projectJson);
    return true;
}

namespace {

// One entry the plan extracts.
struct PlannedEntry
{
    QString name;
    QString leaf;
    qint64 dataOffset = 0;
    qint64 size = 0;
    // A source in the writers' float layout (its first 44 bytes say so):
    // channels > 0, and its samples from byte 44 on.
    int channels = 0;
    int sampleRate = 0;
    qint64 floatCount = 0;
};

struct Plan
{
    QList<PlannedEntry> entries; // in archive order, the last of each name only
    QByteArray json;
    bool foundJson = false;
    QString fault; // the first fault met, which ended the walk
};

quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | u[1] << 8);
}

// The 44-byte float header the writers produce (FloatWavFile::header), with
// what it says of the entry's samples; a data size of 0 or past the entry is
// the rest of the entry, as the WAV reader takes it.
bool writersFloatLayout(const char* h, qint64 entrySize, PlannedEntry* e)
{
    if (entrySize < FloatWavFile::kHeaderSize + 4 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0
        || std::memcmp(h + 12, "fmt ", 4) != 0 || le32(h + 16) != 16 || le16(h + 20) != 3 || le16(h + 34) != 32
        || std::memcmp(h + 36, "data", 4) != 0)
        return false;
    const int channels = le16(h + 22);
    const qint64 rate = le32(h + 24);
    if (!WavFileReader::plausible(rate, channels))
        return false;
    const qint64 rest = entrySize - FloatWavFile::kHeaderSize;
    const qint64 claimed = le32(h + 40);
    const qint64 bytes = (claimed == 0 || claimed == 0xFFFFFFFFll || claimed > rest) ? rest : claimed;
    e->channels = channels;
    e->sampleRate = int(rate);
    e->floatCount = bytes / qint64(sizeof(float));
    return e->floatCount >= channels;
}

// Walks the headers as the reader always has, into a plan; the first fault
// ends the walk and is noted, with the entries before it kept in the plan.
void scanArchive(int in, qint64 fileSize, const QString& path, bool overviews, Plan* plan)
{
    const QString endsEarly = tr("El proyecto %1 está incompleto: el archivo termina antes de tiempo").arg(path);
    QHash<QString, qsizetype> byLeaf;
    QList<bool> dropped;
    auto fault = [&](const QString& text) { plan->fault = text; };
    char header[kBlockSize];
    qint64 offset = 0;
    while (offset < fileSize) {
        qint64 got = 0;
        if (!preadFull(in, header, kBlockSize, offset, &got))
            return fault(tr("No se puede leer el proyecto %1: %2").arg(path, systemError(errno)));
        // A cut inside the end marker loses nothing; a cut inside a header does.
        if (allZero(header, got))
            break;
        if (got < kBlockSize)
            return fault(endsEarly);
        if (!checksumMatches(header))
            return fault(tr("El proyecto %1 está dañado: una cabecera no es válida (posición %2)").arg(path).arg(offset));
        const QString name = entryName(header);
        const char type = header[kTypeOffset];
        const qint64 size = parseTarOctal(header + kSizeOffset);
        if (size < 0)
            return fault(tr("El proyecto %1 está dañado: la entrada %2 no tiene un tamaño válido").arg(path, name));
        if (hostileName(name))
            return fault(tr("El proyecto %1 contiene una entrada con un nombre no permitido: %2").arg(path, name));
        if (isLinkType(type))
            return fault(tr("El proyecto %1 contiene un enlace: %2").arg(path, name));
        const qint64 dataOffset = offset + kBlockSize;
        const qint64 left = fileSize - dataOffset;
        if (size > left || padding(size) > left - size)
            return fault(endsEarly);

        const bool extracted = name.startsWith(QLatin1String("sources/")) || name.startsWith(QLatin1String("cover"));
        const bool folderEntry = type == '5' && size == 0;
        if ((name == kProjectJson || (extracted && !folderEntry)) && !isRegularType(type))
            return fault(tr("El proyecto %1 contiene una entrada que no es un archivo: %2").arg(path, name));

        if (name == kProjectJson) {
            if (size > kMaxProjectJsonSize)
                return fault(tr("El proyecto %1 no es válido: project.json es demasiado grande (%2 bytes)").arg(path).arg(size));
            plan->json.resize(size);
            qint64 read = 0;
            if (!preadFull(in, plan->json.data(), size, dataOffset, &read))
                return fault(tr("No se puede leer el proyecto %1: %2").arg(path, systemError(errno)));
            if (read < size)
                return fault(endsEarly);
            plan->foundJson = true;
        } else if (extracted && !folderEntry) {
            const QString leaf = name.section(QLatin1Char('/'), -1);
            if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
                return fault(tr("El proyecto %1 contiene una entrada con un nombre no permitido: %2").arg(path, name));
            PlannedEntry e;
            e.name = name;
            e.leaf = leaf;
            e.dataOffset = dataOffset;
            e.size = size;
            char wav[FloatWavFile::kHeaderSize];
            if (overviews && name.startsWith(QLatin1String("sources/")) && size >= qint64(sizeof wav)
                && preadFull(in, wav, sizeof wav, dataOffset, &got) && got == qint64(sizeof wav))
                writersFloatLayout(wav, size, &e);
            // Extraction is flat: a later entry of the same name would
            // overwrite an earlier one, so only the last is written.
            if (const auto it = byLeaf.constFind(leaf); it != byLeaf.constEnd())
                dropped[*it] = true;
            byLeaf.insert(leaf, plan->entries.size());
            plan->entries.append(e);
            dropped.append(false);
        }
        offset = dataOffset + size + padding(size);
    }
    QList<PlannedEntry> kept;
    for (qsizetype i = 0; i < plan->entries.size(); ++i)
        if (!dropped[i])
            kept.append(plan->entries[i]);
    plan->entries = std::move(kept);
}

// What a piece of work copies: bytes [from, to) of one entry, and the overview
// of frames [fromFrame, toFrame) of its samples once their bytes are written.
struct Task
{
    qsizetype entry = 0;
    qint64 from = 0;
    qint64 to = 0;
    qint64 fromFrame = 0;
    qint64 toFrame = 0;
};

// The kernel copy paths that turned out unsupported, shared by the threads of
// one extraction: a path found missing is not tried again.
struct CopyPaths
{
    std::atomic<bool> noCopyRange{false};
    std::atomic<bool> noSendFile{false};
};

// Copies n bytes from the archive at `inOff` to `out` at `outOff` through the
// kernel when it can, else through `buffer`. False with errno set on an
// error; *early when the archive ended first.
bool copyRange(int in, qint64 inOff, int out, qint64 outOff, qint64 n, CopyPaths& paths, QByteArray& buffer,
               bool* early)
{
    *early = false;
    while (n > 0) {
        ssize_t got = -1;
        if (!paths.noCopyRange.load(std::memory_order_relaxed)) {
            loff_t i = inOff, o = outOff;
            got = ::copy_file_range(in, &i, out, &o, size_t(std::min(n, kKernelChunk)), 0);
            if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                paths.noCopyRange.store(true, std::memory_order_relaxed);
                continue;
            }
        } else if (!paths.noSendFile.load(std::memory_order_relaxed)) {
            // sendfile writes at the descriptor's own position: each task
            // holds a descriptor of its own.
            off_t i = inOff;
            if (::lseek(out, off_t(outOff), SEEK_SET) < 0)
                return false;
            got = ::sendfile(out, in, &i, size_t(std::min(n, kKernelChunk)));
            if (got < 0 && (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                paths.noSendFile.store(true, std::memory_order_relaxed);
                continue;
            }
        } else {
            if (buffer.size() < kChunk)
                buffer.resize(kChunk);
            qint64 read = 0;
            if (!preadFull(in, buffer.data(), std::min(n, kChunk), inOff, &read))
                return false;
            for (qint64 done = 0; done < read;) {
                const ssize_t w = ::pwrite(out, buffer.constData() + done, size_t(read - done), off_t(outOff + done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    if (w == 0)
                        errno = ENOSPC;
                    return false;
                }
                done += w;
            }
            got = ssize_t(read);
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0) {
            *early = true;
            return false;
        }
        inOff += got;
        outOff += got;
        n -= got;
    }
    return true;
}

bool pwriteFull(int fd, const char* buf, qint64 n, qint64 off)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, buf, size_t(n), off_t(off));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        buf += w;
        off += w;
        n -= w;
    }
    return true;
}

// Bytes a task copies between two looks at the clock of progress, for
// entries without an overview.
constexpr qint64 kProgressPiece = qint64(8) << 20;
// Bytes of samples read back for the overview at a time: a piece stays in the
// cache between its copy and its reading.
constexpr qint64 kOverviewPiece = qint64(1) << 20;
// Bytes of work a task takes on: enough to keep a thread busy between two
// looks at the queue, small enough that the threads end together.
constexpr qint64 kTaskBytes = qint64(32) << 20;
// How much nicer than the caller the copying threads of a background
// extraction are.
constexpr int kBackgroundNice = 10;
constexpr int kBackgroundThreads = 4;

} // namespace

QString sizeText(qint64 bytes)
{
    const QLocale locale;
    if (bytes >= 1'000'000'000)
        return tr("%1 GB").arg(locale.toString(std::ceil(double(bytes) / 1e8) / 10.0, 'f', 1));
    if (bytes >= 1'000'000)
        return tr("%1 MB").arg((bytes + 999'999) / 1'000'000);
    return tr("%1 kB").arg((bytes + 999) / 1000);
}

bool extractArchive(const QString& path, const QString& extractDir, Extraction* out, const ExtractOptions& options,
                    QString* error)
{
    qint64 fileSize = 0;
    Fd in(openArchive(path, &fileSize, error));
    if (in.get() < 0)
        return false;
    if (!QDir().mkpath(extractDir))
        return report(error, tr("No se puede crear la carpeta %1").arg(extractDir));
    Fd dir(::open(QFile::encodeName(extractDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return report(error, tr("No se puede abrir la carpeta %1: %2").arg(extractDir, systemError(errno)));

    Plan plan;
    scanArchive(in.get(), fileSize, path, options.overviews, &plan);
    // What the headers say is wrong with the archive, found before any copy.
    const auto planFault = [&plan, &path]() -> QString {
        if (!plan.fault.isEmpty())
            return plan.fault;
        if (!plan.foundJson)
            return tr("%1 no es un proyecto: falta project.json").arg(path);
        if (plan.json.isEmpty())
            return tr("El proyecto %1 no es válido: project.json está vacío").arg(path);
        return {};
    };
    if (options.refuseDamaged) {
        if (const QString fault = planFault(); !fault.isEmpty())
            return report(error, fault);
    }

    // Room first: an extraction that would fill the disk part way is refused
    // before it writes a byte.
    struct statvfs fs;
    if (::fstatvfs(dir.get(), &fs) == 0 && fs.f_frsize > 0) {
        const qint64 block = qint64(fs.f_frsize);
        qint64 needed = 0;
        for (const PlannedEntry& e : std::as_const(plan.entries))
            needed += (e.size + block - 1) / block * block;
        const qint64 free = qint64(fs.f_bavail) * block;
        if (needed > free) {
            out->lackOfSpace = true;
            out->neededBytes = needed;
            out->freeBytes = free;
            return report(error, tr("No se puede extraer el proyecto %1 en %2: hacen falta %3 libres y solo hay %4")
                                     .arg(path, extractDir, sizeText(needed), sizeText(free)));
        }
    }

    // The files, each created afresh at its full size: whatever sits at the
    // name (a link planted there, a file with other links) is removed, not
    // written through.
    for (const PlannedEntry& e : std::as_const(plan.entries)) {
        const QByteArray leafName = QFile::encodeName(e.leaf);
        if (::unlinkat(dir.get(), leafName.constData(), 0) != 0 && errno != ENOENT && errno != EISDIR)
            return report(error, tr("No se puede crear el archivo %1: %2").arg(e.leaf, systemError(errno)));
        Fd f(::openat(dir.get(), leafName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (f.get() < 0)
            return report(error, tr("No se puede crear el archivo %1: %2").arg(e.leaf, systemError(errno)));
        if (e.size > 0) {
            const int r = ::posix_fallocate(f.get(), 0, off_t(e.size));
            if (r != 0 && (r != EOPNOTSUPP && r != EINVAL && r != ENOSYS))
                return report(error, tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(r)));
            if (r != 0 && ::ftruncate(f.get(), off_t(e.size)) != 0)
                return report(error, tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
        }
        if (!f.close())
            return report(error, tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
    }

    // The work, in pieces; a source's pieces start on the frames its
    // overview's entries start on, so each piece's overview is its own. The
    // pieces are taken in turn from each entry: a file takes one write at a
    // time, so threads on pieces of one file would wait for each other
    // (spinning on its lock) while the other files wait for a thread.
    std::vector<SourceOverview> overviews(size_t(plan.entries.size()));
    std::vector<QList<Task>> pieces(size_t(plan.entries.size()));
    qint64 total = 0;
    for (qsizetype k = 0; k < plan.entries.size(); ++k) {
        const PlannedEntry& e = plan.entries[k];
        QList<Task>& of = pieces[size_t(k)];
        total += e.size;
        if (e.channels > 0) {
            overviews[size_t(k)] = SourceOverview(e.floatCount, e.channels);
            const qint64 frameBytes = qint64(e.channels) * qint64(sizeof(float));
            const qint64 frames = overviews[size_t(k)].frames();
            const qint64 step = std::max<qint64>(1, kTaskBytes / (frameBytes * SourceOverview::kPieceAlign))
                                * SourceOverview::kPieceAlign;
            for (qint64 f = 0; f < frames; f += step) {
                Task t{k, FloatWavFile::kHeaderSize + f * frameBytes, 0, f, std::min(frames, f + step)};
                t.to = FloatWavFile::kHeaderSize + t.toFrame * frameBytes;
                if (f == 0)
                    t.from = 0;
                if (t.toFrame == frames)
                    t.to = e.size;
                of.append(t);
            }
        } else {
            for (qint64 b = 0; b < e.size; b += kTaskBytes)
                of.append(Task{k, b, std::min(e.size, b + kTaskBytes), 0, 0});
        }
    }
    qsizetype rounds = 0;
    for (const QList<Task>& of : pieces)
        rounds = std::max(rounds, of.size());
    QList<Task> tasks;
    for (qsizetype round = 0; round < rounds; ++round)
        for (const QList<Task>& of : pieces)
            if (round < of.size())
                tasks.append(of[round]);

    std::atomic<qsizetype> next{0};
    std::atomic<qint64> done{0};
    std::atomic<bool> failed{false};
    QMutex failure;
    QString failureText;
    CopyPaths paths;
    const QString endsEarly = tr("El proyecto %1 está incompleto: el archivo termina antes de tiempo").arg(path);
    auto fail = [&](const QString& text) {
        QMutexLocker lock(&failure);
        if (!failed.exchange(true))
            failureText = text;
        return false;
    };
    auto advance = [&](qint64 n) {
        const qint64 now = done.fetch_add(n, std::memory_order_relaxed) + n;
        if (options.progress)
            options.progress(now, total);
    };
    auto runTask = [&](const Task& t, QByteArray& buffer, std::vector<float>& staging) -> bool {
        const PlannedEntry& e = plan.entries[t.entry];
        Fd f(::openat(dir.get(), QFile::encodeName(e.leaf).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (f.get() < 0)
            return fail(tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
        bool early = false;
        auto copy = [&](qint64 from, qint64 to) {
            for (qint64 b = from; b < to;) {
                const qint64 n = std::min(to - b, kProgressPiece);
                if (!copyRange(in.get(), e.dataOffset + b, f.get(), b, n, paths, buffer, &early))
                    return fail(early ? endsEarly
                                      : tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
                advance(n);
                b += n;
                if (failed.load(std::memory_order_relaxed))
                    return false;
            }
            return true;
        };
        qint64 cursor = t.from;
        if (t.toFrame > t.fromFrame) {
            SourceOverview& overview = overviews[size_t(t.entry)];
            const qint64 frameBytes = qint64(e.channels) * qint64(sizeof(float));
            const qint64 pieceFrames = std::max<qint64>(1, kOverviewPiece / (frameBytes * SourceOverview::kPieceAlign))
                                       * SourceOverview::kPieceAlign;
            staging.resize(size_t(pieceFrames * e.channels));
            for (qint64 a = t.fromFrame; a < t.toFrame; a += pieceFrames) {
                const qint64 b = std::min(t.toFrame, a + pieceFrames);
                const qint64 at = FloatWavFile::kHeaderSize + a * frameBytes;
                const qint64 bytes = (b - a) * frameBytes;
                if (!copy(cursor, at + bytes))
                    return false;
                cursor = at + bytes;
                // Read back while the pages are still warm: the kernel copied
                // them, and nobody reads the whole file again afterwards.
                qint64 got = 0;
                char* raw = reinterpret_cast<char*>(staging.data());
                if (!preadFull(f.get(), raw, bytes, at, &got) || got < bytes)
                    return fail(tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
                if (overview.add(staging.data(), a, b) > 0 && !pwriteFull(f.get(), raw, bytes, at))
                    return fail(tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
            }
        }
        if (!copy(cursor, t.to))
            return false;
        // Nothing reads these bytes of the archive again while the document
        // is open: left in the page cache they would crowd out the extracted
        // copies, and every page the program takes later (an export's output,
        // say) would first wait for the kernel to reclaim one.
        ::posix_fadvise(in.get(), off_t(e.dataOffset + t.from), off_t(t.to - t.from), POSIX_FADV_DONTNEED);
        if (t.toFrame > t.fromFrame && t.toFrame == overviews[size_t(t.entry)].frames()) {
            // The floats of a trailing partial frame are played by nobody but
            // are kept, as silence where they are not finite.
            const qint64 at = FloatWavFile::kHeaderSize + t.toFrame * qint64(e.channels) * qint64(sizeof(float));
            const qint64 n = e.floatCount - t.toFrame * e.channels;
            float tail[WavFileReader::kMaxChannels];
            qint64 got = 0;
            if (n > 0 && preadFull(f.get(), reinterpret_cast<char*>(tail), n * qint64(sizeof(float)), at, &got)
                && got == n * qint64(sizeof(float)) && fx::zeroNonFinite(tail, n) > 0
                && !pwriteFull(f.get(), reinterpret_cast<const char*>(tail), got, at))
                return fail(tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
        }
        if (!f.close())
            return fail(tr("No se puede extraer %1 del proyecto: %2").arg(e.name, systemError(errno)));
        return true;
    };
    auto worker = [&] {
        // Behind the threads that draw the window: they get the processor
        // whenever they want it, the copying gets all the rest.
        if (options.background)
            ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), ::getpriority(PRIO_PROCESS, 0) + kBackgroundNice);
        QByteArray buffer;
        std::vector<float> staging;
        for (;;) {
            const qsizetype k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= tasks.size() || failed.load(std::memory_order_relaxed))
                return;
            runTask(tasks[k], buffer, staging);
        }
    };
    // Behind a window, half the cores (up to four) copy: on a display drawn
    // by the processor the copying would otherwise take the memory bandwidth
    // and the cores the frames need, and four already keep a disk busy.
    const int cores = QThread::idealThreadCount();
    const int wanted = options.threads > 0 ? options.threads
                       : options.background ? std::clamp(cores / 2, 1, kBackgroundThreads)
                                            : cores;
    const int threads = int(std::clamp<qsizetype>(wanted, 1, std::max<qsizetype>(1, tasks.size())));
    // The calling thread works too, unless the work goes behind the window:
    // its own priority is not the extraction's to lower.
    std::vector<std::thread> pool;
    for (int i = options.background ? 0 : 1; i < threads; ++i)
        pool.emplace_back(worker);
    if (!options.background)
        worker();
    for (std::thread& t : pool)
        t.join();
    if (failed.load())
        return report(error, failureText);
    if (const QString fault = planFault(); !fault.isEmpty())
        return report(error, fault);

    for (qsizetype k = 0; k < plan.entries.size(); ++k) {
        const PlannedEntry& e = plan.entries[k];
        if (e.channels <= 0)
            continue;
        ExtractedSource s;
        s.dataOffset = FloatWavFile::kHeaderSize;
        s.floatCount = e.floatCount;
        s.channels = e.channels;
        s.sampleRate = e.sampleRate;
        s.overview = std::move(overviews[size_t(k)]);
        s.overview.finish();
        out->sources.insert(extractDir + QLatin1Char('/') + e.leaf, std::move(s));
    }
    out->projectJson = std::move(plan.json);
    if (error)
        error->clear();
    return true;
}

bool looksLikeTar(const QString& path)
{
    // A FIFO or a device is no archive, and reading one would block or never end.
    QByteArray head;
    return RegularFile::read(path, kBlockSize, &head) == RegularFile::Outcome::Read && head.size() == kBlockSize
           && head.mid(kMagicOffset, 5) == "ustar";
}

bool rewriteArchiveTitle(const QString& archivePath, const QString& newTitle, QString* error)
{
    qint64 fileSize = 0;
    Fd in(openArchive(archivePath, &fileSize, error));
    if (in.get() < 0)
        return false;
    // The episode's file as the user keeps it: a link there stays a link.
    AtomicFileWriter out;
    if (!out.open(archivePath, AtomicFileWriter::LinkMode::Follow))
        return report(error, tr("No se pudo cambiar el título de %1: %2").arg(archivePath, out.errorString()));

    const QString endsEarly =
        tr("El proyecto %1 está incompleto: el archivo termina antes de tiempo").arg(archivePath);
    const QString writeFailed = tr("No se pudo cambiar el título de %1: %2");
    QByteArray buffer(kChunk, Qt::Uninitialized);
    char header[kBlockSize];
    qint64 offset = 0;

    // Copies n bytes at `from`, or as many as there are when `upToEnd`.
    auto pass = [&](qint64 from, qint64 n, bool upToEnd) -> bool {
        while (n > 0) {
            qint64 got = 0;
            if (!preadFull(in.get(), buffer.data(), std::min(n, kChunk), from, &got))
                return report(error, tr("No se puede leer el proyecto %1: %2").arg(archivePath, systemError(errno)));
            if (got == 0)
                return upToEnd || report(error, endsEarly);
            if (!out.write(buffer.constData(), got))
                return report(error, writeFailed.arg(archivePath, out.errorString()));
            from += got;
            n -= got;
        }
        return true;
    };

    while (offset < fileSize) {
        qint64 got = 0;
        if (!preadFull(in.get(), header, kBlockSize, offset, &got))
            return report(error, tr("No se puede leer el proyecto %1: %2").arg(archivePath, systemError(errno)));
        if (got < kBlockSize)
            break;
        if (allZero(header, kBlockSize)) {
            if (!writeTarEnd(out))
                return report(error, writeFailed.arg(archivePath, out.errorString()));
            break;
        }
        const QString name = entryName(header);
        const qint64 size = parseTarOctal(header + kSizeOffset);
        if (size < 0)
            return report(error, tr("El proyecto %1 está dañado: la entrada %2 no tiene un tamaño válido")
                                     .arg(archivePath, name));
        const qint64 dataOffset = offset + kBlockSize;
        if (size > fileSize - dataOffset)
            return report(error, endsEarly);
        const qint64 pad = std::min(padding(size), fileSize - dataOffset - size);
        if (name == kProjectJson) {
            if (size > kMaxProjectJsonSize)
                return report(error, tr("El proyecto %1 no es válido: project.json es demasiado grande (%2 bytes)")
                                         .arg(archivePath)
                                         .arg(size));
            QByteArray json(size, Qt::Uninitialized);
            qint64 read = 0;
            if (!preadFull(in.get(), json.data(), size, dataOffset, &read))
                return report(error, tr("No se puede leer el proyecto %1: %2").arg(archivePath, systemError(errno)));
            if (read < size)
                return report(error, endsEarly);
            if (!writeTarEntry(out, kProjectJson, setTitle(json, newTitle)))
                return report(error, writeFailed.arg(archivePath, out.errorString()));
        } else {
            if (!out.write(header, kBlockSize))
                return report(error, writeFailed.arg(archivePath, out.errorString()));
            if (!pass(dataOffset, size, false) || !pass(dataOffset + size, pad, true))
                return false;
        }
        offset = dataOffset + size + pad;
    }
    if (!out.commit())
        return report(error, writeFailed.arg(archivePath, out.errorString()));
    if (error)
        error->clear();
    return true;
}

} // namespace ProjectArchive
