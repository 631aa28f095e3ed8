#include "ProjectIO.h"

#include "AtomicFileWriter.h"
#include "ProjectArchive.h"
#include "RegularFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// Retitling a saved episode without loading it.

namespace {

// The open document's path may be a file URL or carry escapes (it is what
// open() was given); the library names its files by plain paths.
QString comparablePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(ProjectArchive::normalizeProjectPath(path)).absoluteFilePath());
}

// False, with the file untouched, unless it holds a JSON object: rewriting
// anything else as an object would throw away what it holds.
bool retitlePlainJson(const QString& path, const QString& newTitle, QString* error)
{
    QByteArray bytes;
    const RegularFile::Outcome read = RegularFile::read(path, ProjectArchive::kMaxProjectJsonSize + 1, &bytes);
    if (read != RegularFile::Outcome::Read) {
        *error = read == RegularFile::Outcome::NotAFile ? QStringLiteral("not a regular file")
                                                        : QStringLiteral("cannot be read");
        return false;
    }
    if (bytes.size() > ProjectArchive::kMaxProjectJsonSize) {
        *error = QStringLiteral("too large for a project description");
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = parse.error != QJsonParseError::NoError ? parse.errorString()
                                                         : QStringLiteral("not a JSON object");
        return false;
    }
    QJsonObject root = doc.object();
    QJsonObject metadata = root.value(QLatin1String("metadata")).toObject();
    metadata.insert(QLatin1String("title"), newTitle);
    root.insert(QLatin1String("metadata"), metadata);
    // The episode's file as the user keeps it: a link there stays a link.
    return AtomicFileWriter::writeAll(path, QJsonDocument(root).toJson(QJsonDocument::Indented), error,
                                      AtomicFileWriter::LinkMode::Follow);
}

} // namespace

bool ProjectIO::updateProjectPathAndTitle(const QString& oldProjPath, const QString& newProjPath,
                                          const QString& newTitle)
{
    // Only the document that was this very file follows; another episode of
    // the same folder keeps its own path and title.
    if (!m_currentPath.isEmpty() && !oldProjPath.isEmpty()
        && comparablePath(m_currentPath) == comparablePath(oldProjPath)) {
        setCurrentPath(newProjPath);
        m_metadata.insert(QStringLiteral("title"), newTitle);
        emit metadataChanged();
    }

    if (!QFileInfo(newProjPath).isFile())
        return false;
    // The archive rewrite logs its own reason.
    if (ProjectArchive::looksLikeTar(newProjPath))
        return ProjectArchive::rewriteArchiveTitle(newProjPath, newTitle);
    QString error;
    if (!retitlePlainJson(newProjPath, newTitle, &error)) {
        qWarning() << "[ProjectIO] Could not retitle" << newProjPath << ":" << error;
        return false;
    }
    return true;
}
