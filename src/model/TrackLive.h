#pragma once

#include <QtGlobal>

#include <atomic>

// A track's values that the audio threads read and write while the GUI
// thread edits the document: the mixer settings, the two meter levels and
// the length of an open take. Shared between the track record and every
// playback plan made of it, so a plan never needs republishing for them and
// a thread that holds a plan may use them after the track itself is gone.
struct TrackLive
{
    std::atomic<float> gain{1.0f};
    std::atomic<float> pan{0.0f};
    std::atomic<bool> muted{false};
    std::atomic<bool> solo{false};
    std::atomic<bool> armed{false};
    std::atomic<float> levelLeft{0.0f};
    std::atomic<float> levelRight{0.0f};
    // Frames of the open take's clip, stored (release) once they are in its
    // buffer; the plan plays the take up to this length.
    std::atomic<qint64> takeFrames{0};
};
