#pragma once

#include <QString>

namespace codec {

// Routes the FFmpeg libraries' own error messages into the diagnostic log
// (one "[FFmpeg]" line each) instead of the process's standard error.
// Idempotent and thread-safe.
void installLibavLog();

// The text of an FFmpeg error code.
QString libavError(int code);

} // namespace codec
