#include "LibraryFiles.h"

#include "AtomicFileWriter.h"
#include "FileHelper.h"
#include "ImageFileCheck.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Leaves room for the project file's suffix and a rename's temporary name
// within the 255 bytes a file name may have.
constexpr int kMaxNameBytes = 200;

const char* const kCoverExtensions[] = {"jpg", "jpeg", "png", "webp"};

QString localPath(const QString& urlOrPath)
{
    return FileHelper().urlToLocalFile(urlOrPath);
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A name that stays one entry of the folder it is joined to.
bool isSingleEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// nftw gives its callback no state of its own.
thread_local bool t_removeOk = true;

int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    int rc = 0;
    switch (type) {
    case FTW_DP:
        rc = ::rmdir(path);
        break;
    case FTW_DNR: // unreadable: its contents cannot be removed, so neither can it
    case FTW_NS:
        t_removeOk = false;
        return 0;
    default: // files, links (never followed) and anything else
        rc = ::unlink(path);
        break;
    }
    if (rc != 0)
        t_removeOk = false;
    return 0; // go on: remove as much as can be removed
}

// rename(2) that fails rather than replace an existing entry.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the caller saw no entry there a moment
    // ago; link(2)-style exclusivity is not available for folders.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

LibraryFiles::LibraryFiles(QObject* parent) : QObject(parent) {}

QString LibraryFiles::nameError(const QString& rawName) const
{
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return tr("El nombre no puede estar vacío.");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return tr("El nombre no puede contener «/» ni «\\».");
    if (name.startsWith(QLatin1Char('.'))) // "." and ".." included
        return tr("El nombre no puede empezar por un punto.");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return tr("El nombre no puede contener caracteres de control.");
    if (name.toUtf8().size() > kMaxNameBytes)
        return tr("El nombre es demasiado largo.");
    return QString();
}

bool LibraryFiles::isPodcastFolder(const QString& folder) const
{
    const QString p = localPath(folder);
    return !p.isEmpty() && QFileInfo(p + QLatin1String("/podcast.json")).isFile();
}

bool LibraryFiles::removeFolder(const QString& parentDir, const QString& name) const
{
    const QString parent = localPath(parentDir);
    if (parent.isEmpty() || !isSingleEntryName(name)) {
        qWarning().noquote() << "[LibraryFiles] Refused to remove" << name << "in" << parent;
        return false;
    }
    const QByteArray path = encoded(parent + QLatin1Char('/') + name);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlink(path.constData()) == 0; // the link goes, never what it points at
    if (!S_ISDIR(st.st_mode))
        return false;
    t_removeOk = true;
    if (::nftw(path.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        return false;
    return t_removeOk && ::lstat(path.constData(), &st) != 0;
}

bool LibraryFiles::renameFolder(const QString& parentDir, const QString& oldName, const QString& newName) const
{
    const QString parent = localPath(parentDir);
    if (parent.isEmpty() || !isSingleEntryName(oldName) || newName != newName.trimmed()
        || !nameError(newName).isEmpty())
        return false;
    if (oldName == newName)
        return true;
    const QByteArray from = encoded(parent + QLatin1Char('/') + oldName);
    const QByteArray to = encoded(parent + QLatin1Char('/') + newName);
    struct stat src, dst;
    if (::lstat(from.constData(), &src) != 0 || !S_ISDIR(src.st_mode))
        return false;
    if (::lstat(to.constData(), &dst) != 0)
        return renameNoReplace(from, to);
    if (!sameEntry(src, dst))
        return false; // another folder has that name: it stays as it is
    // The same folder under another spelling (a file system that ignores
    // case): through a name no other rename can be using.
    const QByteArray temp = encoded(parent + QStringLiteral("/.rename-%1-%2")
                                                 .arg(::getpid())
                                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    if (!renameNoReplace(from, temp))
        return false;
    if (renameNoReplace(temp, to))
        return true;
    if (!renameNoReplace(temp, from))
        qWarning().noquote() << "[LibraryFiles] Folder left as" << QFile::decodeName(temp);
    return false;
}

QString LibraryFiles::replaceCover(const QString& podcastDir, const QString& chosenFile) const
{
    const QString dir = localPath(podcastDir);
    const QString chosen = localPath(chosenFile);
    if (dir.isEmpty() || chosen.isEmpty())
        return QString();
    const int dot = chosen.lastIndexOf(QLatin1Char('.'));
    QString ext = dot < 0 ? QString() : chosen.mid(dot + 1).toLower();
    bool known = false;
    for (const char* e : kCoverExtensions)
        known = known || ext == QLatin1String(e);
    // A picture whose name gives none of the covers' suffixes is kept under
    // the one of its kind, so that the library finds it again.
    if (!known || ext.contains(QLatin1Char('/'))) {
        switch (imageKindByContent(chosen)) {
        case ImageKind::Png: ext = QStringLiteral("png"); break;
        case ImageKind::Jpeg: ext = QStringLiteral("jpg"); break;
        case ImageKind::WebP: ext = QStringLiteral("webp"); break;
        default: return QString();
        }
    }
    const QString cover = dir + QLatin1String("/cover.") + ext;
    struct stat chosenSt;
    if (::stat(encoded(chosen).constData(), &chosenSt) != 0 || !S_ISREG(chosenSt.st_mode))
        return QString();
    // Copied first: the chosen file may itself be one of the covers removed
    // below, and a failed copy must leave the old cover.
    const FileHelper helper;
    if (!helper.copyFile(chosen, cover))
        return QString();
    for (const char* e : kCoverExtensions) {
        const QString other = dir + QLatin1String("/cover.") + QLatin1String(e);
        if (other == cover)
            continue;
        struct stat st;
        const QByteArray o = encoded(other);
        if (::lstat(o.constData(), &st) != 0)
            continue;
        if (sameEntry(st, chosenSt))
            continue;
        ::unlink(o.constData());
    }
    return cover;
}

QString LibraryFiles::podcastFolderOfProject(const QString& projectPath) const
{
    const QString p = localPath(projectPath);
    if (p.isEmpty())
        return QString();
    const QString episodeDir = QFileInfo(p).absolutePath();
    const QString podcastDir = QFileInfo(episodeDir).absolutePath();
    if (podcastDir == episodeDir || !isPodcastFolder(podcastDir))
        return QString();
    return QDir::cleanPath(podcastDir);
}

bool LibraryFiles::createTextFile(const QString& path, const QString& content) const
{
    const QString p = localPath(path);
    struct stat st;
    if (p.isEmpty() || ::lstat(encoded(p).constData(), &st) == 0)
        return false;
    return AtomicFileWriter::writeAll(p, content.toUtf8());
}
