#pragma once

#include <QString>

// True when path (a local path or a file:// URL) names a regular file whose
// first bytes are those of a PNG, JPEG, WebP or GIF image. The name and its
// suffix count for nothing: a path taken from a project made elsewhere must
// not hand some other file on as a picture.
bool isImageFileByContent(const QString& path);
