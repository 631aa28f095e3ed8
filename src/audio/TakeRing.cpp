#include "TakeRing.h"

#include <algorithm>
#include <cstring>
#include <new>

// Frame f of the stream lives in segment number f / segment size: the producer
// fills every segment to the end before it moves on, and so does the consumer.

TakeRing::TakeRing(qint64 reserveFrames, qint64 segmentFrames)
    : m_segFrames(std::max<qint64>(1, segmentFrames)),
      m_reserveSegments(std::max<qint64>(1, (std::max<qint64>(0, reserveFrames) + m_segFrames - 1) / m_segFrames))
{
    auto* first = new Segment(m_segFrames);
    m_tail = m_head = m_oldest = m_last = first;
    m_headShared.store(first, std::memory_order_relaxed);
    m_allocated.store(1, std::memory_order_relaxed);
    replenish();
}

TakeRing::~TakeRing()
{
    for (Segment* s = m_oldest; s;) {
        Segment* next = s->next.load(std::memory_order_relaxed);
        delete s;
        s = next;
    }
}

qint64 TakeRing::pendingFrames() const
{
    return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
}

qint64 TakeRing::freeFrames() const
{
    return (m_lastIndex.load(std::memory_order_acquire) + 1) * m_segFrames - m_write.load(std::memory_order_acquire);
}

bool TakeRing::push(const float* stereo, qint64 frames)
{
    if (frames < 0 || (frames > 0 && !stereo))
        return false;
    const qint64 w = m_write.load(std::memory_order_relaxed);
    // Every segment up to this index hangs in the chain already.
    const qint64 last = m_lastIndex.load(std::memory_order_acquire);
    if ((last + 1) * m_segFrames - w < frames)
        return false;
    qint64 done = 0;
    while (done < frames) {
        if (m_tailFill == m_segFrames) {
            m_tail = m_tail->next.load(std::memory_order_acquire);
            m_tailFill = 0;
        }
        const qint64 n = std::min(frames - done, m_segFrames - m_tailFill);
        std::memcpy(m_tail->data.data() + m_tailFill * 2, stereo + done * 2, size_t(n) * 2 * sizeof(float));
        m_tailFill += n;
        done += n;
    }
    m_write.store(w + frames, std::memory_order_release);
    return true;
}

qint64 TakeRing::peek(const float** data, qint64 maxFrames)
{
    const qint64 r = m_read.load(std::memory_order_relaxed);
    const qint64 w = m_write.load(std::memory_order_acquire);
    *data = nullptr;
    if (w <= r || maxFrames <= 0)
        return 0;
    if (m_headFill == m_segFrames) {
        // The producer has moved past this segment, so its successor is linked.
        m_head = m_head->next.load(std::memory_order_acquire);
        m_headFill = 0;
        m_headShared.store(m_head, std::memory_order_release);
    }
    *data = m_head->data.data() + m_headFill * 2;
    return std::min({w - r, m_segFrames - m_headFill, maxFrames});
}

void TakeRing::consume(qint64 frames)
{
    m_headFill += frames;
    m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

bool TakeRing::replenish()
{
    Segment* const head = m_headShared.load(std::memory_order_acquire);
    const qint64 writing = m_write.load(std::memory_order_acquire) / m_segFrames;
    qint64 ahead = m_lastIndexOwn - writing;
    // Drained segments go back to the end of the chain while the reserve is
    // short, and are freed once it is full, so a long hold's memory goes again.
    while (m_oldest != head) {
        Segment* s = m_oldest;
        m_oldest = s->next.load(std::memory_order_relaxed);
        if (ahead < m_reserveSegments) {
            s->next.store(nullptr, std::memory_order_relaxed);
            m_last->next.store(s, std::memory_order_release);
            m_last = s;
            ++m_lastIndexOwn;
            ++ahead;
        } else {
            delete s;
            m_allocated.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    bool ok = true;
    while (ahead < m_reserveSegments) {
        Segment* s = nullptr;
        try {
            s = new Segment(m_segFrames);
        } catch (const std::bad_alloc&) {
            ok = false;
            break;
        }
        m_last->next.store(s, std::memory_order_release);
        m_last = s;
        ++m_lastIndexOwn;
        ++ahead;
        m_allocated.fetch_add(1, std::memory_order_relaxed);
    }
    m_lastIndex.store(m_lastIndexOwn, std::memory_order_release);
    return ok;
}
