#pragma once

#include <QtGlobal>

// One waveform pyramid entry: the largest and the smallest sample of a span.
struct AudioPeak
{
    float max = 0.0f;
    float min = 0.0f;
};
Q_DECLARE_TYPEINFO(AudioPeak, Q_PRIMITIVE_TYPE);
