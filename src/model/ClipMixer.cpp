/*
 * Adds one clip's audible frames for a timeline window into an interleaved mix buffer. mixClip
 * asks sourceSpan which source frames fall in the window, turns them into clip-relative positions
 * and passes them through mixLayout, which picks a channel mapping, then mixSpans, which picks the
 * gain curve, down to the per-frame loop in addFrames. Output is accumulated, so the caller
 * prepares the buffer and several clips can share it. No state survives a call. gainAt answers for
 * a single frame and has to stay in step with mixSpans, which restates the fade formulas per span.
 */
#include "ClipMixer.h"

#include <algorithm>

namespace {

// The fades in single precision: the fade-in reaches full gain on its last
// frame, the fade-out starts at full gain and ends at 1/Fo of it.
inline float fadeGain(const ClipRecord& c, qint64 j, qint64 fi, qint64 fo)
{
    // With fi at 0 no frame enters this branch, so the division never sees a zero. For fi = 4 the
    // factors are 0.25, 0.5, 0.75 and 1.
    if (j < fi)
        return float(j + 1) / float(fi) * c.gain;
    if (j < c.length - fo)
        return c.gain;
    return float(c.length - j) / float(fo) * c.gain;
}

// Walks the envelope forward as t grows, so a block costs one pass.
struct EnvelopeCursor
{
    // Held by reference, so the list must outlive the cursor. It must also be non-empty and in
    // time order, since at() reads pts[0] unchecked and searches forward.
    const QList<ClipEnvelopeNode>& pts;
    qsizetype k = 0;

    float at(double t)
    {
        const qsizetype n = pts.size();
        if (n == 1 || t <= pts[0].timeSec)
            return float(pts[0].gain);
        if (t >= pts[n - 1].timeSec)
            return float(pts[n - 1].gain);
        // A time earlier than the remembered node restarts the search from the first one.
        if (k > 0 && pts[k].timeSec > t)
            k = 0;
        // Of several nodes at one time the last is taken, which makes a step. The early returns
        // above ensure that k + 1 is still a valid index afterwards.
        while (k + 1 < n && pts[k + 1].timeSec <= t)
            ++k;
        const ClipEnvelopeNode& a = pts[k];
        const ClipEnvelopeNode& b = pts[k + 1];
        if (t == a.timeSec || b.timeSec <= a.timeSec)
            return float(a.gain);
        // Nodes (1 s, 1.0) and (3 s, 0.0) give 1 - 0.5 / 2 = 0.75 at 1.5 s.
        return float(a.gain + (b.gain - a.gain) * (t - a.timeSec) / (b.timeSec - a.timeSec));
    }
};

} // namespace

float ClipMixer::gainAt(const ClipRecord& clip, qint64 j, int sampleRate)
{
    // An envelope replaces clip.gain and both fades instead of multiplying them. The muted flag is
    // not consulted here.
    if (!clip.envelope.isEmpty()) {
        EnvelopeCursor cur{clip.envelope};
        return cur.at(double(j) / double(sampleRate > 0 ? sampleRate : 48000));
    }
    return fadeGain(clip, j, std::min(clip.fadeInLen, clip.length), std::min(clip.fadeOutLen, clip.length));
}

