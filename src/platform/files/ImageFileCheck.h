#pragma once

#include <QString>

enum class ImageKind { None, Png, Jpeg, WebP, Gif };

// Which image the first bytes of the regular file at path (a local path or a
// file:// URL) begin, or None when it is no PNG, JPEG, WebP or GIF image, is
// no regular file or cannot be read. The name and its suffix count for
// nothing: a path taken from a project made elsewhere must not hand some
// other file on as a picture.
ImageKind imageKindByContent(const QString& path);

inline bool isImageFileByContent(const QString& path)
{
    return imageKindByContent(path) != ImageKind::None;
}
