/*
 * Stands in for a device unit without touching hardware: the setup calls store a device, a format
 * and a callback, start() and stop() switch a flag, and render() hands out the block held in
 * m_block. Setup has an order: initialize() needs a device, and start() needs initialize(). Each
 * of these steps first asks the backend's shouldFail(), so a test can make it fail, and a refused
 * step leaves the stored state as it was.
 */
#include "ScriptedAudioUnit.h"

#include "ScriptedAudioBackend.h"

#include <cstring>

ScriptedAudioUnit::ScriptedAudioUnit(ScriptedAudioBackend* backend, AudioDirection direction, int serial)
    : m_backend(backend), m_direction(direction), m_serial(serial)
{
}

ScriptedAudioUnit::~ScriptedAudioUnit()
{
    // Waits for a callback in progress to end before the unit leaves the backend's list.
    stop();
    m_backend->unregisterUnit(this);
}

bool ScriptedAudioUnit::setDevice(AudioDeviceHandle device)
{
    if (m_backend->shouldFail(ScriptedAudioBackend::Call::SetDevice))
        return false;
    {
        // The lock covers the lookup in the backend's device list; the unit's own field is set
        // after it is released.
        std::lock_guard lock(m_backend->m_mutex);
        if (!m_backend->findLocked(device))
            return false;
    }
    m_device = device;
    return true;
}

bool ScriptedAudioUnit::setFormat(const AudioStreamFormat& format)
{
    if (m_backend->shouldFail(ScriptedAudioBackend::Call::SetFormat))
        return false;
    if (format.channels < 1 || format.sampleRate <= 0)
        return false;
    m_format = format;
    return true;
}

bool ScriptedAudioUnit::setRenderCallback(AudioRenderCallback callback, void* context)
{
    // A unit of the wrong direction is refused before shouldFail() is asked.
    if (m_direction != AudioDirection::Output || m_backend->shouldFail(ScriptedAudioBackend::Call::SetCallback))
        return false;
    m_render = callback;
    m_context = context;
    return true;
}

bool ScriptedAudioUnit::setInputCallback(AudioInputCallback callback, void* context)
{
    if (m_direction != AudioDirection::Input || m_backend->shouldFail(ScriptedAudioBackend::Call::SetCallback))
        return false;
    m_input = callback;
    m_context = context;
    return true;
}

bool ScriptedAudioUnit::initialize()
{
    if (m_device == 0 || m_backend->shouldFail(ScriptedAudioBackend::Call::Initialize))
        return false;
    m_initialized = true;
    return true;
}

void ScriptedAudioUnit::uninitialize()
{
    // Stopping first keeps a unit from running uninitialized. Device, format and callback stay
    // stored, so initialize() can follow directly.
    stop();
    m_initialized = false;
}

bool ScriptedAudioUnit::start()
{
    if (!m_initialized || m_backend->shouldFail(ScriptedAudioBackend::Call::Start))
        return false;
    std::lock_guard lock(m_callbackMutex);
    m_running = true;
    return true;
}

void ScriptedAudioUnit::stop()
{
    std::lock_guard lock(m_callbackMutex);
    m_running = false;
}

// Works inside the input callback alone; elsewhere it returns -1. Asking for more frames than the
// block holds returns -2 and copies nothing.
int ScriptedAudioUnit::render(quint32 frames, AudioBufferSet* into)
{
    if (m_direction != AudioDirection::Input || !m_inCallback || !into)
        return -1;
    if (m_backend->shouldFail(ScriptedAudioBackend::Call::Render))
        return -10863;
    if (frames > m_blockFrames)
        return -2;
    for (int c = 0; c < into->count; ++c) {
        AudioChannelBuffer& b = into->buffers[c];
        if (!b.data)
            continue;
        // The smaller of request and buffer wins: 512 frames asked into 1024 bytes copies 256
        // floats. Channels the block lacks get silence.
        const quint32 n = qMin<quint32>(frames, b.bytes / sizeof(float));
        if (c < int(m_block.size()))
            std::memcpy(b.data, m_block[size_t(c)].data(), n * sizeof(float));
        else
            std::memset(b.data, 0, n * sizeof(float));
    }
    return 0;
}
