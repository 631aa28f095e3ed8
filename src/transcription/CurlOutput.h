#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reading what `curl` reports: its progress bar on standard error and the
// headers of a HEAD request.
class CurlOutput
{
public:
    // Every "<number>%" word of one chunk of the progress bar, as 0..1.
    static QList<float> progressValues(const QString& chunk);
    // The last Content-Length above 1024 bytes (redirect bodies are smaller,
    // so after redirects the final answer's length wins); -1 without one.
    static qint64 contentLength(const QByteArray& headers);
    // The Content-Length of the last answer in a header dump (each answer
    // starts with its status line); -1 when that answer has none.
    static qint64 finalContentLength(const QByteArray& headers);
    // Sizes within 1024 bytes of each other count as the same file.
    static bool sizeDiffers(qint64 localSize, qint64 remoteSize);
};
