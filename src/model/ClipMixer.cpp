#include "ClipMixer.h"

#include <algorithm>

namespace {

// The fades in single precision: the fade-in reaches full gain on its last
// frame, the fade-out starts at full gain and ends at 1/Fo of it.
inline float fadeGain(const ClipRecord& c, qint64 j, qint64 fi, qint64 fo)
{
    if (j < fi)
        return float(j + 1) / float(fi) * c.gain;
    if (j < c.length - fo)
        return c.gain;
    return float(c.length - j) / float(fo) * c.gain;
}

// Walks the envelope forward as t grows, so a block costs one pass.
struct EnvelopeCursor
{
    const QList<ClipEnvelopeNode>& pts;
    qsizetype k = 0;

    float at(double t)
    {
        const qsizetype n = pts.size();
        if (n == 1 || t <= pts[0].timeSec)
            return float(pts[0].gain);
        if (t >= pts[n - 1].timeSec)
            return float(pts[n - 1].gain);
        if (k > 0 && pts[k].timeSec > t)
            k = 0;
        while (k + 1 < n && pts[k + 1].timeSec <= t)
            ++k;
        const ClipEnvelopeNode& a = pts[k];
        const ClipEnvelopeNode& b = pts[k + 1];
        if (t == a.timeSec || b.timeSec <= a.timeSec)
            return float(a.gain);
        return float(a.gain + (b.gain - a.gain) * (t - a.timeSec) / (b.timeSec - a.timeSec));
    }
};

} // namespace

float ClipMixer::gainAt(const ClipRecord& clip, qint64 j, int sampleRate)
{
    if (!clip.envelope.isEmpty()) {
        EnvelopeCursor cur{clip.envelope};
        return cur.at(double(j) / double(sampleRate > 0 ? sampleRate : 48000));
    }
    return fadeGain(clip, j, std::min(clip.fadeInLen, clip.length), std::min(clip.fadeOutLen, clip.length));
}

void ClipMixer::mixClip(const ClipRecord& clip, const Source& src, qint64 windowStart, qint64 windowFrames,
                        float* out, int outChannels)
{
    const int C = src.channels;
    if (clip.muted || C < 1 || !src.data || clip.length <= 0 || outChannels < 1)
        return;
    if (clip.sourceOffset < 0 || clip.sourceOffset >= src.frames)
        return;
    const qint64 playable = std::min(clip.length, src.frames - clip.sourceOffset);
    // Clip frames inside the window, and never before timeline frame 0 of the window.
    const qint64 j0 = std::max<qint64>(0, windowStart - clip.timelineStart);
    const qint64 j1 = std::min(playable, windowStart + windowFrames - clip.timelineStart);
    if (j0 >= j1)
        return;

    const float r = src.denoised ? src.reduction : 0.0f;
    const float dry = 1.0f - r;
    const qint64 fi = std::min(clip.fadeInLen, clip.length);
    const qint64 fo = std::min(clip.fadeOutLen, clip.length);
    const bool useEnvelope = !clip.envelope.isEmpty();
    const double rate = double(src.sampleRate > 0 ? src.sampleRate : 48000);
    EnvelopeCursor env{clip.envelope};
    const int O = outChannels;

    const float* s = src.data + (clip.sourceOffset + j0) * C;
    const float* d = src.denoised ? src.denoised + (clip.sourceOffset + j0) * C : nullptr;
    float* o = out + (clip.timelineStart + j0 - windowStart) * O;
    for (qint64 j = j0; j < j1; ++j, s += C, o += O) {
        const float g = useEnvelope ? env.at(double(j) / rate) : fadeGain(clip, j, fi, fo);
        auto sample = [&](int k) { return d ? s[k] * dry + d[k] * r : s[k]; };
        if (O == C) {
            for (int k = 0; k < O; ++k)
                o[k] += sample(k) * g;
        } else if (O == 2 && C == 1) {
            const float v = sample(0) * g;
            o[0] += v;
            o[1] += v;
        } else if (O == 1 && C == 2) {
            o[0] += (sample(0) + sample(1)) * 0.5f * g;
        } else {
            for (int k = 0; k < O; ++k)
                o[k] += sample(std::min(k, C - 1)) * g;
        }
        if (d)
            d += C;
    }
}
