#include "FxPresetStore.h"

#include "AtomicFileWriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSuffix = QStringLiteral(".json");
// Most file systems cap one name at 255 bytes; the suffix and a temporary's
// extra characters must still fit.
constexpr int kMaxNameBytes = 200;

} // namespace

FxPresetStore::FxPresetStore(QObject* parent) : QObject(parent) {}

void FxPresetStore::setFolder(const QString& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

QString FxPresetStore::fileNameFor(const QString& name)
{
    QString safe = name.trimmed();
    if (safe.isEmpty())
        return QString();
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : safe) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    // A leading dot would hide the file from the list; "." and ".." are not
    // file names at all.
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    while (safe.toUtf8().size() > kMaxNameBytes) {
        safe.chop(1);
        if (!safe.isEmpty() && safe.back().isHighSurrogate())
            safe.chop(1);
    }
    return safe + kSuffix;
}

QString FxPresetStore::pathFor(const QString& name) const
{
    const QString file = fileNameFor(name);
    if (file.isEmpty() || m_folder.isEmpty())
        return QString();
    return QDir(m_folder).filePath(file);
}

bool FxPresetStore::ensureFolder() const
{
    return !m_folder.isEmpty() && QDir().mkpath(m_folder);
}

QStringList FxPresetStore::names() const
{
    if (!ensureFolder())
        return {};
    const QStringList files =
        QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList out;
    out.reserve(files.size());
    for (const QString& f : files)
        out.append(f.left(f.size() - kSuffix.size()));
    return out;
}

bool FxPresetStore::save(const QString& name, const QString& text) const
{
    const QString path = pathFor(name);
    if (path.isEmpty())
        return false;
    if (!ensureFolder()) {
        qWarning() << "[FxPresetStore] cannot create" << m_folder;
        return false;
    }
    // A preset the user linked in from elsewhere (a folder of their own
    // settings) stays linked and takes the new settings.
    QString error;
    if (!AtomicFileWriter::writeAll(path, text.toUtf8(), &error, AtomicFileWriter::LinkMode::Follow)) {
        qWarning() << "[FxPresetStore] saving" << path << "failed:" << error;
        return false;
    }
    return true;
}

QString FxPresetStore::load(const QString& name) const
{
    const QString path = pathFor(name);
    if (path.isEmpty())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

bool FxPresetStore::remove(const QString& name) const
{
    const QString path = pathFor(name);
    return !path.isEmpty() && QFileInfo(path).isFile() && QFile::remove(path);
}
