#include "LibavSetup.h"

#include <QDebug>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace codec {

namespace {

void logToQt(void* avcl, int level, const char* fmt, va_list vl)
{
    if (level > AV_LOG_ERROR)
        return;
    // A message may arrive in pieces; each piece ends up as a line of its own,
    // which is good enough for diagnostics and keeps the hook free of state
    // shared between threads.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    if (n > 0)
        qWarning().noquote() << "[FFmpeg]" << QString::fromUtf8(line, qsizetype(n));
}

} // namespace

void installLibavLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logToQt); });
}

QString libavError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

} // namespace codec
