/*
 * Reads an update feed in one streaming pass and keeps the item with the highest version, wherever
 * it stands in the feed. Version and link are gathered while inside an item and judged at its end
 * tag by compareVersions, which is also offered to callers. Versions are split at dots into
 * fields, each with a number and an optional label, and compared as views into the caller's
 * strings, without converting to integers.
 */
#include "Appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

const QString kSparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// Returns an empty URL for whatever is not a valid absolute http or https address, so callers need
// only test isEmpty(). A relative link has no scheme and is dropped too.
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

namespace {

// One dotted field of a version: its leading digits and whatever follows
// them ("100a" is 100 and "a", "82-beta" is 82 and "beta").
struct VersionField
{
    QStringView digits; // without leading zeros
    QStringView suffix; // without a leading '-', '_' or '~'
};

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Leading zeros dropped, so that 0 is the empty string like a missing part.
QStringView significant(QStringView digits)
{
    while (!digits.isEmpty() && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    return digits;
}

// "082-beta" gives digits "82" and suffix "beta"; "beta" alone gives empty digits, which count as
// 0. An empty field gives two empty views.
VersionField splitField(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && isDigit(field[i]))
        ++i;
    const QStringView digits = significant(field.left(i));
    QStringView suffix = field.mid(i);
    while (!suffix.isEmpty()
           && (suffix.front() == QLatin1Char('-') || suffix.front() == QLatin1Char('_') || suffix.front() == QLatin1Char('~')))
        suffix = suffix.mid(1);
    return {digits, suffix};
}

// Digit strings without leading zeros compare as numbers of any length.
int compareDigits(QStringView a, QStringView b)
{
    // With leading zeros gone, the longer string is the larger number: "100" beats "82" on length
    // alone. Equal lengths compare character by character, which for digits is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Pre-release labels compare with their numbers as numbers: "rc2" < "rc10".
int compareLabels(QStringView a, QStringView b)
{
    // Each pass takes one run of digits or of non-digits from both labels. For "rc2" and "rc10"
    // the first pass finds "rc" equal, the second compares 2 with 10 and returns -1.
    while (!a.isEmpty() && !b.isEmpty()) {
        const bool da = isDigit(a.front()), db = isDigit(b.front());
        qsizetype ia = 0, ib = 0;
        while (ia < a.size() && isDigit(a[ia]) == da)
            ++ia;
        while (ib < b.size() && isDigit(b[ib]) == db)
            ++ib;
        int c = 0;
        if (da && db) {
            c = compareDigits(significant(a.left(ia)), significant(b.left(ib)));
        } else if (da != db) {
            // A numeric run sorts before a textual one, so "1" comes before "beta".
            c = da ? -1 : 1;
        } else {
            const int t = a.left(ia).compare(b.left(ib), Qt::CaseInsensitive);
            c = t < 0 ? -1 : (t > 0 ? 1 : 0);
        }
        if (c != 0)
            return c;
        a = a.mid(ia);
        b = b.mid(ib);
    }
    // All shared runs were equal, so the label that ended first is the smaller: "rc" comes before
    // "rc1".
    return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
}

QStringView withoutPrefix(QStringView v)
{
    v = v.trimmed();
    // Strips the "v" of "v2.82" only when a digit follows, so a word such as "version" stays
    // whole.
    if (v.size() > 1 && (v.front() == QLatin1Char('v') || v.front() == QLatin1Char('V')) && isDigit(v[1]))
        v = v.mid(1);
    return v;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QList<QStringView> pa = withoutPrefix(a).split(QLatin1Char('.'));
    const QList<QStringView> pb = withoutPrefix(b).split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter version is padded with empty fields, which makes "2.82" equal to "2.82.0".
        // The first field that differs decides, and its number counts before its label.
        const VersionField x = splitField(i < pa.size() ? pa[i] : QStringView());
        const VersionField y = splitField(i < pb.size() ? pb[i] : QStringView());
        if (const int c = compareDigits(x.digits, y.digits); c != 0)
            return c;
        // A label after the number marks a pre-release of that number, which
        // comes before the release itself.
        if (x.suffix.isEmpty() != y.suffix.isEmpty())
            return x.suffix.isEmpty() ? 1 : -1;
        if (const int c = compareLabels(x.suffix, y.suffix); c != 0)
            return c;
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
        // The short version wins when both are given, for comparing as well as for showing. An
        // item with neither is ignored.
        const QString v = !itemShort.isEmpty() ? itemShort : itemVersion;
        if (v.isEmpty())
            return;
        // Strictly greater, so of two items with equal versions the earlier one keeps its place
        // along with its link.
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
                // Nothing may carry over from the previous item, or one without a version would
                // inherit its neighbour's.
                itemVersion.clear();
                itemShort.clear();
                itemLink = QUrl();
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attrs = r.attributes();
                // Enclosure attributes only fill gaps. The version elements further down assign
                // unconditionally, so they prevail whether they come before or after the
                // enclosure.
                if (itemVersion.isEmpty())
                    itemVersion = attrs.value(kSparkleNs, QStringLiteral("version")).toString();
                if (itemShort.isEmpty())
                    itemShort = attrs.value(kSparkleNs, QStringLiteral("shortVersionString")).toString();
            } else if (inItem && sparkle && name == QLatin1String("version")) {
                itemVersion = r.readElementText().trimmed();
            } else if (inItem && sparkle && name == QLatin1String("shortVersionString")) {
                itemShort = r.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("link") && !sparkle) {
                // The item's own link replaces a release notes link read earlier, while the notes
                // link is taken only if no link is known yet. The order of the two elements
                // therefore doesn't matter when both are usable.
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
    // An error can come after complete items, so `hasRelease` and `newest` may already be filled
    // here; `ok` has to be checked before them.
    if (r.hasError()) {
        result.error = r.errorString();
        return result;
    }
    if (!sawRss) {
        result.error = QStringLiteral("not an RSS feed");
        return result;
    }
    // Applied after the loop because the channel's link may follow the items in the feed.
    if (result.hasRelease && result.newest.infoUrl.isEmpty())
        result.newest.infoUrl = channelLink;
    result.ok = true;
    return result;
}
