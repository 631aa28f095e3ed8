#pragma once

// Interleaved stereo at 48 kHz with a sine of its own on each side: the
// reference mixes of the playback tests tell the channels apart by it.

#include <QList>

#include <cmath>

inline QList<float> stereoTone(qint64 frames, double hzLeft, double hzRight, float amp)
{
    QList<float> v(2 * frames);
    for (qint64 i = 0; i < frames; ++i) {
        v[2 * i] = amp * float(std::sin(2.0 * M_PI * hzLeft * double(i) / 48000.0));
        v[2 * i + 1] = amp * float(std::sin(2.0 * M_PI * hzRight * double(i) / 48000.0));
    }
    return v;
}
