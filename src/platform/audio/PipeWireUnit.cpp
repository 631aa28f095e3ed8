#include "PipeWireUnit.h"

#include "PipeWireBackend.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/raw.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

uint32_t channelPosition(const QString& name)
{
    static const struct { const char* name; uint32_t pos; } table[] = {
        {"MONO", SPA_AUDIO_CHANNEL_MONO}, {"FL", SPA_AUDIO_CHANNEL_FL}, {"FR", SPA_AUDIO_CHANNEL_FR},
        {"FC", SPA_AUDIO_CHANNEL_FC}, {"LFE", SPA_AUDIO_CHANNEL_LFE}, {"SL", SPA_AUDIO_CHANNEL_SL},
        {"SR", SPA_AUDIO_CHANNEL_SR}, {"RL", SPA_AUDIO_CHANNEL_RL}, {"RR", SPA_AUDIO_CHANNEL_RR},
        {"RC", SPA_AUDIO_CHANNEL_RC}, {"FLC", SPA_AUDIO_CHANNEL_FLC}, {"FRC", SPA_AUDIO_CHANNEL_FRC},
    };
    for (const auto& e : table) {
        if (name == QLatin1String(e.name))
            return e.pos;
    }
    if (name.startsWith(QLatin1String("AUX"))) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        if (ok && n >= 0 && n < 64)
            return SPA_AUDIO_CHANNEL_AUX0 + uint32_t(n);
    }
    return SPA_AUDIO_CHANNEL_UNKNOWN;
}

void onProcess(void* data)
{
    auto* u = static_cast<PipeWireUnit*>(data);
    if (u->direction() == AudioDirection::Output)
        u->processOutput();
    else
        u->processInput();
}

void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
{
    Q_UNUSED(old);
    Q_UNUSED(error);
    static_cast<PipeWireUnit*>(data)->stateChanged(int(state));
}

pw_stream_events makeStreamEvents()
{
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.process = onProcess;
    return e;
}

const pw_stream_events kStreamEvents = makeStreamEvents();

} // namespace

PipeWireUnit::PipeWireUnit(PipeWireBackend* backend, AudioDirection direction)
    : m_backend(backend), m_direction(direction)
{
    m_format.interleaved = direction == AudioDirection::Output;
    pw_thread_loop* loop = m_backend->threadLoop();
    pw_thread_loop_lock(loop);
    m_backend->registerUnit(this);
    pw_thread_loop_unlock(loop);
}

PipeWireUnit::~PipeWireUnit()
{
    uninitialize();
    pw_thread_loop* loop = m_backend->threadLoop();
    pw_thread_loop_lock(loop);
    m_backend->unregisterUnit(this);
    pw_thread_loop_unlock(loop);
    delete static_cast<spa_hook*>(m_hook);
}

bool PipeWireUnit::setDevice(AudioDeviceHandle device)
{
    if (m_stream)
        return false;
    QString name;
    QStringList positions;
    if (!m_backend->nodeFor(device, &name, &positions) || name.isEmpty())
        return false;
    m_device = device;
    m_nodeName = name;
    m_positions = positions;
    return true;
}

bool PipeWireUnit::setFormat(const AudioStreamFormat& format)
{
    if (m_stream || format.channels < 1 || format.channels > int(SPA_AUDIO_MAX_CHANNELS) || format.sampleRate <= 0)
        return false;
    // Output units take interleaved blocks, input units deliver planar ones.
    if (format.interleaved != (m_direction == AudioDirection::Output))
        return false;
    m_format = format;
    return true;
}

bool PipeWireUnit::setRenderCallback(AudioRenderCallback callback, void* context)
{
    if (m_direction != AudioDirection::Output || m_stream)
        return false;
    m_render = callback;
    m_context = context;
    return true;
}

bool PipeWireUnit::setInputCallback(AudioInputCallback callback, void* context)
{
    if (m_direction != AudioDirection::Input || m_stream)
        return false;
    m_input = callback;
    m_context = context;
    return true;
}

