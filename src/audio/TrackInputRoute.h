#pragma once

#include <QString>

// Which input of which device an armed track records.
struct TrackInputRoute
{
    QString deviceId;          // empty for the system default input
    int inputMode = 0;         // 0 stereo (k, k + 1); any other value mono (k on both sides)
    int inputChannelIndex = 0; // k, 0-based, never negative
};
