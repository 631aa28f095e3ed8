#include "ProjectIO.h"

#include "AtomicFileWriter.h"
#include "ProjectArchive.h"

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > ProjectArchive::kMaxProjectJsonSize) {
        *error = QStringLiteral("too large for a project description");
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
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
    return AtomicFileWriter::writeAll(path, QJsonDocument(root).toJson(QJsonDocument::Indented), error);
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
