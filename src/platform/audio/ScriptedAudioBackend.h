#pragma once

#include "AudioDeviceBackend.h"
#include "AudioListenerSet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class ScriptedAudioUnit;

// A backend whose devices, defaults and failures a test declares, and whose
// units run only when the test drives them: by hand (pumpOutput, pumpInput)
// or in real time on a thread of the backend (startRealtime). Inputs deliver
// the signal the test gives; outputs keep what was rendered.
class ScriptedAudioBackend : public AudioDeviceBackend
{
public:
    struct Device
    {
        AudioDeviceHandle handle = 0;
        QString uid;
        QString name;
        QString manufacturer;
        int inputChannels = 0;
        int outputChannels = 0;
        double rate = 48000.0;
        bool rateReadable = true;
    };

    // Every call whose failure the device layer reports.
    enum class Call { FindComponent, CreateUnit, SetDevice, SetFormat, SetCallback, Initialize, Start, Render };

    struct UnitInfo
    {
        int serial = 0;
        AudioDirection direction = AudioDirection::Output;
        AudioDeviceHandle device = 0;
        AudioStreamFormat format;
        bool initialized = false;
        bool running = false;
    };

    // A sample of channel ch at frame index n of the device's own rate.
    using Signal = std::function<float(int channel, qint64 frame)>;

    ScriptedAudioBackend();
    ~ScriptedAudioBackend() override;

    void setDevices(const QList<Device>& devices);
    void setDefault(AudioDirection direction, AudioDeviceHandle device);
    // Fires the listeners of event from a thread of its own, count times in a
    // row, and returns when they have all run.
    void fireFromForeignThread(AudioHardwareEvent event, int count = 1);
    int listenerCount() const;

    // times < 0: fail until cleared.
    void failCall(Call call, int times = -1);
    void clearFailures();
    void setInputSignal(AudioDeviceHandle device, Signal signal);

    // Asks every running output unit for frames frames; returns how many units
    // rendered.
    int pumpOutput(quint32 frames);
    // Hands one block of frames frames (device rate) to every running input
    // unit of that device; returns how many units took it. startNs: when the
    // block's first frame was taken by the device's clock (steady clock), or
    // 0 for a device that cannot tell. cycleNs: the time of the clock's cycle
    // that hands the block on, the same for every device of one clock in
    // that cycle; 0 for a device that cannot tell.
    int pumpInput(AudioDeviceHandle device, quint32 frames, qint64 startNs = 0, qint64 cycleNs = 0);
    // Drives every running unit at wall-clock pace in blocks of blockFrames
    // (at 48 kHz; inputs get the same duration at their own rate).
    void startRealtime(quint32 blockFrames);
    void stopRealtime();

    // What output units on this device rendered, interleaved at their format.
    QVector<float> captured(AudioDeviceHandle device) const;
    void clearCaptured();
    void setCapturing(bool on);

    QList<UnitInfo> units() const; // the units alive now, oldest first
    int unitsCreated() const;
    int renderCalls(AudioDeviceHandle device) const;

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

private:
    friend class ScriptedAudioUnit;
    bool shouldFail(Call call);
    const Device* findLocked(AudioDeviceHandle device) const;
    void unregisterUnit(ScriptedAudioUnit* unit);
    void realtimeLoop(quint32 blockFrames);

    mutable std::mutex m_mutex;
    QList<Device> m_devices;
    AudioDeviceHandle m_defaultInput = 0;
    AudioDeviceHandle m_defaultOutput = 0;
    QHash<int, int> m_failures;
    QHash<AudioDeviceHandle, Signal> m_signals;
    QHash<AudioDeviceHandle, qint64> m_signalFrames;
    QHash<AudioDeviceHandle, QVector<float>> m_captured;
    QHash<AudioDeviceHandle, int> m_renderCalls;
    bool m_capturing = true;
    // Guards the unit list; a pump holds it across the callbacks it makes so no
    // unit is deleted under it. Never taken while m_mutex is held.
    mutable std::mutex m_unitsMutex;
    QList<ScriptedAudioUnit*> m_units;
    int m_unitSerial = 0;
    AudioListenerSet m_listeners;
    std::thread m_realtime;
    std::atomic<bool> m_realtimeRunning{false};
};
