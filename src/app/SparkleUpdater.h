#pragma once

// The optional appcast check (UpdaterController): no update framework runs
// here, new versions come from the package manager. The name is the one the
// rest of the program knows it by, and the scene calls the object by it too.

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
