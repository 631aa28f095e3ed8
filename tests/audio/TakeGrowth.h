#pragma once

#include "AudioEngine.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

// Processes events until `done` holds (or deadlineMs passes), watching the
// recorded length, and returns the largest growth from one look to the next:
// the silence a take gets for the time its input was away comes in one step,
// the input's own blocks a few milliseconds at a time.
template <typename Done>
qint64 largestGrowth(const AudioEngine& engine, Done done, int deadlineMs)
{
    qint64 last = engine.samplesRecorded(), largest = 0;
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < deadlineMs) {
        QTest::qWait(1);
        const qint64 now = engine.samplesRecorded();
        largest = std::max(largest, now - last);
        last = now;
    }
    return largest;
}
