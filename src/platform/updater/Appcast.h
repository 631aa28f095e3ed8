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

// Compares dotted version strings numerically part by part ("2.10" > "2.9");
// a non-numeric part compares as text. Returns <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);
