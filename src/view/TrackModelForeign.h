#pragma once

#include <QtQml/qqml.h>

#include "TrackModel.h"

// Makes the document model's type known to the QML module with the waveform
// item, so the tools can check what the scene binds to the item's `model`.
// The scene reaches the model itself as the context property TrackModel;
// nothing creates one in QML.
struct TrackModelForeign
{
    Q_GADGET
    QML_FOREIGN(TrackModel)
    QML_ANONYMOUS
};
