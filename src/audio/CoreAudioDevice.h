#pragma once

// A row of the PipeWire device layer's lists; nothing here is Core Audio, the
// name is the one the rest of the program knows it by.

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
