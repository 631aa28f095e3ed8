#pragma once

#include "AudioDeviceTypes.h"

// One stream to or from one device. The life of a unit, always driven from the
// GUI thread: create (AudioDeviceBackend::createUnit), setDevice, setFormat,
// set the callback, initialize, start ... stop, uninitialize, delete. Every
// step but stop and uninitialize can fail and says so.
//
// stop() is synchronous: once it returns, no callback of this unit is running
// or will run until the next start(). Deleting a unit stops it first.
class AudioDeviceUnit
{
public:
    virtual ~AudioDeviceUnit();

    virtual AudioDirection direction() const = 0;
    virtual bool setDevice(AudioDeviceHandle device) = 0;
    // Output units take 48 kHz interleaved and convert to the device's rate
    // themselves; input units deliver the device's own rate, non-interleaved.
    virtual bool setFormat(const AudioStreamFormat& format) = 0;
    virtual bool setRenderCallback(AudioRenderCallback callback, void* context) = 0;
    virtual bool setInputCallback(AudioInputCallback callback, void* context) = 0;
    virtual bool initialize() = 0;
    virtual void uninitialize() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Input units only, and only inside the input callback: copies the captured
    // block into the caller's non-interleaved buffers (one per channel). 0 on
    // success, a negative code when nothing could be delivered.
    virtual int render(quint32 frames, AudioBufferSet* into) = 0;
    // Input units only, and only inside the input callback: when the block's
    // first frame was taken, on the steady clock (CLOCK_MONOTONIC) and by the
    // device's own timing, not by when the callback happens to run; the
    // block's frames were all taken by the time it is handed on, so it never
    // ends later than the callback. 0 when the unit cannot tell.
    virtual qint64 blockStartNs() const { return 0; }
    // Input units only, and only inside the input callback: the time of the
    // cycle of the device's clock that handed this block on, as that clock
    // tells it. Devices that run on one clock hand on their blocks in the same
    // cycles, and units of theirs give such blocks the very same value, which
    // no other clock gives. 0 when the unit cannot tell (a block held back
    // from an earlier cycle, or a unit without a clock of its own).
    virtual qint64 blockCycleNs() const { return 0; }
    // The stream under the unit is gone for good (the audio server went
    // away): it delivers nothing any more and only a new unit helps.
    virtual bool isLost() const { return false; }
};
