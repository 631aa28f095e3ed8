#pragma once

#include <QByteArray>
#include <QString>

// Content-Disposition of one form-data part. Names travel between double
// quotes, so a quote, CR or LF in them would end the value or the header and
// let a file name forge further headers or parts: they go as %22, %0D and
// %0A, the way browsers send them; everything else stays as UTF-8.
QByteArray formDataDisposition(const QString& name, const QString& fileName = QString());
QByteArray formDataQuoted(const QString& value);

// An identifier from the server as one path segment: "/", "?", "#", "%" and
// the like are percent-encoded, so an id can never step into another path.
QString pathSegment(const QString& id);
// Whether an identifier can be one: "." and ".." would be resolved away by
// the address and step into the parent path, an empty one names no item.
bool isPathSegment(const QString& id);
