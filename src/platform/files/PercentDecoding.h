#pragma once

#include <QString>

// Decodes "%XX" sequences of a path's UTF-8 bytes and nothing else: a "%" not
// followed by two hex digits is part of the name ("50%off.txt"), where Qt's
// own decoder would turn "%zz" into a stray byte.
QString percentDecodedPath(const QString& path);
