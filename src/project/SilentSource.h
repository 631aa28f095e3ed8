#pragma once

#include <QJsonArray>
#include <QtGlobal>

// The shape of the silence that stands in for a source whose file is missing:
// long enough for every clip that uses it (at least one second), with a rate
// and channel count that a damaged header cannot make absurd.
struct SilentSource
{
    // The most channels a stand-in gets.
    static constexpr int kMaxChannels = 32;

    int sampleRate = 48000;
    int channels = 2;
    qint64 frames = 0;
    bool bounded = false; // the clips asked for more than a source may hold

    // rate and channels as the last header read reported them (or the
    // defaults); clips is the track's clip array, sourceIdx the source's index.
    static SilentSource forClips(int rate, int channels, const QJsonArray& clips, int sourceIdx);
};
