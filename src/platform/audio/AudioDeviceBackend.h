#pragma once

#include "AudioDeviceTypes.h"

#include <QList>
#include <QString>

#include <memory>

class AudioDeviceUnit;

// The small device interface the engine speaks to. Queries answer from the
// backend's current view of the system and never fail loudly: what cannot be
// read is empty or 0. Listeners fire on a thread of the backend.
class AudioDeviceBackend
{
public:
    virtual ~AudioDeviceBackend();

    // Non-zero handles, in the order the system lists its devices.
    virtual QList<AudioDeviceHandle> devices() = 0;
    // 0 when the system has no default device in that direction.
    virtual AudioDeviceHandle defaultDevice(AudioDirection direction) = 0;
    virtual QString deviceName(AudioDeviceHandle device) = 0;
    virtual QString deviceManufacturer(AudioDeviceHandle device) = 0;
    // Stable across restarts of the system and the program.
    virtual QString deviceUid(AudioDeviceHandle device) = 0;
    virtual int channelCount(AudioDeviceHandle device, AudioDirection direction) = 0;
    virtual bool nominalRate(AudioDeviceHandle device, double* rate) = 0;

    // A listener is identified by its function and context. Once
    // removeListener returns, that listener is not running and will not run.
    virtual bool addListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context) = 0;
    virtual void removeListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context) = 0;

    // Whether units can be made at all (the audio server is there).
    virtual bool unitsAvailable() = 0;
    // Null on failure.
    virtual std::unique_ptr<AudioDeviceUnit> createUnit(AudioDirection direction) = 0;
};
