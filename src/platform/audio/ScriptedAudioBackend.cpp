/*
 * Plays the part of the audio hardware from values set by calls: device list, defaults, input
 * signals and failures to come. No sound device is touched; the pump calls run the callbacks of
 * running units, either directly or from a thread that paces them in real time, and output can be
 * kept for reading back. Two locks divide the state: m_unitsMutex guards the unit list and m_mutex
 * the scripted and recorded data. Where they nest, the order is m_unitsMutex, then a unit's
 * m_callbackMutex, then m_mutex.
 */
#include "ScriptedAudioBackend.h"

#include "ScriptedAudioUnit.h"

#include <chrono>

ScriptedAudioBackend::ScriptedAudioBackend() = default;

// The thread runs on this object's members, and destroying a std::thread that is still joinable
// ends the program, so it is joined first.
ScriptedAudioBackend::~ScriptedAudioBackend()
{
    stopRealtime();
}

// Replaces the list without telling the listeners; an event has to be fired separately. Defaults
// and signals keep their values, even for handles no longer listed.
void ScriptedAudioBackend::setDevices(const QList<Device>& devices)
{
    std::lock_guard lock(m_mutex);
    m_devices = devices;
}

void ScriptedAudioBackend::setDefault(AudioDirection direction, AudioDeviceHandle device)
{
    std::lock_guard lock(m_mutex);
    (direction == AudioDirection::Input ? m_defaultInput : m_defaultOutput) = device;
}

// Runs the listeners on a thread other than the caller's, count times in a row. The join makes the
// call return only after the last one, so a listener that waits for the calling thread would hang.
void ScriptedAudioBackend::fireFromForeignThread(AudioHardwareEvent event, int count)
{
    std::thread t([this, event, count] {
        for (int i = 0; i < count; ++i)
            m_listeners.fire(event);
    });
    t.join();
}

int ScriptedAudioBackend::listenerCount() const
{
    return m_listeners.count();
}

// A positive count fails that many calls, a negative one fails them until cleared, and zero none.
// With 2, the next two calls fail and the third goes through.
void ScriptedAudioBackend::failCall(Call call, int times)
{
    std::lock_guard lock(m_mutex);
    m_failures[int(call)] = times;
}

void ScriptedAudioBackend::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

// Each query uses up one scripted failure, so ask once per simulated call. Takes m_mutex itself:
// the caller must not hold it.
bool ScriptedAudioBackend::shouldFail(Call call)
{
    std::lock_guard lock(m_mutex);
    auto it = m_failures.find(int(call));
    if (it == m_failures.end() || it.value() == 0)
        return false;
    if (it.value() > 0)
        --it.value();
    return true;
}

void ScriptedAudioBackend::setInputSignal(AudioDeviceHandle device, Signal signal)
{
    std::lock_guard lock(m_mutex);
    m_signals[device] = std::move(signal);
    // A new signal starts from its frame 0, wherever the previous one had got to.
    m_signalFrames[device] = 0;
}

// The caller holds m_mutex and uses the pointer only while it does, since it points into
// m_devices. Handle 0 means no device and never matches.
const ScriptedAudioBackend::Device* ScriptedAudioBackend::findLocked(AudioDeviceHandle device) const
{
    for (const Device& d : m_devices) {
        if (d.handle == device && device != 0)
            return &d;
    }
    return nullptr;
}

int ScriptedAudioBackend::pumpOutput(quint32 frames)
{
    std::lock_guard units(m_unitsMutex);
    int pumped = 0;
    for (ScriptedAudioUnit* u : std::as_const(m_units)) {
        if (u->m_direction != AudioDirection::Output)
            continue;
        // Held across the callback and the checks before it, so whoever takes this mutex waits for
        // a callback in flight.
        std::lock_guard cb(u->m_callbackMutex);
        if (!u->m_running || !u->m_render)
            continue;
        const int channels = u->m_format.channels;
        // Samples, not frames: 512 frames of 2 channels need 1024 floats, or 4096 bytes. The
        // scratch only grows, so later blocks of the same size allocate nothing.
        const size_t need = size_t(frames) * size_t(channels);
        if (u->m_outScratch.size() < need)
            u->m_outScratch.resize(need);
        // Garbage the callback must overwrite, so a skipped write shows.
        std::fill(u->m_outScratch.begin(), u->m_outScratch.begin() + qsizetype(need), 12345.0f);
        AudioChannelBuffer buffer{channels, quint32(need * sizeof(float)), u->m_outScratch.data()};
        AudioBufferSet set{1, &buffer};
        u->m_render(u->m_context, &set, frames);
        ++pumped;
        // Taken only after the callback has returned, so the callback itself may ask the backend
        // about devices.
        std::lock_guard lock(m_mutex);
        ++m_renderCalls[u->m_device];
        if (m_capturing) {
            QVector<float>& out = m_captured[u->m_device];
            const qsizetype old = out.size();
            out.resize(old + qsizetype(need));
            std::copy_n(u->m_outScratch.data(), need, out.data() + old);
        }
    }
    return pumped;
}

