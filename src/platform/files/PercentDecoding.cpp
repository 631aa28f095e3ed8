/*
 * Decodes in one pass over the UTF-8 bytes, so a character escaped as several bytes is whole again
 * before the conversion back.
 */
#include "PercentDecoding.h"

#include <QByteArray>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QString percentDecodedPath(const QString& path)
{
    const QByteArray in = path.toUtf8();
    if (!in.contains('%'))
        return path;
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, "A"; "%2541" gives "%41", since decoded bytes are not
            // scanned again.
            out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}
