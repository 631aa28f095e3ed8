#include "ProjectIO.h"

// Retitling a saved episode without loading it.

bool ProjectIO::updateProjectPathAndTitle(const QString& oldProjPath, const QString& newProjPath,
                                          const QString& newTitle)
{
    Q_UNUSED(oldProjPath);
    Q_UNUSED(newProjPath);
    Q_UNUSED(newTitle);
    return false;
}
