#pragma once

#include "AudioDeviceUnit.h"

#include <mutex>
#include <vector>

class ScriptedAudioBackend;

// A unit of the scripted backend. Its callback runs only inside the backend's
// pump calls, under the unit's callback mutex, which stop() takes too: that
// is what makes stop() synchronous.
class ScriptedAudioUnit : public AudioDeviceUnit
{
public:
    ScriptedAudioUnit(ScriptedAudioBackend* backend, AudioDirection direction, int serial);
    ~ScriptedAudioUnit() override;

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
    qint64 blockStartNs() const override { return m_inCallback ? m_blockStartNs : 0; }
    qint64 blockCycleNs() const override { return m_inCallback ? m_blockCycleNs : 0; }

private:
    friend class ScriptedAudioBackend;

    ScriptedAudioBackend* m_backend;
    AudioDirection m_direction;
    int m_serial;
    AudioDeviceHandle m_device = 0;
    AudioStreamFormat m_format;
    AudioRenderCallback m_render = nullptr;
    AudioInputCallback m_input = nullptr;
    void* m_context = nullptr;
    bool m_initialized = false;
    bool m_running = false; // written under m_callbackMutex
    std::mutex m_callbackMutex;
    // The block being delivered, one vector per channel, valid inside the
    // input callback only.
    std::vector<std::vector<float>> m_block;
    quint32 m_blockFrames = 0;
    qint64 m_blockStartNs = 0;
    qint64 m_blockCycleNs = 0;
    bool m_inCallback = false;
    std::vector<float> m_outScratch;
};
