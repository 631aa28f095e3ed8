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
    // into out (outChannels interleaved, frame 0 = windowStart).
    static void mixClip(const ClipRecord& clip, const Source& src, qint64 windowStart, qint64 windowFrames,
                        float* out, int outChannels);

    // The source frames [*from, *to) the clip plays into the timeline
    // window; false when it plays none there (muted, no such frames).
    static bool sourceSpan(const ClipRecord& clip, qint64 sourceFrames, int sourceChannels, qint64 windowStart,
                           qint64 windowFrames, qint64* from, qint64* to);

    // The gain of clip frame j (gain and fades, or the envelope).
    static float gainAt(const ClipRecord& clip, qint64 j, int sampleRate);

    // The one rule for sources wider than stereo, shared by every mix: their
    // channels (a 5.1 file's centre, a recorder's extra inputs) are all
    // heard, as their mean on every output channel. Mono and stereo keep
    // their own mappings.
    template <typename SampleOf>
    static float foldedSample(int channels, SampleOf sampleOf)
    {
        float sum = 0.0f;
        for (int k = 0; k < channels; ++k)
            sum += sampleOf(k);
        return sum / float(channels);
    }
    static float foldedSample(const float* frame, int channels)
    {
        return foldedSample(channels, [frame](int k) { return frame[k]; });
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
            left = right = foldedSample(frame, channels);
        }
    }
    // The channel count a mix renders a track at whose first source has
    // `channels`: never wider than stereo.
    static int mixChannels(int channels) { return std::clamp(channels, 1, 2); }
};
