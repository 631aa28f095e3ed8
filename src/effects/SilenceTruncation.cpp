/*
 * Finds quiet runs in an interleaved mix and takes the excess of each out of a list of clips. Only
 * the scan reads samples; the cuts are arithmetic on clip positions. Regions are cut one at a
 * time, last first, and the list is sorted once at the end.
 */
#include "SilenceTruncation.h"

#include <algorithm>
#include <cmath>

namespace silence {

std::vector<Region> findSilentRegions(const float* mix, qint64 frames, int channels, float threshold,
                                      qint64 minFrames)
{
    std::vector<Region> out;
    if (!mix || channels < 1 || frames < 1)
        return out;
    qint64 runStart = -1;
    const float* p = mix;
    for (qint64 f = 0; f < frames; ++f, p += channels) {
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::fabs(p[c]));
        if (peak < threshold) {
            if (runStart < 0)
                runStart = f;
        } else if (runStart >= 0) {
            if (f - runStart >= minFrames)
                out.push_back({runStart, f});
            runStart = -1;
        }
    }
    if (runStart >= 0 && frames - runStart >= minFrames)
        out.push_back({runStart, frames});
    return out;
}

// True means the region was longer than the part kept, even if no clip was touched.
bool cutRegion(std::vector<ClipSpan>& clips, Region region, qint64 keepFrames)
{
    const qint64 s = region.start, e = region.end;
    const qint64 keep = std::clamp<qint64>(keepFrames, 0, std::max<qint64>(0, e - s));
    const qint64 cut = (e - s) - keep;
    if (cut <= 0)
        return false;
    // The span [m, e) goes. For region 100 to 500 with 150 kept, cut is 250 and m is 250, so a
    // clip at 600 moves to 350.
    const qint64 m = s + keep;
    // Walking backwards keeps the indices still to visit valid when a tail is inserted at i + 1 or
    // clip i is erased.
    for (qint64 i = static_cast<qint64>(clips.size()) - 1; i >= 0; --i) {
        ClipSpan& c = clips[static_cast<size_t>(i)];
        const qint64 a = c.start, b = c.start + c.length;
        if (a >= e) {
            c.start -= cut;
        } else if (b <= m) {
            // before the removed span
        } else if (a < m && b > e) {
            // With that region, a clip from 0 to 600 keeps frames 0 to 250 and gets a 100-frame
            // tail at 250, read from 500 frames further into the source. The new joint carries no
            // fade.
            ClipSpan tail = c;
            tail.start = m;
            tail.sourceOffset = c.sourceOffset + (e - a);
            tail.headTrim = c.headTrim + (e - a);
            tail.length = b - e;
            tail.fadeIn = 0;
            tail.fadeOut = c.fadeOut;
            c.length = m - a;
            c.fadeOut = 0;
            // Every use of c must come before this, since the insert may reallocate the vector.
            clips.insert(clips.begin() + i + 1, tail);
        } else if (a < m) {
            c.length = m - a;
            c.fadeOut = std::min(c.fadeOut, m - a);
        } else if (b > e) {
            c.sourceOffset += e - a;
            c.headTrim += e - a;
            c.length = b - e;
            c.start = m;
            c.fadeIn = std::min(c.fadeIn, b - e);
        } else {
            clips.erase(clips.begin() + i);
        }
    }
    return true;
}

int truncate(std::vector<ClipSpan>& clips, const std::vector<Region>& regions, qint64 keepFrames)
{
    int count = 0;
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if (cutRegion(clips, *it, keepFrames))
            ++count;
    // Stable, so clips with equal starts keep their relative order.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const ClipSpan& x, const ClipSpan& y) { return x.start < y.start; });
    return count;
}

} // namespace silence
