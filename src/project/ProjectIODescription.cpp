#include "ProjectIO.h"

// project.json: built from the models and applied to them.

QByteArray ProjectIO::buildProjectJson() const
{
    return QByteArray();
}

bool ProjectIO::applyProjectJson(const QByteArray& json, const QString& extractDir, SourceFallback fallback)
{
    Q_UNUSED(json);
    Q_UNUSED(extractDir);
    Q_UNUSED(fallback);
    return false;
}
