#pragma once

// A factor to bake into one clip's source frames.
struct ClipGain
{
    int track = -1;
    int clip = -1;
    float factor = 1.0f;
};
