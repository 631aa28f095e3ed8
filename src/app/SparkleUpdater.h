#pragma once

#include <QObject>

class UpdaterController;

// Bridge from the Help menu to the update layer: starts the layer's controller
// with the application and asks it for a check on request.
class SparkleUpdater : public QObject
{
    Q_OBJECT
public:
    explicit SparkleUpdater(QObject* parent = nullptr);

    Q_INVOKABLE void checkForUpdates();
    UpdaterController* controller() const { return m_controller; }

private:
    UpdaterController* m_controller = nullptr; // null when the layer failed to start
};
