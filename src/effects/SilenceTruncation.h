#pragma once

#include <QtGlobal>

#include <vector>

// Finding long silences in a track's mix and cutting them short on the
// track's timeline. Only clip positions change; no sample is touched.
namespace silence {

// Timeline frames [start, end).
struct Region
{
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const Region&) const = default;
};

// Runs of at least minFrames frames in which no sample of any channel reaches
// threshold in absolute value, in ascending order. A run still open at the end
// counts. Nothing for a bad channel count or no frames.
std::vector<Region> findSilentRegions(const float* mix, qint64 frames, int channels, float threshold,
                                      qint64 minFrames);

// A clip as the cut sees it. `origin` is the clip's index in the track's list
// before the truncation: every span, the tail split off a clip included, takes
// its gain, mute flag and envelope from there. `headTrim` counts the frames
// taken from the origin's start (its source offset moved by them), by which
// its envelope must move too.
struct ClipSpan
{
    int origin = -1;
    qint64 start = 0;
    qint64 sourceOffset = 0;
    qint64 length = 0;
    qint64 fadeIn = 0;
    qint64 fadeOut = 0;
    qint64 headTrim = 0;
    bool operator==(const ClipSpan&) const = default;
};

// Shortens `region` to its first keepFrames frames by removing the rest from
// the timeline: clips after it move left, clips across it are shortened,
// trimmed at the head or split, clips inside the removed part go. Returns
// false when there was nothing to remove.
bool cutRegion(std::vector<ClipSpan>& clips, Region region, qint64 keepFrames);

// Cuts every region, from the last to the first (the earlier ones stay where
// they were found), then orders the clips by start. Returns how many regions
// were shortened. A negative keepFrames keeps nothing, as 0 does.
int truncate(std::vector<ClipSpan>& clips, const std::vector<Region>& regions, qint64 keepFrames);

} // namespace silence
