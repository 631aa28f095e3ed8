#pragma once

#include "AudioDeviceBackend.h"
#include "AudioListenerSet.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

struct pw_thread_loop;
struct pw_core;
class PipeWireUnit;

// The backend the application uses: the audio sink and source nodes of the
// PipeWire session the program runs in. A device is a node: its handle is the
// node's object serial (never reused within a session), its identifier the
// node name, its name the node description, its manufacturer the vendor of
// the device behind it, if any. Defaults come from the session manager's
// "default" metadata. Everything is learnt from registry and metadata events
// on the backend's own loop thread, on which the listeners fire too.
//
// Without a server the lists are empty, one warning is logged, and no unit
// can be made. When the server goes away (or was not there at start) the
// backend tries again with a growing pause, up to a couple of seconds; once
// the server answers, the lists are the new server's and every listener is
// told. The streams of units made on the lost connection are gone with it:
// those units fail until the layer replaces them.
class PipeWireBackend : public AudioDeviceBackend
{
public:
    PipeWireBackend();
    ~PipeWireBackend() override;

    bool isConnected() const;

    QList<AudioDeviceHandle> devices() override;
    AudioDeviceHandle defaultDevice(AudioDirection direction) override;
    QString deviceName(AudioDeviceHandle device) override;
    QString deviceManufacturer(AudioDeviceHandle device) override;
    QString deviceUid(AudioDeviceHandle device) override;
    int channelCount(AudioDeviceHandle device, AudioDirection direction) override;
    bool nominalRate(AudioDeviceHandle device, double* rate) override;
    bool addListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context) override;
    void removeListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context) override;
    bool unitsAvailable() override;
    std::unique_ptr<AudioDeviceUnit> createUnit(AudioDirection direction) override;

    // For the units: the loop they run on and the node behind a handle.
    // core() and the unit list are for callers holding the loop's lock.
    pw_thread_loop* threadLoop() const;
    pw_core* core() const;
    void registerUnit(PipeWireUnit* unit);
    void unregisterUnit(PipeWireUnit* unit);
    bool nodeFor(AudioDeviceHandle device, QString* nodeName, QStringList* positions);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
