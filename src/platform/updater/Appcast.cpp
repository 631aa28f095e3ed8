#include "Appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

const QString kSparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

QUrl webUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    return url;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okx = false, oky = false;
        const qlonglong nx = x.toLongLong(&okx);
        const qlonglong ny = y.toLongLong(&oky);
        if (okx && oky) {
            if (nx != ny)
                return nx < ny ? -1 : 1;
        } else if (const int c = x.compare(y); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

AppcastResult parseAppcast(const QByteArray& xml)
{
    AppcastResult result;
    QXmlStreamReader r(xml);
    bool sawRss = false;
    bool inItem = false;
    QString itemVersion, itemShort;
    QUrl itemLink, channelLink;

    auto finishItem = [&] {
        const QString v = !itemShort.isEmpty() ? itemShort : itemVersion;
        if (v.isEmpty())
            return;
        if (!result.hasRelease || compareVersions(v, result.newest.version) > 0) {
            result.hasRelease = true;
            result.newest.version = v;
            result.newest.infoUrl = itemLink;
        }
    };

    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto name = r.name();
            const bool sparkle = r.namespaceUri() == kSparkleNs;
            if (name == QLatin1String("rss")) {
                sawRss = true;
            } else if (name == QLatin1String("item") && !sparkle) {
                inItem = true;
                itemVersion.clear();
                itemShort.clear();
                itemLink = QUrl();
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attrs = r.attributes();
                if (itemVersion.isEmpty())
                    itemVersion = attrs.value(kSparkleNs, QStringLiteral("version")).toString();
                if (itemShort.isEmpty())
                    itemShort = attrs.value(kSparkleNs, QStringLiteral("shortVersionString")).toString();
            } else if (inItem && sparkle && name == QLatin1String("version")) {
                itemVersion = r.readElementText().trimmed();
            } else if (inItem && sparkle && name == QLatin1String("shortVersionString")) {
                itemShort = r.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("link") && !sparkle) {
                itemLink = webUrl(r.readElementText());
            } else if (inItem && sparkle && name == QLatin1String("releaseNotesLink") && itemLink.isEmpty()) {
                itemLink = webUrl(r.readElementText());
            } else if (!inItem && name == QLatin1String("link") && !sparkle) {
                channelLink = webUrl(r.readElementText());
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("item") && inItem) {
            finishItem();
            inItem = false;
        }
    }
    if (r.hasError()) {
        result.error = r.errorString();
        return result;
    }
    if (!sawRss) {
        result.error = QStringLiteral("not an RSS feed");
        return result;
    }
    if (result.hasRelease && result.newest.infoUrl.isEmpty())
        result.newest.infoUrl = channelLink;
    result.ok = true;
    return result;
}
