/*
 * Creates the update controller at construction and forwards check requests to it; after a failed
 * start, a request only logs a warning.
 */
#include "SparkleUpdater.h"

#include "AppVersion.h"
#include "UpdaterController.h"

#include <QDebug>

SparkleUpdater::SparkleUpdater(QObject* parent) : QObject(parent)
{
    qDebug().noquote() << "[SparkleUpdater] Inicializando Sparkle 2...";
    auto* controller = new UpdaterController(QString::fromLatin1(kAppVersion), this);
    QString error;
    if (controller->start(&error)) {
        // Stored only after a successful start, so a non-null m_controller means that checks can
        // be forwarded.
        m_controller = controller;
    } else {
        qWarning().noquote() << "[SparkleUpdater] Error al inicializar Sparkle:" << error;
        delete controller;
    }
}

void SparkleUpdater::checkForUpdates()
{
    qDebug().noquote() << "[SparkleUpdater] Buscando actualizaciones programáticamente...";
    if (!m_controller) {
        qWarning().noquote() << "[SparkleUpdater] El controlador de Sparkle no está inicializado.";
        return;
    }
    m_controller->checkForUpdates();
}