bool PipeWireUnit::initialize()
{
    if (m_stream)
        return true;
    if (m_nodeName.isEmpty())
        return false;
    const bool output = m_direction == AudioDirection::Output;
    const int rate = int(m_format.sampleRate + 0.5);
    // Small blocks keep the time from play to sound short. An input asks for
    // longer ones: the graph runs at the shortest any stream asks for, and
    // while nothing plays, a block of 43 ms is what a data thread woken late
    // can be late by before the server drops a block of the take.
    const QByteArray latency = QByteArray::number(output ? 512 : 2048) + '/' + QByteArray::number(rate);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio",
        PW_KEY_MEDIA_CATEGORY, output ? "Playback" : "Capture",
        PW_KEY_MEDIA_ROLE, "Production",
        PW_KEY_APP_NAME, "ReziVarivo",
        PW_KEY_NODE_NAME, output ? "rezivarivo-output" : "rezivarivo-input",
        PW_KEY_TARGET_OBJECT, m_nodeName.toUtf8().constData(),
        PW_KEY_NODE_LATENCY, latency.constData(),
        // Follow the chosen device only; when it goes away the layer decides.
        PW_KEY_NODE_DONT_RECONNECT, "true",
        nullptr);
    // An input unit on a node that only plays (a sink) records what it plays.
    if (!output && m_backend->channelCount(m_device, AudioDirection::Input) == 0)
        pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");

    uint8_t podBuffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    spa_audio_info_raw info{};
    info.format = output ? SPA_AUDIO_FORMAT_F32 : SPA_AUDIO_FORMAT_F32P;
    info.rate = uint32_t(rate);
    info.channels = uint32_t(m_format.channels);
    const bool devicePositions = m_positions.size() == m_format.channels;
    for (int c = 0; c < m_format.channels; ++c) {
        uint32_t pos = devicePositions ? channelPosition(m_positions.at(c)) : uint32_t(SPA_AUDIO_CHANNEL_UNKNOWN);
        if (pos == SPA_AUDIO_CHANNEL_UNKNOWN) {
            if (m_format.channels == 1)
                pos = SPA_AUDIO_CHANNEL_MONO;
            else if (m_format.channels == 2)
                pos = c == 0 ? uint32_t(SPA_AUDIO_CHANNEL_FL) : uint32_t(SPA_AUDIO_CHANNEL_FR);
            else
                pos = SPA_AUDIO_CHANNEL_AUX0 + uint32_t(c);
        }
        info.position[c] = pos;
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};

    pw_thread_loop* loop = m_backend->threadLoop();
    pw_thread_loop_lock(loop);
    pw_core* core = m_backend->core();
    m_stream = core ? pw_stream_new(core, output ? "ReziVarivo output" : "ReziVarivo input", props) : nullptr;
    if (!core)
        pw_properties_free(props);
    if (!m_stream) {
        pw_thread_loop_unlock(loop);
        return false;
    }
    if (!m_hook)
        m_hook = new spa_hook{};
    pw_stream_add_listener(m_stream, static_cast<spa_hook*>(m_hook), &kStreamEvents, this);
    m_state = PW_STREAM_STATE_CONNECTING;
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                       | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
    int res = pw_stream_connect(m_stream, output ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT, PW_ID_ANY, flags,
                                params, 1);
    // Wait until the server has the stream's node (paused) or refused it.
    if (res >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_stream && m_state.load() == PW_STREAM_STATE_CONNECTING
               && std::chrono::steady_clock::now() < deadline)
            pw_thread_loop_timed_wait(loop, 1);
        if (m_state.load() != PW_STREAM_STATE_PAUSED && m_state.load() != PW_STREAM_STATE_STREAMING)
            res = -1;
    }
    // The wait lets the loop run: a server lost meanwhile took the stream.
    if (!m_stream)
        res = -1;
    else if (res < 0) {
        spa_hook_remove(static_cast<spa_hook*>(m_hook));
        pw_stream_destroy(m_stream);
        m_stream = nullptr;
    }
    pw_thread_loop_unlock(loop);
    return res >= 0;
}

