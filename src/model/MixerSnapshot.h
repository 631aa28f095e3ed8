#pragma once

// A track's mixer values read at one moment; valid is false for a bad index.
struct MixerSnapshot
{
    bool valid = false;
    bool muted = false;
    bool solo = false;
    bool armed = false;
    float gain = 1.0f;
    float pan = 0.0f;
};
