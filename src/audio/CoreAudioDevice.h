#pragma once

#include <QString>
#include <QStringList>

// One row of the input or output device list.
struct CoreAudioDevice
{
    QString deviceId;          // stable identifier; empty for the default row
    QString deviceName;        // "default-input" / "default-output" for the default rows
    QString deviceDescription; // what the interface shows
    bool isInput = false;
    QStringList channelNames;  // "Canal 1", "Canal 2", ...
    int channelCount = 0;
};
