#pragma once

#include "ClipRecord.h"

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
};
