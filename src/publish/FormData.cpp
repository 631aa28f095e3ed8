/*
 * Encodes text for two places in a request: quoted values in a form-data header and single
 * segments of a URL path.
 */
#include "FormData.h"

#include <QUrl>

QByteArray formDataQuoted(const QString& value)
{
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (char c : utf8) {
        switch (c) {
        case '"': out.append("%22"); break;
        case '\r': out.append("%0D"); break;
        case '\n': out.append("%0A"); break;
        default: out.append(c); break;
        }
    }
    out.append('"');
    return out;
}

QByteArray formDataDisposition(const QString& name, const QString& fileName)
{
    QByteArray out = "form-data; name=" + formDataQuoted(name);
    // Null means no file name at all; an empty, non-null one still writes filename="".
    if (!fileName.isNull())
        out += "; filename=" + formDataQuoted(fileName);
    return out;
}

QString pathSegment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool isPathSegment(const QString& id)
{
    // Percent-encoding leaves dots as they are, so pathSegment() cannot neutralise these two.
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..");
}
