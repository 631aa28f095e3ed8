#include "ImageFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

bool isImageFileByContent(const QString& path)
{
    const QString local = path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                              ? QUrl(path, QUrl::TolerantMode).toLocalFile()
                              : path;
    if (local.isEmpty() || !QFileInfo(local).isFile())
        return false;
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    char b[12] = {};
    const qint64 n = f.read(b, sizeof b);
    const auto starts = [&](const char* magic, qint64 len, qint64 at = 0) {
        return n >= at + len && std::memcmp(b + at, magic, size_t(len)) == 0;
    };
    return starts("\x89PNG\r\n\x1a\n", 8) || starts("\xFF\xD8\xFF", 3) || starts("GIF87a", 6)
        || starts("GIF89a", 6) || (starts("RIFF", 4) && starts("WEBP", 4, 8));
}
