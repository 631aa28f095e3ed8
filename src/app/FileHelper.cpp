#include "FileHelper.h"

#include "AtomicFileWriter.h"
#include "ImageFileCheck.h"
#include "PercentDecoding.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes a folder's contents without ever following a symbolic link: a link
// (to a file or to a folder) is unlinked itself, so nothing outside the folder
// being removed can be deleted through it.
bool removeTreeNoFollow(const QString& path)
{
    bool ok = true;
    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink() || !fi.isDir()) {
            ok = QFile::remove(fi.absoluteFilePath()) && ok;
        } else {
            ok = removeTreeNoFollow(fi.absoluteFilePath()) && ok;
        }
    }
    return dir.rmdir(dir.absolutePath()) && ok;
}

} // namespace

FileHelper::FileHelper(QObject* parent) : QObject(parent) {}

QString FileHelper::urlToLocalFile(const QString& urlOrPath) const
{
    const QString s = urlOrPath.trimmed();
    if (s.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive)) {
        const QString local = QUrl(s, QUrl::TolerantMode).toLocalFile();
        return local.isEmpty() ? s.mid(8) : local;
    }
    if (s.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        // "file://host/share/x" names a file on another machine. Handing back
        // "host/share/x" would resolve against the working folder, and a
        // recursive remove would then hit a local folder of that name, so only
        // an empty or "localhost" host yields a path.
        const QString rest = s.mid(7);
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString host = slash < 0 ? rest : rest.left(slash);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return QString();
        return percentDecodedPath(rest.mid(host.size()));
    }
    return percentDecodedPath(s);
}

QString FileHelper::pathToUrl(const QString& path) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return QString();
    return QUrl::fromLocalFile(p).toString();
}

bool FileHelper::exists(const QString& path) const
{
    return QFileInfo::exists(urlToLocalFile(path));
}

bool FileHelper::fileExists(const QString& path) const
{
    return QFile::exists(urlToLocalFile(path));
}

QString FileHelper::homeDir() const
{
    return QDir::homePath();
}

QString FileHelper::configDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QStringList FileHelper::listDir(const QString& path) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return {}; // QDir would take an empty path for the working folder
    QDir dir(p);
    if (!dir.exists())
        return {};
    return dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

bool FileHelper::ensureDir(const QString& path) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return false;
    QDir().mkpath(p);
    return QFileInfo(p).isDir();
}

QStringList FileHelper::listDirs(const QString& path) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return {};
    QDir dir(p);
    if (!dir.exists())
        return {};
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList FileHelper::listFiles(const QString& path, const QString& filter) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return {};
    QDir dir(p);
    if (!dir.exists())
        return {};
    QStringList filters;
    if (!filter.isEmpty())
        filters << filter;
    return dir.entryList(filters, QDir::Files, QDir::Name);
}

QStringList FileHelper::listFiles(const QString& path) const
{
    return listFiles(path, QString());
}

QString FileHelper::readTextFile(const QString& path) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return QString();
    // Opened without blocking and checked on the open descriptor: a FIFO
    // would block the GUI thread in open() and a device would read without
    // end, and a check by name before opening could be raced.
    const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QString();
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    QTextStream in(&f);
    return in.readAll();
}

qlonglong FileHelper::lastModified(const QString& path) const
{
    const QFileInfo fi(urlToLocalFile(path));
    if (!fi.exists())
        return 0;
    return fi.lastModified().toMSecsSinceEpoch();
}

bool FileHelper::writeTextFile(const QString& path, const QString& content) const
{
    // A full disk or a crash leaves the previous file intact, and the result
    // is true only when every byte reached the disk.
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return false;
    return AtomicFileWriter::writeAll(p, content.toUtf8());
}

bool FileHelper::writeChosenTextFile(const QString& path, const QString& content) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return false;
    return AtomicFileWriter::writeAll(p, content.toUtf8(), nullptr, AtomicFileWriter::LinkMode::Follow);
}

bool FileHelper::removeFile(const QString& path) const
{
    return QFile::remove(urlToLocalFile(path));
}

bool FileHelper::removeDir(const QString& path) const
{
    const QString p = urlToLocalFile(path);
    if (p.isEmpty())
        return false;
    const QFileInfo fi(p);
    if (fi.isSymLink())
        return QFile::remove(p); // the link goes, never what it points at
    if (!fi.exists())
        return true;
    if (!fi.isDir())
        return false;
    return removeTreeNoFollow(fi.absoluteFilePath());
}

bool FileHelper::copyFile(const QString& src, const QString& dst) const
{
    const QString from = urlToLocalFile(src);
    const QString to = urlToLocalFile(dst);
    if (from.isEmpty() || to.isEmpty())
        return false;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false; // a missing source leaves the destination as it was
    // The same file under another name: nothing to do, nothing to lose. A
    // link at the destination is not the same entry even when it points at
    // the source: it is replaced by a copy like any other link.
    struct stat a, b;
    if (::fstat(in.handle(), &a) == 0 && ::lstat(QFile::encodeName(to).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;

    // The destination is replaced only once the whole copy is on disk; a link
    // there is replaced, never written through.
    AtomicFileWriter out;
    if (!out.open(to))
        return false;
    out.setPermissions(in.permissions());
    char buf[1 << 16];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0)
            return false; // the writer's destructor drops the temporary
        if (n == 0)
            break;
        if (!out.write(buf, n))
            return false;
    }
    return out.commit();
}

