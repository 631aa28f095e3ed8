#pragma once

#include "TakeWitness.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>

// A source node of the audio server, made by the test process itself, that
// plays the witness's frame counter (takewitness::counterAt) held to the
// graph's clock, which is the steady one: the first frame of a cycle is the
// one taken at that cycle's time, origin + n / 48000 s after the object was
// made. While the node is gone (unplugged, or the server restarted) its
// counter moves on by the time away, as a speaker goes on speaking while the
// microphone is out; so where a take of it goes on after an absence, its
// counter must step on by as many frames as the take's silence.
namespace takewitness {

class ClockedCounterSource
{
public:
    // quantum: the block, in frames, that the node asks the graph for; 0
    // leaves the block to the other nodes. mediaClass: a source node by
    // default; "Stream/Output/Audio" makes a player, whose ports
    // (output_FL, output_FR) the test wires where it wants.
    ClockedCounterSource(const QString& name, int quantum,
                         const QByteArray& mediaClass = QByteArrayLiteral("Audio/Source"))
        : m_name(name), m_quantum(quantum), m_mediaClass(mediaClass)
    {
        pw_init(nullptr, nullptr);
        m_origin = steadyNs();
    }
    ~ClockedCounterSource() { unplug(); }
    ClockedCounterSource(const ClockedCounterSource&) = delete;
    ClockedCounterSource& operator=(const ClockedCounterSource&) = delete;

    QString name() const { return m_name; }
    // The frames of the first and of the last cycle of each stay (each
    // plug() to its unplug()), as the graph ran the node.
    struct Stay
    {
        qint64 firstBlock = 0;
        qint64 lastBlock = 0;
    };
    QList<Stay> stays() const
    {
        QList<Stay> out = m_stays;
        if (m_loop)
            out.append({m_firstBlock.load(), m_lastBlock.load()});
        return out;
    }

    // Frames the node has handed to the graph since the last plug().
    qint64 framesPlayed() const { return m_played.load(); }

    // Makes the node on the server of the moment (XDG_RUNTIME_DIR); true once
    // the server has it.
    bool plug()
    {
        unplug();
        m_firstBlock = 0;
        m_lastBlock = 0;
        m_played = 0;
        m_loop = pw_thread_loop_new("rv-counter", nullptr);
        if (!m_loop || pw_thread_loop_start(m_loop) < 0)
            return false;
        pw_thread_loop_lock(m_loop);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        m_core = m_context ? pw_context_connect(m_context, nullptr, 0) : nullptr;
        bool ok = false;
        if (m_core) {
            const QByteArray name = m_name.toUtf8();
            pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, m_mediaClass.constData(), PW_KEY_NODE_NAME,
                                                     name.constData(), PW_KEY_NODE_DESCRIPTION, name.constData(), nullptr);
            if (m_quantum > 0)
                pw_properties_set(props, PW_KEY_NODE_LATENCY, (QByteArray::number(m_quantum) + "/48000").constData());
            m_stream = pw_stream_new(m_core, name.constData(), props);
        }
        if (m_stream) {
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = onState;
                e.process = onProcess;
                return e;
            }();
            pw_stream_add_listener(m_stream, &m_listener, &events, this);
            uint8_t pod[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof pod);
            spa_audio_info_raw info{};
            info.format = SPA_AUDIO_FORMAT_F32;
            info.rate = 48000;
            info.channels = 2;
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
            const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
            m_state = PW_STREAM_STATE_CONNECTING;
            // Not linked by the session manager: a source waits for whoever
            // records from it.
            if (pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                  pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1)
                >= 0) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (m_state.load() == PW_STREAM_STATE_CONNECTING && std::chrono::steady_clock::now() < deadline)
                    pw_thread_loop_timed_wait(m_loop, 1);
                ok = m_state.load() == PW_STREAM_STATE_PAUSED || m_state.load() == PW_STREAM_STATE_STREAMING;
            }
        }
        pw_thread_loop_unlock(m_loop);
        return ok;
    }

    // Takes the node away, or what is left of it once its server is gone.
    void unplug()
    {
        if (!m_loop)
            return;
        m_stays.append({m_firstBlock.load(), m_lastBlock.load()});
        pw_thread_loop_lock(m_loop);
        if (m_stream) {
            spa_hook_remove(&m_listener);
            pw_stream_destroy(m_stream);
            m_stream = nullptr;
        }
        if (m_core) {
            pw_core_disconnect(m_core);
            m_core = nullptr;
        }
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        if (m_context) {
            pw_context_destroy(m_context);
            m_context = nullptr;
        }
        pw_thread_loop_destroy(m_loop);
        m_loop = nullptr;
    }

private:
    static qint64 steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<ClockedCounterSource*>(data);
        self->m_state = state;
        pw_thread_loop_signal(self->m_loop, false);
    }

    static void onProcess(void* data)
    {
        auto* self = static_cast<ClockedCounterSource*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->m_stream);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        if (!d.data) {
            pw_stream_queue_buffer(self->m_stream, b);
            return;
        }
        quint32 frames = d.maxsize / (2 * sizeof(float));
        if (b->requested > 0 && b->requested < frames)
            frames = quint32(b->requested);
        // Each buffer holds the frames of the cycle that asks for it, on the
        // graph's clock, so cycle after cycle they run on. The stream plays a
        // stay's first buffer at once and keeps one ready ahead after that,
        // so what plays lags the clock by a block or by none; a cycle the
        // graph skips, or asks for twice, steps the counter by a block. A
        // take's offset from its source holds between such steps only: the
        // frames on either edge of a gap are what tell.
        pw_time t{};
        const qint64 now = pw_stream_get_time_n(self->m_stream, &t, sizeof t) == 0 && t.now > 0 ? t.now : steadyNs();
        const qint64 first = std::max<qint64>(0, ((now - self->m_origin) * 48 + 500000) / 1000000);
        auto* p = static_cast<float*>(d.data);
        for (quint32 i = 0; i < frames; ++i) {
            const qint64 n = first + i;
            p[2 * i] = float((n % kStep) + 1) / 32768.0f;
            p[2 * i + 1] = float((n / kStep) + 1) / 32768.0f;
        }
        if (self->m_firstBlock.load() == 0)
            self->m_firstBlock.store(frames);
        self->m_lastBlock.store(frames);
        self->m_played.fetch_add(frames);
        d.chunk->offset = 0;
        d.chunk->stride = int32_t(2 * sizeof(float));
        d.chunk->size = frames * 2 * sizeof(float);
        pw_stream_queue_buffer(self->m_stream, b);
    }

    QString m_name;
    int m_quantum;
    QByteArray m_mediaClass;
    qint64 m_origin = 0;
    std::atomic<qint64> m_firstBlock{0};
    std::atomic<qint64> m_lastBlock{0};
    std::atomic<qint64> m_played{0};
    QList<Stay> m_stays;
    std::atomic<int> m_state{PW_STREAM_STATE_UNCONNECTED};
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener{};
};

} // namespace takewitness
