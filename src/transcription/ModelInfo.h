#pragma once

#include <QString>

// One speech model the program offers. The name is the key of the model's
// file, its download address and the active-model setting.
struct ModelInfo
{
    QString name;
    QString displayName;
    int sizeMB = 0; // approximate download size shown to the user
    QString description;
};
