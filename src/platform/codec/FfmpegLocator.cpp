#include "FfmpegLocator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A folder or a file without execute permission at a fixed place would
// otherwise shadow a working program further down the list.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString findFfmpeg()
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
    candidates << QStringLiteral("/opt/homebrew/bin/ffmpeg") << QStringLiteral("/usr/local/bin/ffmpeg")
               << QStringLiteral("/opt/local/bin/ffmpeg");
    for (const QString& c : candidates) {
        if (isExecutableFile(c))
            return c;
    }
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}
