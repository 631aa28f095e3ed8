#pragma once

#include "AudioDeviceUnit.h"

#include <QString>
#include <QStringList>

#include <atomic>

class PipeWireBackend;
struct pw_stream;
struct pw_buffer;

// One PipeWire stream, targeted at one node. The stream's process callback
// runs on PipeWire's real-time data thread and calls the program's callback
// only between start() and stop(); stop() waits for a callback in flight, so
// nothing of the program runs on that thread after it returns.
class PipeWireUnit : public AudioDeviceUnit
{
public:
    PipeWireUnit(PipeWireBackend* backend, AudioDirection direction);
    ~PipeWireUnit() override;

    AudioDirection direction() const override { return m_direction; }
    bool setDevice(AudioDeviceHandle device) override;
    bool setFormat(const AudioStreamFormat& format) override;
    bool setRenderCallback(AudioRenderCallback callback, void* context) override;
    bool setInputCallback(AudioInputCallback callback, void* context) override;
    bool initialize() override;
    void uninitialize() override;
    bool start() override;
    void stop() override;
    int render(quint32 frames, AudioBufferSet* into) override;
    qint64 blockStartNs() const override { return m_currentStartNs; }
    qint64 blockCycleNs() const override { return m_currentCycleNs; }
    bool isLost() const override { return m_lost.load(); }

    // Stream callbacks, public for the C tables in the source file.
    void processOutput();
    void processInput();
    void stateChanged(int state);
    // On the loop thread, with the loop locked: the server is gone and the
    // stream with it. The unit stays, closed, until its owner deletes it.
    void serverGone();

private:
    bool enterCallback();
    void leaveCallback();

    PipeWireBackend* m_backend;
    AudioDirection m_direction;
    AudioDeviceHandle m_device = 0;
    QString m_nodeName;
    QStringList m_positions;
    AudioStreamFormat m_format;
    AudioRenderCallback m_render = nullptr;
    AudioInputCallback m_input = nullptr;
    void* m_context = nullptr;
    pw_stream* m_stream = nullptr;
    void* m_hook = nullptr; // spa_hook, kept opaque here
    std::atomic<int> m_state{0};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_lost{false};
    std::atomic<int> m_inCallback{0};
    pw_buffer* m_current = nullptr; // the captured buffer, inside the input callback only
    quint32 m_currentFrames = 0;
    qint64 m_currentStartNs = 0;
    qint64 m_currentCycleNs = 0;
};
