#include "TakeRing.h"

#include <algorithm>
#include <cstring>

TakeRing::TakeRing(qint64 capacityFrames)
    : m_capacity(std::max<qint64>(1, capacityFrames)), m_data(size_t(m_capacity) * 2, 0.0f)
{
}

qint64 TakeRing::freeFrames() const
{
    return m_capacity - pendingFrames();
}

qint64 TakeRing::pendingFrames() const
{
    return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
}

bool TakeRing::push(const float* stereo, qint64 frames)
{
    const qint64 w = m_write.load(std::memory_order_relaxed);
    const qint64 r = m_read.load(std::memory_order_acquire);
    if (frames < 0 || m_capacity - (w - r) < frames)
        return false;
    qint64 done = 0;
    while (done < frames) {
        const qint64 at = (w + done) % m_capacity;
        const qint64 n = std::min(frames - done, m_capacity - at);
        std::memcpy(m_data.data() + at * 2, stereo + done * 2, size_t(n) * 2 * sizeof(float));
        done += n;
    }
    m_write.store(w + frames, std::memory_order_release);
    return true;
}

qint64 TakeRing::peek(const float** data, qint64 maxFrames) const
{
    const qint64 r = m_read.load(std::memory_order_relaxed);
    const qint64 w = m_write.load(std::memory_order_acquire);
    const qint64 at = r % m_capacity;
    const qint64 n = std::min({w - r, m_capacity - at, maxFrames});
    *data = m_data.data() + at * 2;
    return std::max<qint64>(0, n);
}

void TakeRing::consume(qint64 frames)
{
    m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}
