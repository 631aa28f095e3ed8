#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Matching a project's podcast name to one of the account's podcasts.
// A name or slug that normalises to nothing matches nothing: as "contained
// in" any text it would otherwise hand the episode to whichever podcast
// happens to lack a slug.

// Lower case, accents dropped, only a-z, 0-9 and single spaces ("-" counts
// as a space), trimmed.
QString normalizedPodcastName(const QString& name);

// The first podcast equal by name ("name", else "title") or slug; else the
// first one whose name or slug contains the name or is contained in it.
// An empty map when none matches.
QVariantMap matchPodcast(const QVariantList& podcasts, const QString& projectName);
