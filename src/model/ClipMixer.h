#pragma once

#include "ClipRecord.h"

#include <algorithm>

// The rule by which one clip sounds, shared by playback and the rendered mix:
// gain and fades or the envelope, the denoised blend and the channel mapping.
// Pure arithmetic over caller-owned buffers, so it allocates nothing and can
// run on the output thread.
class ClipMixer
{
public:
    struct Source
    {
        const float* data = nullptr;
        // The source frame data[0] and denoised[0] hold: a reader may hand
        // over only the frames a window needs instead of the whole source.
        qint64 first = 0;
        qint64 frames = 0; // of the whole source
        int channels = 0;
        int sampleRate = 48000;
        const float* denoised = nullptr; // same layout as data, or null
        float reduction = 0.0f;          // share of the denoised copy, used when denoised is set
    };

    // Adds the clip's timeline frames [windowStart, windowStart + windowFrames)
    // into out (outChannels interleaved, frame 0 = windowStart). A source
    // wider than stereo goes into the first one or two of them, folded.
    static void mixClip(const ClipRecord& clip, const Source& src, qint64 windowStart, qint64 windowFrames,
                        float* out, int outChannels);

    // The source frames [*from, *to) the clip plays into the timeline
    // window; false when it plays none there (muted, no such frames).
    static bool sourceSpan(const ClipRecord& clip, qint64 sourceFrames, int sourceChannels, qint64 windowStart,
                           qint64 windowFrames, qint64* from, qint64* to);

    // The gain of clip frame j (gain and fades, or the envelope).
    static float gainAt(const ClipRecord& clip, qint64 j, int sampleRate);

    // The one rule for sources wider than stereo, shared by every mix. Six
    // channels are a 5.1 file, in the order an import stores it (front left,
    // front right, centre, LFE, surround left, surround right, as decoders
    // and WAV files give it): the usual downmix, each front whole on its
    // side, the centre and each surround at -3 dB, the LFE left out. The
    // dialogue of a film sits on the centre and keeps its level on both
    // sides. A centre and a front near full scale together pass 1.0: the
    // master chain and the output's clip take that as they take any loud
    // mix, and nothing here scales the fold down for it. Any other width is
    // heard as the mean of its channels on both sides.
    static constexpr float kFoldMinus3dB = 0.70710678f;
    template <typename SampleOf>
    static void foldedSides(int channels, SampleOf sampleOf, float& left, float& right)
    {
        if (channels == 6) {
            const float centre = sampleOf(2) * kFoldMinus3dB;
            left = sampleOf(0) + centre + sampleOf(4) * kFoldMinus3dB;
            right = sampleOf(1) + centre + sampleOf(5) * kFoldMinus3dB;
            return;
        }
        float sum = 0.0f;
        for (int k = 0; k < channels; ++k)
            sum += sampleOf(k);
        left = right = sum / float(channels);
    }
    // One frame of a mix buffer on the two sides of the output: stereo as it
    // is, mono on both sides, anything wider folded.
    static void stereoFrame(const float* frame, int channels, float& left, float& right)
    {
        if (channels == 2) {
            left = frame[0];
            right = frame[1];
        } else if (channels == 1) {
            left = right = frame[0];
        } else {
            foldedSides(channels, [frame](int k) { return frame[k]; }, left, right);
        }
    }
    // The channel count a mix renders a track at whose first source has
    // `channels`: never wider than stereo.
    static int mixChannels(int channels) { return std::clamp(channels, 1, 2); }
};