// Returns how many units got the block. The signal's position moves on even when that is none, as
// a real input runs on unheard.
int ScriptedAudioBackend::pumpInput(AudioDeviceHandle device, quint32 frames, qint64 startNs, qint64 cycleNs)
{
    std::lock_guard units(m_unitsMutex);
    Signal signal;
    qint64 first = 0;
    {
        std::lock_guard lock(m_mutex);
        signal = m_signals.value(device);
        first = m_signalFrames.value(device);
        // Advanced once per call, not per unit: units on the same device get the same samples. Two
        // pumps of 480 frames start at 0 and 480.
        m_signalFrames[device] = first + frames;
    }
    int pumped = 0;
    for (ScriptedAudioUnit* u : std::as_const(m_units)) {
        if (u->m_direction != AudioDirection::Input || u->m_device != device)
            continue;
        std::lock_guard cb(u->m_callbackMutex);
        if (!u->m_running || !u->m_input)
            continue;
        const int channels = u->m_format.channels;
        u->m_block.resize(size_t(channels));
        for (int c = 0; c < channels; ++c) {
            std::vector<float>& ch = u->m_block[size_t(c)];
            ch.resize(frames);
            for (quint32 i = 0; i < frames; ++i)
                ch[i] = signal ? signal(c, first + i) : 0.0f;
        }
        u->m_blockFrames = frames;
        u->m_blockStartNs = startNs;
        u->m_blockCycleNs = cycleNs;
        // The flag and the block's times hold only for the duration of the callback; both are
        // reset once it returns.
        u->m_inCallback = true;
        u->m_input(u->m_context, frames);
        u->m_inCallback = false;
        u->m_blockStartNs = 0;
        u->m_blockCycleNs = 0;
        ++pumped;
        std::lock_guard lock(m_mutex);
        ++m_renderCalls[device];
    }
    return pumped;
}

void ScriptedAudioBackend::startRealtime(quint32 blockFrames)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // stopped first.
    stopRealtime();
    // Set before the thread exists, or the loop could find it false and end at once.
    m_realtimeRunning = true;
    m_realtime = std::thread([this, blockFrames] { realtimeLoop(blockFrames); });
}

// Returns once the current cycle, its sleep included, is over. Must not be called from a callback
// on the realtime thread, which cannot join itself.
void ScriptedAudioBackend::stopRealtime()
{
    m_realtimeRunning = false;
    if (m_realtime.joinable())
        m_realtime.join();
}