QString FileHelper::coverError(const QString& path) const
{
    const QString local = urlToLocalFile(path);
    const QString name = QFileInfo(QDir::cleanPath(local)).fileName();
    switch (imageKindByContent(local)) {
    case ImageKind::Png:
    case ImageKind::Jpeg:
    case ImageKind::WebP:
        return QString();
    case ImageKind::Gif: // a picture, but not of a kind the library looks for as a podcast's cover
        break;
    case ImageKind::None: {
        QFile f(local);
        if (!QFileInfo(local).isFile() || !f.open(QIODevice::ReadOnly))
            return tr("No se puede leer «%1»: la portada sigue como estaba.").arg(name);
        break;
    }
    }
    return tr("«%1» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.").arg(name);
}

QString FileHelper::fileName(const QString& path) const
{
    return QFileInfo(urlToLocalFile(path)).fileName();
}

QString FileHelper::baseName(const QString& path) const
{
    return QFileInfo(urlToLocalFile(path)).baseName();
}

bool FileHelper::renameDir(const QString& oldPath, const QString& newName) const
{
    // A folder named with a trailing slash is the same folder; without the
    // slash its name is the last component. Only slashes go: dropping "."
    // or ".." by text would name another folder.
    QString p = urlToLocalFile(oldPath);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QFileInfo fi(p);
    if (!fi.isDir())
        return false;
    const QString oldName = fi.fileName();
    if (oldName.isEmpty() || oldName == QLatin1String(".") || oldName == QLatin1String(".."))
        return false;
    // A bare name only: anything else would move the folder elsewhere.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String("..")
        || newName.contains(QLatin1Char('/')) || newName.contains(QDir::separator()))
        return false;
    QDir parent = fi.absoluteDir();
    return parent.rename(oldName, newName);
}

QString FileHelper::dialogStartLocation(const QString& localPath, bool forSave, const QString& home)
{
    if (localPath.trimmed().isEmpty())
        return home;
    const QFileInfo fi(localPath);
    if (fi.exists())
        return localPath;
    // A save dialog proposes the last component as the file's name.
    const QString name = forSave ? fi.fileName() : QString();
    QString folder = QDir::cleanPath(forSave ? fi.absolutePath() : fi.absoluteFilePath());
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    if (!QFileInfo(folder).isDir() || QDir(folder).isRoot())
        folder = home;
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

QString FileHelper::getOpenFileName(const QString& title, const QString& dir, const QString& filter) const
{
    const QString d = dialogStartLocation(urlToLocalFile(dir), false, homeDir());
    qDebug().noquote() << "[FileHelper] open dialog:" << title << "dir:" << d << "filter:" << filter;
    const QString file = QFileDialog::getOpenFileName(nullptr, title, d, filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    qDebug().noquote() << "[FileHelper] open dialog returned:" << (file.isEmpty() ? QStringLiteral("(cancelled)") : file);
    return file;
}

QString FileHelper::getSaveFileName(const QString& title, const QString& dir, const QString& filter,
                                    const QString& defaultSuffix) const
{
    const QString d = dialogStartLocation(urlToLocalFile(dir), true, homeDir());
    qDebug().noquote() << "[FileHelper] save dialog:" << title << "dir:" << d << "filter:" << filter
                       << "suffix:" << defaultSuffix;
    QFileDialog dlg(nullptr, title, d, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(defaultSuffix);
    if (dlg.exec() != QDialog::Accepted) {
        qDebug().noquote() << "[FileHelper] save dialog cancelled";
        return QString();
    }
    const QStringList files = dlg.selectedFiles();
    const QString file = files.isEmpty() ? QString() : files.first();
    qDebug().noquote() << "[FileHelper] save dialog returned:" << file;
    return file;
}

QString FileHelper::getSaveFileName(const QString& title, const QString& dir, const QString& filter) const
{
    return getSaveFileName(title, dir, filter, QString());
}

QStringList FileHelper::getOpenFileNames(const QString& title, const QString& dir, const QString& filter) const
{
    const QString d = dialogStartLocation(urlToLocalFile(dir), false, homeDir());
    qDebug().noquote() << "[FileHelper] multi-open dialog:" << title << "dir:" << d << "filter:" << filter;
    QFileDialog dlg(nullptr, title, d, filter);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dlg.exec() != QDialog::Accepted) {
        qDebug().noquote() << "[FileHelper] multi-open dialog cancelled";
        return {};
    }
    const QStringList files = dlg.selectedFiles();
    qDebug().noquote() << "[FileHelper] multi-open dialog returned:" << files.join(QLatin1String(", "));
    return files;
}
