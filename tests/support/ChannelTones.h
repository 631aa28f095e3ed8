#pragma once

// A source wider than stereo for the channel-fold tests: every channel
// carries a tone of its own, and the measure of how much of one tone a
// channel of a mix holds tells which source channels reached it.

#include "AudioTestFiles.h"
#include "TrackModel.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QTest>

#include <cmath>

namespace channeltones {

constexpr int kRate = 48000;
constexpr double kAmplitude = 0.5;
// Whole cycles in every 4800 frames: over a window of a multiple of that,
// each tone is measured alone, the others cancel.
constexpr qint64 kWindowStep = 4800;

inline double hz(int channel)
{
    return 250.0 + 190.0 * channel;
}

inline QList<float> tones(int channels, qint64 frames)
{
    QList<float> s(frames * channels);
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[f * channels + c] = float(kAmplitude * std::sin(2 * M_PI * hz(c) * double(f) / kRate));
    return s;
}

// A file of `frames` frames of the tones of `channels`, written in `dir` and
// imported into track `track` of `model` at `atSeconds`; true once the
// import's clip stands on the track.
inline bool importToneFile(TrackModel& model, int track, const QString& dir, int channels, qint64 frames,
                           double atSeconds = 0.0)
{
    const QString wav = QDir(dir).filePath(QStringLiteral("surround.wav"));
    const qsizetype before = model.clipsOf(track).size();
    if (!testaudio::writeFloatWav(wav, tones(channels, frames), kRate, channels)
        || !model.importAudioFile(track, wav, atSeconds))
        return false;
    return QTest::qWaitFor([&] { return model.clipsOf(track).size() == before + 1; }, 20000);
}

// The amplitude of the tone at `freq` in one channel of interleaved samples
// (`stride` floats a frame), over `frames` frames from `first`: one bin of a
// Fourier transform.
inline double amplitude(const float* samples, int stride, qint64 first, qint64 frames, double freq)
{
    double re = 0.0, im = 0.0;
    for (qint64 i = 0; i < frames; ++i) {
        const double x = samples[(first + i) * stride];
        const double a = 2 * M_PI * freq * double(i) / kRate;
        re += x * std::cos(a);
        im -= x * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(frames);
}

// Empty when channel `side` of the mix holds every tone of a source of
// `channels` at `expected`, within 2 %; otherwise what is missing.
inline QString missingTones(const float* samples, int stride, int side, qint64 first, qint64 frames, int channels,
                            double expected)
{
    QString out;
    for (int c = 0; c < channels; ++c) {
        const double a = amplitude(samples + side, stride, first, frames, hz(c));
        if (std::fabs(a - expected) > 0.02 * expected)
            out += QStringLiteral("side %1: tone of channel %2 at %3, not %4; ")
                       .arg(side)
                       .arg(c)
                       .arg(a)
                       .arg(expected);
    }
    return out;
}

} // namespace channeltones
