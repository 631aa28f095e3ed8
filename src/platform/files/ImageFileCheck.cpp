/*
 * Tells an image's format by comparing up to twelve leading bytes with known signatures, once a
 * file URL has become a local path and anything but a regular file is turned away.
 */
#include "ImageFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

ImageKind imageKindByContent(const QString& path)
{
    const QString local = path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                              ? QUrl(path, QUrl::TolerantMode).toLocalFile()
                              : path;
    if (local.isEmpty() || !QFileInfo(local).isFile())
        return ImageKind::None;
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly))
        return ImageKind::None;
    char b[12] = {};
    const qint64 n = f.read(b, sizeof b);
    const auto starts = [&](const char* magic, qint64 len, qint64 at = 0) {
        return n >= at + len && std::memcmp(b + at, magic, size_t(len)) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return ImageKind::Png;
    if (starts("\xFF\xD8\xFF", 3))
        return ImageKind::Jpeg;
    // RIFF also begins WAV and AVI files; bytes 4 to 7 hold a size, so the type is compared at 8.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return ImageKind::WebP;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return ImageKind::Gif;
    return ImageKind::None;
}
