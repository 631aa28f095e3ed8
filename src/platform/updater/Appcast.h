#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Reading of an update feed in the appcast layout (RSS 2.0 items whose
// version is given by sparkle:shortVersionString / sparkle:version, on the
// item or on its enclosure). Only what the check shows is kept: the newest
// version and a web page about it.
struct AppcastRelease
{
    QString version;  // the version shown to people (short version when given)
    QUrl infoUrl;     // an http(s) page about the release, may be empty
};

struct AppcastResult
{
    bool ok = false;
    QString error;           // why the feed could not be read, when !ok
    bool hasRelease = false; // a feed with no items is valid but names nothing
    AppcastRelease newest;
};

AppcastResult parseAppcast(const QByteArray& xml);

// Compares dotted version strings part by part, numbers as numbers of any
// length ("2.100" > "2.82", a missing part is 0). A label after a part's
// number makes a pre-release, which sorts before the release of that number
// ("2.82-beta" < "2.82", "2.82-rc10" > "2.82-rc2"). Returns -1, 0 or 1.
int compareVersions(const QString& a, const QString& b);
