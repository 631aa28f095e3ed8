/*
 * Picks the account podcast that belongs to a project by comparing names and slugs in one
 * normalised form. Two passes over the list let an exact match anywhere win over a partial match
 * that stands earlier.
 */
#include "PodcastMatch.h"

namespace {

QString podcastName(const QVariantMap& p)
{
    const QString name = p.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? p.value(QStringLiteral("title")).toString() : name;
}

bool overlaps(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && (a.contains(b) || b.contains(a));
}

} // namespace

QString normalizedPodcastName(const QString& name)
{
    // Decomposition splits "é" into "e" and a combining accent (U+0300 to U+036F), which the loop
    // drops; "Café-Año 2" becomes "cafe ano 2".
    const QString decomposed = name.toLower().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const char16_t u = c.unicode();
        if (u >= 0x0300 && u <= 0x036F)
            continue;
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            kept.append(c);
        else if (u == '-' || c.isSpace())
            kept.append(QLatin1Char(' '));
    }
    return kept.simplified();
}

QVariantMap matchPodcast(const QVariantList& podcasts, const QString& projectName)
{
    const QString wanted = normalizedPodcastName(projectName);
    if (wanted.isEmpty())
        return {};
    for (const QVariant& v : podcasts) {
        const QVariantMap p = v.toMap();
        const QString name = normalizedPodcastName(podcastName(p));
        const QString slug = normalizedPodcastName(p.value(QStringLiteral("slug")).toString());
        if ((!name.isEmpty() && name == wanted) || (!slug.isEmpty() && slug == wanted))
            return p;
    }
    // Partial matches count only once no podcast was equal: for "radio", an entry "Radio Norte"
    // listed first does not beat a later "Radio". Among partial matches, list order decides.
    for (const QVariant& v : podcasts) {
        const QVariantMap p = v.toMap();
        if (overlaps(normalizedPodcastName(podcastName(p)), wanted)
            || overlaps(normalizedPodcastName(p.value(QStringLiteral("slug")).toString()), wanted))
            return p;
    }
    return {};
}
