#include "ProjectArchive.h"

#include "AtomicFileWriter.h"
#include "PercentDecoding.h"
#include "RegularFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool writeFull(int fd, const char* buf, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, buf, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        buf += w;
        n -= w;
    }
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

// Copies entry bytes from the archive into an extracted file, through the
// kernel when it can (copy_file_range, then sendfile), else through one
// 64 KiB buffer. Once a path is found unsupported it is not tried again.
class EntryCopier
{
public:
    // False with errno set on an error; *early when the archive ended first.
    bool copy(int in, qint64 offset, int out, qint64 size, bool* early)
    {
        *early = false;
        while (size > 0) {
            const qint64 piece = std::min(size, m_mode == Mode::ReadWrite ? kChunk : kKernelChunk);
            ssize_t n = -1;
            if (m_mode == Mode::CopyRange) {
                loff_t inOff = offset;
                n = ::copy_file_range(in, &inOff, out, nullptr, size_t(piece), 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    m_mode = Mode::SendFile;
                    continue;
                }
            } else if (m_mode == Mode::SendFile) {
                off_t inOff = offset;
                n = ::sendfile(out, in, &inOff, size_t(piece));
                if (n < 0 && (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    m_mode = Mode::ReadWrite;
                    continue;
                }
            } else {
                if (m_buffer.size() < kChunk)
                    m_buffer.resize(kChunk);
                qint64 got = 0;
                if (!preadFull(in, m_buffer.data(), piece, offset, &got))
                    return false;
                if (got > 0 && !writeFull(out, m_buffer.constData(), got))
                    return false;
                n = ssize_t(got);
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0) {
                *early = true;
                return false;
            }
            offset += n;
            size -= n;
        }
        return true;
    }

private:
    enum class Mode { CopyRange, SendFile, ReadWrite };
    Mode m_mode = Mode::CopyRange;
    QByteArray m_buffer;
};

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

QByteArray makeTarHeader(const QString& name, quint64 size)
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
    std::memcpy(h + 136, "00000000000", 11);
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

bool writeTarEntryHeader(AtomicFileWriter& out, const QString& name, quint64 size)
{
    return out.write(makeTarHeader(name, size));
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

bool writeTarEntry(AtomicFileWriter& out, const QString& name, const char* data, qint64 size)
{
    if (size < 0 || (size > 0 && !data))
        return false;
    return writeTarEntryHeader(out, name, quint64(size)) && out.write(data, size)
           && writeTarPadding(out, quint64(size));
}

bool writeTarEntry(AtomicFileWriter& out, const QString& name, const QByteArray& bytes)
{
    return writeTarEntry(out, name, bytes.constData(), bytes.size());
}

bool writeTarball(const QString& path, const QByteArray& projectJson, const QList<QPair<QString, QByteArray>>& files,
                  QString* error)
{
    AtomicFileWriter out;
    bool ok = out.open(path) && writeTarEntry(out, kProjectJson, projectJson);
    for (qsizetype i = 0; ok && i < files.size(); ++i)
        ok = writeTarEntry(out, files[i].first, files[i].second);
    ok = ok && writeTarEnd(out) && out.commit();
    if (!ok)
        return report(error, tr("No se pudo guardar el proyecto: %1").arg(out.errorString()));
    if (error)
        error->clear();
    return true;
}

bool readTarball(const QString& path, QByteArray& projectJson, const QString& extractDir, QString* error)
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

    const QString endsEarly = tr("El proyecto %1 está incompleto: el archivo termina antes de tiempo").arg(path);
    bool foundJson = false;
    EntryCopier copier;
    char header[kBlockSize];
    qint64 offset = 0;
    while (offset < fileSize) {
        qint64 got = 0;
        if (!preadFull(in.get(), header, kBlockSize, offset, &got))
            return report(error, tr("No se puede leer el proyecto %1: %2").arg(path, systemError(errno)));
        // A cut inside the end marker loses nothing; a cut inside a header does.
        if (allZero(header, got))
            break;
        if (got < kBlockSize)
            return report(error, endsEarly);
        if (!checksumMatches(header))
            return report(error, tr("El proyecto %1 está dañado: una cabecera no es válida (posición %2)")
                                     .arg(path)
                                     .arg(offset));
        const QString name = entryName(header);
        const char type = header[kTypeOffset];
        const qint64 size = parseTarOctal(header + kSizeOffset);
        if (size < 0)
            return report(error, tr("El proyecto %1 está dañado: la entrada %2 no tiene un tamaño válido").arg(path, name));
        if (hostileName(name))
            return report(error, tr("El proyecto %1 contiene una entrada con un nombre no permitido: %2").arg(path, name));
        if (isLinkType(type))
            return report(error, tr("El proyecto %1 contiene un enlace: %2").arg(path, name));
        const qint64 dataOffset = offset + kBlockSize;
        const qint64 left = fileSize - dataOffset;
        if (size > left || padding(size) > left - size)
            return report(error, endsEarly);

        const bool extracted = name.startsWith(QLatin1String("sources/")) || name.startsWith(QLatin1String("cover"));
        const bool folderEntry = type == '5' && size == 0;
        if ((name == kProjectJson || (extracted && !folderEntry)) && !isRegularType(type))
            return report(error, tr("El proyecto %1 contiene una entrada que no es un archivo: %2").arg(path, name));

        if (name == kProjectJson) {
            if (size > kMaxProjectJsonSize)
                return report(error, tr("El proyecto %1 no es válido: project.json es demasiado grande (%2 bytes)")
                                         .arg(path)
                                         .arg(size));
            projectJson.resize(size);
            qint64 read = 0;
            if (!preadFull(in.get(), projectJson.data(), size, dataOffset, &read))
                return report(error, tr("No se puede leer el proyecto %1: %2").arg(path, systemError(errno)));
            if (read < size)
                return report(error, endsEarly);
            foundJson = true;
        } else if (extracted && !folderEntry) {
            const QString leaf = name.section(QLatin1Char('/'), -1);
            if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
                return report(error, tr("El proyecto %1 contiene una entrada con un nombre no permitido: %2").arg(path, name));
            // Whatever sits at the name (a link planted there, a file with
            // other links) is removed, not written through.
            const QByteArray leafName = QFile::encodeName(leaf);
            if (::unlinkat(dir.get(), leafName.constData(), 0) != 0 && errno != ENOENT && errno != EISDIR)
                return report(error, tr("No se puede crear el archivo %1: %2").arg(leaf, systemError(errno)));
            Fd out(::openat(dir.get(), leafName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (out.get() < 0)
                return report(error, tr("No se puede crear el archivo %1: %2").arg(leaf, systemError(errno)));
            bool early = false;
            if (!copier.copy(in.get(), dataOffset, out.get(), size, &early))
                return report(error, early ? endsEarly
                                           : tr("No se puede extraer %1 del proyecto: %2").arg(name, systemError(errno)));
            if (!out.close())
                return report(error, tr("No se puede extraer %1 del proyecto: %2").arg(name, systemError(errno)));
        }
        offset = dataOffset + size + padding(size);
    }
    if (!foundJson)
        return report(error, tr("%1 no es un proyecto: falta project.json").arg(path));
    if (projectJson.isEmpty())
        return report(error, tr("El proyecto %1 no es válido: project.json está vacío").arg(path));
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
