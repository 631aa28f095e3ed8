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

// How much of channel `channel` of a source `channels` wide one side of a
// mix carries (side 0 the left, 1 the right, -1 a mono mix), stated here
// apart from the mixer: a 5.1 source by the usual downmix, the fronts whole
// on their sides, the centre and the surrounds at -3 dB, the LFE left out;
// any other width as the mean of its channels on both sides. A mono mix
// takes the mean of the two sides.
inline double foldGain(int channels, int channel, int side)
{
    if (side < 0)
        return 0.5 * (foldGain(channels, channel, 0) + foldGain(channels, channel, 1));
    if (channels == 6) {
        constexpr double k = 0.70710678;
        constexpr double left[6] = {1, 0, k, 0, k, 0};
        constexpr double right[6] = {0, 1, k, 0, 0, k};
        return side == 0 ? left[channel] : right[channel];
    }
    return 1.0 / channels;
}

// One frame of a source folded by foldGain, in single precision.
inline float foldedSide(const float* frame, int channels, int side)
{
    float v = 0.0f;
    for (int c = 0; c < channels; ++c)
        v += frame[c] * float(foldGain(channels, c, side));
    return v;
}

// Empty when column `side` of a mix (`stride` floats a frame; a stride of 1
// is a mono mix) holds the tone of every channel of a source of `channels`
// at kAmplitude × scale × its foldGain, within 2 %, and none of the tones
// whose gain is 0; otherwise what is wrong.
inline QString foldMismatch(const float* samples, int stride, int side, qint64 first, qint64 frames, int channels,
                            double scale = 1.0)
{
    QString out;
    const int foldSide = stride == 1 ? -1 : side;
    for (int c = 0; c < channels; ++c) {
        const double expected = kAmplitude * scale * foldGain(channels, c, foldSide);
        const double a = amplitude(samples + side, stride, first, frames, hz(c));
        const bool ok = expected > 0.0 ? std::fabs(a - expected) <= 0.02 * expected : a <= 1e-3 * kAmplitude * scale;
        if (!ok)
            out += QStringLiteral("side %1: tone of channel %2 at %3, not %4; ")
                       .arg(side)
                       .arg(c)
                       .arg(a)
                       .arg(expected);
    }
    return out;
}

// Speech-like material: a voice at 140 Hz with its first harmonics, in
// syllables of a fifth of a second, a pause after every few.
inline float speechLike(qint64 frame)
{
    const double t = double(frame) / kRate;
    const double syllable = std::fmod(t, 0.2) / 0.2;
    const double gate = std::fmod(t, 1.1) < 0.8 ? std::sin(M_PI * syllable) : 0.0;
    double v = 0.0;
    for (int h = 1; h <= 5; ++h)
        v += std::sin(2 * M_PI * 140.0 * h * t) / h;
    return float(0.3 * gate * v);
}

// A 5.1 file of `frames` frames, in the order decoders and WAV files give
// (FL FR FC LFE SL SR): speech on the centre alone when `dialogue`, and a
// 45 Hz rumble on the LFE alone. Written as a float WAV, then converted by
// the ffmpeg program when `suffix` is not "wav" (its own 5.1 layout, read
// back through the decoding library). Empty on failure.
inline QString writeFiveOne(const QString& dir, const QString& suffix, bool dialogue, qint64 frames)
{
    constexpr int C = 6;
    QList<float> s(frames * C, 0.0f);
    for (qint64 f = 0; f < frames; ++f) {
        if (dialogue)
            s[f * C + 2] = speechLike(f);
        s[f * C + 3] = float(0.4 * std::sin(2 * M_PI * 45.0 * double(f) / kRate));
    }
    const QString wav = QDir(dir).filePath(QStringLiteral("five-one.wav"));
    if (!testaudio::writeFloatWav(wav, s, kRate, C))
        return {};
    if (suffix == QLatin1String("wav"))
        return wav;
    const QString out = QDir(dir).filePath(QStringLiteral("five-one.") + suffix);
    return testaudio::ffmpeg({QStringLiteral("-i"), wav, out}) ? out : QString();
}

// The level of one column of interleaved samples against another, in dB,
// over [first, first + frames) of each.
inline double levelDb(const float* a, int strideA, const float* b, int strideB, qint64 frames)
{
    double ea = 0.0, eb = 0.0;
    for (qint64 f = 0; f < frames; ++f) {
        ea += double(a[f * strideA]) * a[f * strideA];
        eb += double(b[f * strideB]) * b[f * strideB];
    }
    return 10.0 * std::log10(ea / eb);
}

} // namespace channeltones
