#include "InputCycleLog.h"

void InputCycleLog::record(qint64 cycleNs, qint64 frames)
{
    const qint64 before = m_total.load(std::memory_order_relaxed);
    if (cycleNs != 0) {
        const qint64 n = m_count.load(std::memory_order_relaxed);
        Entry& e = m_entries[size_t(n % kEntries)];
        const quint64 seq = e.seq.load(std::memory_order_relaxed);
        e.seq.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        e.cycleNs.store(cycleNs, std::memory_order_relaxed);
        e.before.store(before, std::memory_order_relaxed);
        e.frames.store(frames, std::memory_order_relaxed);
        e.seq.store(seq + 2, std::memory_order_release);
        m_count.store(n + 1, std::memory_order_release);
    }
    m_total.store(before + frames, std::memory_order_release);
}

bool InputCycleLog::read(qint64 index, Block* out) const
{
    const Entry& e = m_entries[size_t(index % kEntries)];
    const quint64 s1 = e.seq.load(std::memory_order_acquire);
    if (s1 & 1)
        return false;
    Block b;
    b.cycleNs = e.cycleNs.load(std::memory_order_relaxed);
    b.before = e.before.load(std::memory_order_relaxed);
    b.frames = e.frames.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (e.seq.load(std::memory_order_relaxed) != s1)
        return false;
    *out = b;
    return true;
}

bool InputCycleLog::find(qint64 cycleNs, Block* out) const
{
    const qint64 n = m_count.load(std::memory_order_acquire);
    // Newest first; the times never go back, so the search ends at an older
    // one. An entry rewritten meanwhile reads as newer than what is looked
    // for, or not at all, and is passed over. A cycle that handed this device
    // more than one block (a server that ran it again while it rearranged
    // its graph) counts from the first: the devices that went meanwhile were
    // handed only that one.
    bool found = false;
    for (qint64 i = n - 1; i >= 0 && i >= n - kEntries; --i) {
        Block b;
        if (!read(i, &b))
            continue;
        if (b.cycleNs < cycleNs)
            break;
        if (b.cycleNs == cycleNs) {
            *out = b;
            found = true;
        }
    }
    return found;
}

bool InputCycleLog::newest(Block* out) const
{
    const qint64 n = m_count.load(std::memory_order_acquire);
    return n > 0 && read(n - 1, out);
}

bool InputCycleLog::framesBefore(qint64 cycleNs, qint64 spanNs, qint64* frames) const
{
    Block b;
    if (!newest(&b))
        return false;
    if (b.cycleNs >= cycleNs) {
        if (b.cycleNs != cycleNs && !find(cycleNs, &b))
            return false;
        *frames = b.before;
        return true;
    }
    // The cycle before's block, and nothing after it yet.
    if (b.cycleNs < cycleNs && cycleNs - b.cycleNs <= spanNs + spanNs / 2 && total() == b.through()) {
        *frames = b.through();
        return true;
    }
    return false;
}
