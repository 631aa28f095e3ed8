#include "ProjectIO.h"

#include <QStandardPaths>

// The crash-recovery backup and its restore.

void ProjectIO::saveRecoveryBackup() {}

QByteArray ProjectIO::buildProjectJsonForRecovery() const
{
    return buildProjectJson();
}

bool ProjectIO::hasRecoveryProject() const
{
    return false;
}

bool ProjectIO::recoverProject()
{
    return false;
}

void ProjectIO::discardRecovery() {}

QString ProjectIO::recoveryDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
}
