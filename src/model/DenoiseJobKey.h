#pragma once

#include <functional>

struct TrackRecord;

// Offline denoising bookkeeping (declared public for the worker's finish
// handler): a job is keyed by its track record and the source's identity.
struct DenoiseJobKey
{
    const TrackRecord* track = nullptr;
    const void* source = nullptr;
    bool operator<(const DenoiseJobKey& o) const
    {
        return track != o.track ? std::less<const TrackRecord*>()(track, o.track)
                                : std::less<const void*>()(source, o.source);
    }
};