void ScriptedAudioBackend::realtimeLoop(quint32 blockFrames)
{
    using clock = std::chrono::steady_clock;
    // Cycles are paced at 48 kHz: 480 frames last 10,000,000 ns. The product is taken in 64 bits,
    // as it would overflow 32.
    const auto period = std::chrono::nanoseconds(qint64(blockFrames) * 1000000000 / 48000);
    auto next = clock::now();
    // Fractional input frames carried per device so a 44.1 kHz device gets
    // exactly its rate's worth over time.
    QHash<AudioDeviceHandle, double> carry;
    while (m_realtimeRunning) {
        pumpOutput(blockFrames);
        QList<QPair<AudioDeviceHandle, double>> inputs;
        {
            // The inputs are only noted here and pumped after the lock is released, because
            // pumpInput takes the same mutex.
            std::lock_guard units(m_unitsMutex);
            for (ScriptedAudioUnit* u : std::as_const(m_units)) {
                if (u->m_direction == AudioDirection::Input && u->m_running)
                    inputs.append({u->m_device, u->m_format.sampleRate});
            }
        }
        QList<AudioDeviceHandle> done;
        for (const auto& [device, rate] : inputs) {
            // One pump serves every unit on the device; a second would move its signal on twice.
            // The first running unit's rate counts.
            if (done.contains(device))
                continue;
            done.append(device);
            double& c = carry[device];
            // For 512 frames at 44100 this adds 470.4: the cycle delivers 470 and keeps 0.4, the
            // next 470 and 0.8, the third 471.
            c += double(blockFrames) * rate / 48000.0;
            const quint32 n = quint32(c);
            c -= n;
            if (n > 0)
                pumpInput(device, n);
        }
        // Counted from the previous target rather than from now, so the time spent pumping adds no
        // drift, and a late cycle is followed by shorter sleeps.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

QVector<float> ScriptedAudioBackend::captured(AudioDeviceHandle device) const
{
    std::lock_guard lock(m_mutex);
    return m_captured.value(device);
}

void ScriptedAudioBackend::clearCaptured()
{
    std::lock_guard lock(m_mutex);
    m_captured.clear();
    // The call counts go too, those of input devices included.
    m_renderCalls.clear();
}

void ScriptedAudioBackend::setCapturing(bool on)
{
    std::lock_guard lock(m_mutex);
    m_capturing = on;
}

QList<ScriptedAudioBackend::UnitInfo> ScriptedAudioBackend::units() const
{
    std::lock_guard units(m_unitsMutex);
    QList<UnitInfo> out;
    for (ScriptedAudioUnit* u : m_units) {
        UnitInfo info;
        info.serial = u->m_serial;
        info.direction = u->m_direction;
        info.device = u->m_device;
        info.format = u->m_format;
        info.initialized = u->m_initialized;
        info.running = u->m_running;
        out.append(info);
    }
    return out;
}

int ScriptedAudioBackend::unitsCreated() const
{
    std::lock_guard units(m_unitsMutex);
    // Serials are never handed back, so this also counts units since destroyed, but not creations
    // that were made to fail.
    return m_unitSerial;
}

int ScriptedAudioBackend::renderCalls(AudioDeviceHandle device) const
{
    std::lock_guard lock(m_mutex);
    return m_renderCalls.value(device);
}

QList<AudioDeviceHandle> ScriptedAudioBackend::devices()
{
    std::lock_guard lock(m_mutex);
    QList<AudioDeviceHandle> out;
    for (const Device& d : std::as_const(m_devices))
        out.append(d.handle);
    return out;
}

AudioDeviceHandle ScriptedAudioBackend::defaultDevice(AudioDirection direction)
{
    std::lock_guard lock(m_mutex);
    return direction == AudioDirection::Input ? m_defaultInput : m_defaultOutput;
}

QString ScriptedAudioBackend::deviceName(AudioDeviceHandle device)
{
    std::lock_guard lock(m_mutex);
    const Device* d = findLocked(device);
    return d ? d->name : QString();
}

QString ScriptedAudioBackend::deviceManufacturer(AudioDeviceHandle device)
{
    std::lock_guard lock(m_mutex);
    const Device* d = findLocked(device);
    return d ? d->manufacturer : QString();
}

QString ScriptedAudioBackend::deviceUid(AudioDeviceHandle device)
{
    std::lock_guard lock(m_mutex);
    const Device* d = findLocked(device);
    return d ? d->uid : QString();
}

int ScriptedAudioBackend::channelCount(AudioDeviceHandle device, AudioDirection direction)
{
    std::lock_guard lock(m_mutex);
    const Device* d = findLocked(device);
    if (!d)
        return 0;
    return direction == AudioDirection::Input ? d->inputChannels : d->outputChannels;
}

bool ScriptedAudioBackend::nominalRate(AudioDeviceHandle device, double* rate)
{
    std::lock_guard lock(m_mutex);
    const Device* d = findLocked(device);
    // On failure the caller's value is left untouched.
    if (!d || !d->rateReadable || !rate)
        return false;
    *rate = d->rate;
    return true;
}

bool ScriptedAudioBackend::addListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context)
{
    return m_listeners.add(event, listener, context);
}

void ScriptedAudioBackend::removeListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context)
{
    m_listeners.remove(event, listener, context);
}

bool ScriptedAudioBackend::unitsAvailable()
{
    return !shouldFail(Call::FindComponent);
}

std::unique_ptr<AudioDeviceUnit> ScriptedAudioBackend::createUnit(AudioDirection direction)
{
    if (shouldFail(Call::CreateUnit))
        return nullptr;
    std::lock_guard units(m_unitsMutex);
    auto unit = std::make_unique<ScriptedAudioUnit>(this, direction, ++m_unitSerial);
    // The caller owns the unit; the list keeps a plain pointer, which has to be taken out before
    // the unit is freed.
    m_units.append(unit.get());
    return unit;
}

// Waits for a pump in progress on another thread; after it returns, no pump reaches the unit.
void ScriptedAudioBackend::unregisterUnit(ScriptedAudioUnit* unit)
{
    std::lock_guard units(m_unitsMutex);
    m_units.removeAll(unit);
}
