/*
 * Pulls numbers out of curl's text: percentages from the progress bar and body sizes from headers.
 * Nothing is kept between calls, and -1 stands for an unknown size.
 */
#include "CurlOutput.h"

#include <QLocale>

#include <cstdlib>

QList<float> CurlOutput::progressValues(const QString& chunk)
{
    QList<float> values;
    // Only spaces separate: a carriage return inside a word keeps it from
    // parsing, as with the bar's redrawn lines.
    const QStringList parts = chunk.trimmed().split(u' ', Qt::SkipEmptyParts);
    // The C locale reads the point in "45.3%" as the decimal sign whatever the user's settings;
    // the result is 0.453.
    const QLocale c = QLocale::c();
    for (const QString& part : parts) {
        if (!part.endsWith(u'%'))
            continue;
        bool ok = false;
        const double v = c.toDouble(part.chopped(1).trimmed(), &ok);
        if (ok)
            values.append(float(v / 100.0));
    }
    return values;
}

qint64 CurlOutput::contentLength(const QByteArray& headers)
{
    qint64 size = -1;
    const QStringList lines = QString::fromUtf8(headers).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed().toLower();
        if (!line.startsWith(QLatin1String("content-length:")))
            continue;
        bool ok = false;
        const qint64 v = line.mid(15).trimmed().toLongLong(&ok, 10);
        if (ok && v > 1024)
            size = v;
    }
    return size;
}

qint64 CurlOutput::finalContentLength(const QByteArray& headers)
{
    qint64 size = -1;
    for (const QByteArray& raw : headers.split('\n')) {
        const QByteArray line = raw.trimmed().toLower();
        if (line.startsWith("http/")) {
            // A new status line forgets the previous answer's length: a redirect with 154 followed
            // by an answer without a length gives -1, not 154.
            size = -1;
        } else if (line.startsWith("content-length:")) {
            bool ok = false;
            const qint64 v = line.mid(15).trimmed().toLongLong(&ok, 10);
            size = ok && v >= 0 ? v : -1;
        }
    }
    return size;
}

bool CurlOutput::sizeDiffers(qint64 localSize, qint64 remoteSize)
{
    // An unknown or zero remote size never counts as a difference. A gap of exactly 1024 bytes
    // still passes as equal; 1025 does not.
    return remoteSize > 0 && std::llabs(localSize - remoteSize) > 1024;
}