// The stream is checked under the loop's lock throughout: the loop thread
// takes it away when the server is lost (serverGone).
void PipeWireUnit::uninitialize()
{
    stop();
    pw_thread_loop* loop = m_backend->threadLoop();
    pw_thread_loop_lock(loop);
    if (m_stream) {
        spa_hook_remove(static_cast<spa_hook*>(m_hook));
        pw_stream_disconnect(m_stream);
        pw_stream_destroy(m_stream);
        m_stream = nullptr;
    }
    pw_thread_loop_unlock(loop);
}

void PipeWireUnit::serverGone()
{
    m_lost.store(true);
    m_active.store(false);
    while (m_inCallback.load() != 0)
        std::this_thread::yield();
    if (!m_stream)
        return;
    spa_hook_remove(static_cast<spa_hook*>(m_hook));
    pw_stream_destroy(m_stream);
    m_stream = nullptr;
    m_state.store(PW_STREAM_STATE_ERROR);
    pw_thread_loop_signal(m_backend->threadLoop(), false);
}

bool PipeWireUnit::start()
{
    if (m_active.load())
        return true;
    pw_thread_loop* loop = m_backend->threadLoop();
    pw_thread_loop_lock(loop);
    const int res = m_stream ? pw_stream_set_active(m_stream, true) : -1;
    pw_thread_loop_unlock(loop);
    if (res < 0)
        return false;
    m_active.store(true);
    return true;
}

void PipeWireUnit::stop()
{
    if (!m_active.exchange(false))
        return;
    // A callback that saw m_active set before the exchange may still run;
    // wait it out. The callbacks are short, so this is a brief spin.
    while (m_inCallback.load() != 0)
        std::this_thread::yield();
    pw_thread_loop* loop = m_backend->threadLoop();
    pw_thread_loop_lock(loop);
    if (m_stream)
        pw_stream_set_active(m_stream, false);
    pw_thread_loop_unlock(loop);
}

bool PipeWireUnit::enterCallback()
{
    m_inCallback.fetch_add(1);
    if (m_active.load())
        return true;
    m_inCallback.fetch_sub(1);
    return false;
}

void PipeWireUnit::leaveCallback()
{
    m_inCallback.fetch_sub(1);
}

void PipeWireUnit::stateChanged(int state)
{
    m_state.store(state);
    pw_thread_loop_signal(m_backend->threadLoop(), false);
}

void PipeWireUnit::processOutput()
{
    pw_buffer* b = pw_stream_dequeue_buffer(m_stream);
    if (!b)
        return;
    spa_buffer* buf = b->buffer;
    spa_data& d0 = buf->datas[0];
    if (!d0.data) {
        pw_stream_queue_buffer(m_stream, b);
        return;
    }
    const uint32_t stride = uint32_t(sizeof(float)) * uint32_t(m_format.channels);
    uint32_t frames = d0.maxsize / stride;
    if (b->requested > 0 && b->requested < frames)
        frames = uint32_t(b->requested);
    if (enterCallback()) {
        AudioChannelBuffer out{m_format.channels, frames * stride, d0.data};
        AudioBufferSet set{1, &out};
        if (m_render)
            m_render(m_context, &set, frames);
        else
            std::memset(d0.data, 0, frames * stride);
        leaveCallback();
    } else {
        std::memset(d0.data, 0, frames * stride);
    }
    d0.chunk->offset = 0;
    d0.chunk->stride = int32_t(stride);
    d0.chunk->size = frames * stride;
    pw_stream_queue_buffer(m_stream, b);
}

