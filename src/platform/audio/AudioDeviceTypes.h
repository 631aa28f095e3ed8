#pragma once

#include <QtGlobal>

// Plain values shared by the device layer and its backends. A device handle is
// a small non-zero number the backend hands out; 0 always means "no device".
using AudioDeviceHandle = quint32;

enum class AudioDirection { Input, Output };

// What the layer reports to its listeners: the device set changed, or one of
// the two system defaults moved.
enum class AudioHardwareEvent { DeviceList, DefaultInput, DefaultOutput };

// One block of samples handed between a unit and the program. An interleaved
// block is one buffer with several channels; a non-interleaved block is one
// buffer per channel, each with channels == 1.
struct AudioChannelBuffer
{
    int channels = 0;
    quint32 bytes = 0;
    void* data = nullptr;
};

struct AudioBufferSet
{
    int count = 0;
    AudioChannelBuffer* buffers = nullptr;
};

// Float samples only; interleaved for output units, non-interleaved for input.
struct AudioStreamFormat
{
    double sampleRate = 48000.0;
    int channels = 2;
    bool interleaved = true;
};

// Output: fill io (one interleaved buffer) with frames frames. Input: the unit
// has frames captured frames ready; pull them with AudioDeviceUnit::render from
// inside the callback. Both run on a thread of the backend and return 0.
using AudioRenderCallback = int (*)(void* context, AudioBufferSet* io, quint32 frames);
using AudioInputCallback = int (*)(void* context, quint32 frames);

// Runs on a thread of the backend, never on the caller's.
using AudioHardwareListener = void (*)(AudioHardwareEvent event, void* context);