namespace {

enum class Layout { Same, MonoToStereo, StereoToMono, Fold, Clamp };

// Adds n frames with the gain of frame i given by gainOf(i); the layout and
// the denoised blend are fixed per call, so the loop body stays branch-free.
template <Layout L, bool Blend, typename GainOf>
void addFrames(const float* s, const float* d, float* o, qint64 n, int C, int O, float r, GainOf gainOf)
{
    const float dry = 1.0f - r;
    for (qint64 i = 0; i < n; ++i, s += C, o += O) {
        const float g = gainOf(i);
        // d is indexed from i rather than advanced like s, because it is null when Blend is false
        // and must not be touched then.
        auto x = [&](int k) { return Blend ? s[k] * dry + d[i * C + k] * r : s[k]; };
        if constexpr (L == Layout::Same) {
            if (C == 2) {
                o[0] += x(0) * g;
                o[1] += x(1) * g;
            } else {
                for (int k = 0; k < O; ++k)
                    o[k] += x(k) * g;
            }
        } else if constexpr (L == Layout::MonoToStereo) {
            const float v = x(0) * g;
            o[0] += v;
            o[1] += v;
        } else if constexpr (L == Layout::StereoToMono) {
            o[0] += (x(0) + x(1)) * 0.5f * g;
        } else if constexpr (L == Layout::Fold) {
            // Into a mono mix as a stereo pair would go: the mean of the sides.
            float left, right;
            ClipMixer::foldedSides(C, x, left, right);
            if (O == 1) {
                o[0] += (left + right) * 0.5f * g;
            } else {
                o[0] += left * g;
                o[1] += right * g;
            }
        } else {
            // Reached with one or two source channels and a wider output: the last source channel
            // fills the rest, so stereo into four goes 0, 1, 1, 1.
            for (int k = 0; k < O; ++k)
                o[k] += x(std::min(k, C - 1)) * g;
        }
    }
}

template <Layout L, bool Blend>
void mixSpans(const ClipRecord& clip, const float* s, const float* d, float* o, qint64 j0, qint64 j1, int C, int O,
              float r, double rate)
{
    if (!clip.envelope.isEmpty()) {
        // One cursor serves the whole run, and time counts from the clip's first frame, so the
        // gain does not depend on how the timeline is cut into windows.
        EnvelopeCursor env{clip.envelope};
        addFrames<L, Blend>(s, d, o, j1 - j0, C, O, r, [&](qint64 i) { return env.at(double(j0 + i) / rate); });
        return;
    }
    // Fade-in, flat and fade-out parts, each with its own simple gain; the
    // fade-in wins where the fades overlap.
    const qint64 fi = std::min(clip.fadeInLen, clip.length);
    const qint64 fo = std::min(clip.fadeOutLen, clip.length);
    const qint64 flatFrom = fi;
    const qint64 outFrom = std::max(fi, clip.length - fo);
    const float g = clip.gain;
    // Clamping to [j0, j1) leaves parts outside the window empty. With length 100, fades of 10 and
    // 20 and a window of 5 to 90, the bounds are 5, 10, 80, 90. A zero-length fade also yields an
    // empty part, so its division is never run.
    const qint64 bounds[4] = {j0, std::clamp(flatFrom, j0, j1), std::clamp(outFrom, j0, j1), j1};
    for (int part = 0; part < 3; ++part) {
        const qint64 a = bounds[part], b = bounds[part + 1];
        if (a >= b)
            continue;
        const float* sp = s + (a - j0) * C;
        const float* dp = d ? d + (a - j0) * C : nullptr;
        float* op = o + (a - j0) * O;
        if (part == 0)
            addFrames<L, Blend>(sp, dp, op, b - a, C, O, r,
                                [&](qint64 i) { return float(a + i + 1) / float(fi) * g; });
        else if (part == 1)
            addFrames<L, Blend>(sp, dp, op, b - a, C, O, r, [&](qint64) { return g; });
        else
            addFrames<L, Blend>(sp, dp, op, b - a, C, O, r,
                                [&](qint64 i) { return float(clip.length - (a + i)) / float(fo) * g; });
    }
}

// Equal channel counts are tested first, so a six-channel source into a six-channel mix is copied
// straight and not folded.
template <bool Blend>
void mixLayout(const ClipRecord& clip, const float* s, const float* d, float* o, qint64 j0, qint64 j1, int C, int O,
               float r, double rate)
{
    if (O == C)
        mixSpans<Layout::Same, Blend>(clip, s, d, o, j0, j1, C, O, r, rate);
    else if (O == 2 && C == 1)
        mixSpans<Layout::MonoToStereo, Blend>(clip, s, d, o, j0, j1, C, O, r, rate);
    else if (O == 1 && C == 2)
        mixSpans<Layout::StereoToMono, Blend>(clip, s, d, o, j0, j1, C, O, r, rate);
    else if (C > 2)
        mixSpans<Layout::Fold, Blend>(clip, s, d, o, j0, j1, C, O, r, rate);
    else
        mixSpans<Layout::Clamp, Blend>(clip, s, d, o, j0, j1, C, O, r, rate);
}

} // namespace

// *from and *to are written only when the result is true.
bool ClipMixer::sourceSpan(const ClipRecord& clip, qint64 sourceFrames, int sourceChannels, qint64 windowStart,
                           qint64 windowFrames, qint64* from, qint64* to)
{
    if (clip.muted || sourceChannels < 1 || clip.length <= 0)
        return false;
    if (clip.sourceOffset < 0 || clip.sourceOffset >= sourceFrames)
        return false;
    const qint64 playable = std::min(clip.length, sourceFrames - clip.sourceOffset);
    // Clip frames inside the window (the window may start before frame 0).
    const qint64 j0 = std::max<qint64>(0, windowStart - clip.timelineStart);
    // A clip at 1000 with offset 200 and 400 playable frames, seen through a window of 300 frames
    // from 900, gives j0 = 0 and j1 = 200, hence source frames 200 to 400.
    const qint64 j1 = std::min(playable, windowStart + windowFrames - clip.timelineStart);
    if (j0 >= j1)
        return false;
    *from = clip.sourceOffset + j0;
    *to = clip.sourceOffset + j1;
    return true;
}

void ClipMixer::mixClip(const ClipRecord& clip, const Source& src, qint64 windowStart, qint64 windowFrames,
                        float* out, int outChannels)
{
    const int C = src.channels;
    qint64 from = 0, to = 0;
    if (!src.data || outChannels < 1 || !sourceSpan(clip, src.frames, C, windowStart, windowFrames, &from, &to))
        return;
    const qint64 j0 = from - clip.sourceOffset;
    const qint64 j1 = to - clip.sourceOffset;
    const double rate = double(src.sampleRate > 0 ? src.sampleRate : 48000);
    // src.data may begin at frame src.first, so that is subtracted; the buffer has to cover all of
    // [from, to).
    const float* s = src.data + (from - src.first) * C;
    float* o = out + (clip.timelineStart + j0 - windowStart) * outChannels;
    if (src.denoised && src.reduction > 0.0f)
        mixLayout<true>(clip, s, src.denoised + (from - src.first) * C, o, j0, j1, C, outChannels, src.reduction,
                        rate);
    else
        mixLayout<false>(clip, s, nullptr, o, j0, j1, C, outChannels, 0.0f, rate);
}
