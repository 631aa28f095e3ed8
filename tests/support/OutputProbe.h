#pragma once

#include "AudioDeviceBackend.h"
#include "AudioDeviceUnit.h"
#include "AudioEngine.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <sys/resource.h>

// The engine's output played into a sink through an output unit of the
// measurement's own, block for block as the device layer's output callback
// plays it, with what happens on the callback's thread while the engine
// mixes: the major page faults it takes there (each one a wait for the disk,
// read with getrusage inside that thread), the minor ones (each a wait for
// the process's memory map, which a thread mapping or unmapping a file holds)
// and the longest mix.
class OutputProbe
{
public:
    static constexpr int kChunk = 1024;

    ~OutputProbe() { stop(); }

    bool start(AudioDeviceBackend& backend, const QString& sinkUid, AudioEngine& engine)
    {
        AudioDeviceHandle sink = 0;
        for (AudioDeviceHandle h : backend.devices())
            if (backend.deviceUid(h) == sinkUid)
                sink = h;
        m_engine = &engine;
        m_unit = backend.createUnit(AudioDirection::Output);
        if (!sink || !m_unit || !m_unit->setDevice(sink) || !m_unit->setFormat({48000.0, 2, true})
            || !m_unit->setRenderCallback(render, this) || !m_unit->initialize()) {
            m_unit.reset();
            return false;
        }
        if (!m_unit->start()) {
            m_unit->uninitialize();
            m_unit.reset();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_unit)
            return;
        m_unit->stop();
        m_unit->uninitialize();
        m_unit.reset();
    }

    qint64 majorFaults() const { return m_faults.load(); }
    qint64 minorFaults() const { return m_minorFaults.load(); }
    double longestMixMs() const { return double(m_longestNs.load()) / 1e6; }
    qint64 callbacks() const { return m_callbacks.load(); }
    void resetCounts()
    {
        m_faults = 0;
        m_minorFaults = 0;
        m_longestNs = 0;
    }

private:
    static rusage usageOfThisThread()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u;
    }

    static int render(void* context, AudioBufferSet* io, quint32 frames)
    {
        auto* p = static_cast<OutputProbe*>(context);
        if (!io || io->count < 1 || !io->buffers || !io->buffers[0].data)
            return 0;
        auto* dst = static_cast<float*>(io->buffers[0].data);
        const int channels = std::max(1, io->buffers[0].channels);
        ++p->m_callbacks;
        if (p->m_engine->state() != AudioEngine::Playing) {
            std::fill(dst, dst + size_t(frames) * size_t(channels), 0.0f);
            return 0;
        }
        const rusage before = usageOfThisThread();
        const auto t0 = std::chrono::steady_clock::now();
        float mix[2 * kChunk];
        for (quint32 done = 0; done < frames;) {
            const int n = int(std::min<quint32>(kChunk, frames - done));
            p->m_engine->playbackMix(mix, n);
            float* o = dst + size_t(done) * size_t(channels);
            for (int k = 0; k < n; ++k) {
                o[k * channels] = mix[2 * k];
                if (channels > 1)
                    o[k * channels + 1] = mix[2 * k + 1];
                for (int c = 2; c < channels; ++c)
                    o[k * channels + c] = 0.0f;
            }
            done += quint32(n);
        }
        const qint64 ns = (std::chrono::steady_clock::now() - t0).count();
        const rusage after = usageOfThisThread();
        p->m_faults += after.ru_majflt - before.ru_majflt;
        p->m_minorFaults += after.ru_minflt - before.ru_minflt;
        qint64 cur = p->m_longestNs.load();
        while (cur < ns && !p->m_longestNs.compare_exchange_weak(cur, ns)) {
        }
        return 0;
    }

    AudioEngine* m_engine = nullptr;
    std::unique_ptr<AudioDeviceUnit> m_unit;
    std::atomic<qint64> m_faults{0};
    std::atomic<qint64> m_minorFaults{0};
    std::atomic<qint64> m_longestNs{0};
    std::atomic<qint64> m_callbacks{0};
};
