#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// The folder the services under test put their temporary files in (TMPDIR),
// moved into a test's own folder, so that the test sees what they leave.
namespace TempFolder {

// Makes the folder "tmp" in `dir` and points TMPDIR at it; its path, or an
// empty one when it could not be made (TMPDIR is then left as it was).
inline QString useOwn(const QString& dir)
{
    const QString path = QDir(dir).filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(path))
        return {};
    qputenv("TMPDIR", QFile::encodeName(path));
    return path;
}

} // namespace TempFolder
