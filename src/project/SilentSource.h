#pragma once

#include <QJsonArray>
#include <QtGlobal>

// The shape of the silence that stands in for a source whose file is missing
// or does not read: long enough for every clip that uses it (at least one
// second), with a rate and channel count that a damaged header cannot make
// absurd, and within what is left of the description's budget of silence.
struct SilentSource
{
    // The most channels a stand-in gets.
    static constexpr int kMaxChannels = 32;
    // The most floats one source may hold (the track model's bound of a take).
    static constexpr qint64 kMaxSourceFloats = 2'147'483'647;
    // The most floats of silence one description gets in all for sources
    // whose files are missing (256 MiB, some 23 minutes of mono at 48 kHz).
    // Their length comes from the document's numbers alone, and the model
    // reads through every stand-in for its peaks and pyramid: without a bound,
    // a few bytes of description would ask for hours of that work and for
    // overview memory (about a twentieth of a byte per float).
    static constexpr qint64 kDescriptionFloats = qint64(1) << 26;
    // The same for sources whose files are there but do not read: their clips
    // are the episode's real audio and keep their lengths (some 12 hours of
    // stereo at 48 kHz in all). The stand-ins take address space alone, so
    // the bound is on the reading and the overviews.
    static constexpr qint64 kUnreadableFloats = qint64(1) << 32;

    int sampleRate = 48000;
    int channels = 2;
    qint64 frames = 0;
    bool bounded = false; // the clips asked for more than a source may hold or the budget leaves

    // rate and channels as the last header read reported them (or the
    // defaults); clips is the track's clip array, sourceIdx the source's index;
    // maxFloats what is left of the description's budget. Below one frame of
    // budget the stand-in is one frame long: the source keeps its index, and
    // the model drops the clips that do not fit it.
    static SilentSource forClips(int rate, int channels, const QJsonArray& clips, int sourceIdx,
                                 qint64 maxFloats = kMaxSourceFloats);
};