void PipeWireUnit::processInput()
{
    // Every block the stream holds, oldest first: after a late wake-up more
    // than one is waiting, and each left in the queue is one the server
    // cannot fill again. They are taken out first, so that each can be given
    // its time: the newest is this cycle's, the others run back from it.
    constexpr int kHeld = 64;
    pw_buffer* held[kHeld];
    quint32 heldFrames[kHeld];
    for (;;) {
        int n = 0;
        qint64 total = 0;
        while (n < kHeld) {
            pw_buffer* b = pw_stream_dequeue_buffer(m_stream);
            if (!b)
                break;
            spa_buffer* buf = b->buffer;
            held[n] = b;
            heldFrames[n] = buf->n_datas > 0 && buf->datas[0].chunk ? buf->datas[0].chunk->size / sizeof(float) : 0;
            total += heldFrames[n];
            ++n;
        }
        if (n == 0)
            return;
        // Just past the newest block's last frame, on the graph's clock,
        // which is the system's monotonic one, the steady clock of the
        // program: the cycle's start less the time the samples took to reach
        // the stream, plus the block. A capture cannot hold a frame taken
        // after its cycle began: where that sum runs later (a virtual source
        // reports no delay at all), the block ends when the cycle began.
        // Timed a block later it would end after it was handed on, and the
        // silence a returning input gets, counted from the end of its last
        // block, would fall short by as much.
        const double rate = m_format.sampleRate;
        qint64 endNs = 0, cycleNs = 0;
        pw_time t{};
        if (pw_stream_get_time_n(m_stream, &t, sizeof t) == 0 && t.now > 0) {
            qint64 delayNs = 0;
            if (t.rate.denom > 0 && t.delay > 0)
                delayNs = t.delay * 1000000000LL * qint64(t.rate.num) / qint64(t.rate.denom);
            endNs = std::min<qint64>(t.now - delayNs + qint64(double(heldFrames[n - 1]) * 1e9 / rate), t.now);
            // The graph's own time of this cycle, the same for every stream
            // of the graph: it names the cycle.
            cycleNs = t.now;
        }
        // Frames from the start of each block to the end of the newest.
        qint64 toEnd = total;
        for (int i = 0; i < n; ++i) {
            pw_buffer* b = held[i];
            const quint32 frames = heldFrames[i];
            if (frames > 0 && enterCallback()) {
                m_current = b;
                m_currentFrames = frames;
                m_currentStartNs = endNs > 0 ? endNs - qint64(double(toEnd) * 1e9 / rate) : 0;
                // Only the newest block is this cycle's (and only when the
                // stream held no more than fit in one look).
                m_currentCycleNs = i == n - 1 && n < kHeld ? cycleNs : 0;
                if (m_input)
                    m_input(m_context, frames);
                m_current = nullptr;
                m_currentFrames = 0;
                m_currentStartNs = 0;
                m_currentCycleNs = 0;
                leaveCallback();
            }
            toEnd -= frames;
            pw_stream_queue_buffer(m_stream, b);
        }
        // More than ever fit in the stream: the rest are timed as of now too.
        if (n < kHeld)
            return;
    }
}

int PipeWireUnit::render(quint32 frames, AudioBufferSet* into)
{
    if (m_direction != AudioDirection::Input || !m_current || !into)
        return -1;
    if (frames > m_currentFrames)
        return -2;
    spa_buffer* buf = m_current->buffer;
    for (int c = 0; c < into->count; ++c) {
        AudioChannelBuffer& dst = into->buffers[c];
        if (!dst.data)
            continue;
        const quint32 n = qMin<quint32>(frames, dst.bytes / sizeof(float));
        const spa_data* src = c < int(buf->n_datas) ? &buf->datas[c] : nullptr;
        if (src && src->data && src->chunk && src->chunk->offset + n * sizeof(float) <= src->maxsize) {
            const auto* p = static_cast<const uint8_t*>(src->data) + src->chunk->offset;
            std::memcpy(dst.data, p, n * sizeof(float));
        } else {
            std::memset(dst.data, 0, n * sizeof(float));
        }
    }
    return 0;
}
