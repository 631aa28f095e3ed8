#pragma once

#include "ResidentFloats.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>

// The blocks of one take's recovery copy on their way from the input thread
// that records it straight to the recovery writer, past the track model and
// its lock, so the copy on disk keeps up whatever holds the model. One
// producer (the input thread), one consumer (the writer's thread);
// preallocated, lock-free, allocation-free after construction.
//
// A block that does not fit (the disk stalled for longer than the capacity)
// is refused, and so is every later one: the copy then stays an exact prefix
// of the take, and the take is not counted as backed up by it.
class RecoveryStream
{
public:
    RecoveryStream(int channels, qint64 capacityFrames)
        : m_channels(std::max(1, channels)), m_capacity(std::max<qint64>(1, capacityFrames)),
          m_data(size_t(m_capacity) * size_t(m_channels))
    {
    }

    int channels() const { return m_channels; }
    qint64 capacityFrames() const { return m_capacity; }

    // Producer: one interleaved block of frames frames.
    bool push(const float* data, qint64 frames)
    {
        if (frames <= 0 || !data)
            return frames == 0;
        if (m_refused.load(std::memory_order_relaxed)) {
            m_refusedFrames.fetch_add(frames, std::memory_order_relaxed);
            return false;
        }
        const qint64 w = m_write.load(std::memory_order_relaxed);
        const qint64 r = m_read.load(std::memory_order_acquire);
        if (m_closed.load(std::memory_order_acquire) || m_capacity - (w - r) < frames) {
            m_refusedFrames.fetch_add(frames, std::memory_order_relaxed);
            m_refused.store(true, std::memory_order_relaxed);
            return false;
        }
        for (qint64 done = 0; done < frames;) {
            const qint64 at = (w + done) % m_capacity;
            const qint64 n = std::min(frames - done, m_capacity - at);
            std::memcpy(m_data.data() + at * m_channels, data + done * m_channels,
                        size_t(n) * size_t(m_channels) * sizeof(float));
            done += n;
        }
        m_write.store(w + frames, std::memory_order_release);
        return true;
    }

    // True while every block pushed was taken.
    bool complete() const { return !m_refused.load(std::memory_order_relaxed); }
    qint64 framesPushed() const { return m_write.load(std::memory_order_acquire); }
    // Frames of refused blocks: what the copy lacks of the take.
    qint64 framesRefused() const { return m_refusedFrames.load(std::memory_order_relaxed); }
    // Frames the writer has put into the copy.
    qint64 framesWritten() const { return m_read.load(std::memory_order_acquire); }

    // Consumer: the next contiguous run, at most maxFrames; 0 when empty.
    qint64 peek(const float** data, qint64 maxFrames) const
    {
        const qint64 r = m_read.load(std::memory_order_relaxed);
        const qint64 w = m_write.load(std::memory_order_acquire);
        const qint64 at = r % m_capacity;
        *data = m_data.data() + at * m_channels;
        return std::max<qint64>(0, std::min({w - r, m_capacity - at, maxFrames}));
    }
    // Consumer, once the run is in the copy.
    void consume(qint64 frames)
    {
        m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }
    // Consumer: nothing more will be read; later blocks are refused.
    void close() { m_closed.store(true, std::memory_order_release); }
    bool isClosed() const { return m_closed.load(std::memory_order_acquire); }

private:
    const int m_channels;
    const qint64 m_capacity;
    // Made (and its pages faulted in) by the thread that makes the stream,
    // before the take starts.
    ResidentFloats m_data;
    std::atomic<qint64> m_write{0}; // frames ever pushed
    std::atomic<qint64> m_read{0};  // frames ever written out
    std::atomic<bool> m_refused{false};
    std::atomic<qint64> m_refusedFrames{0};
    std::atomic<bool> m_closed{false};
};
