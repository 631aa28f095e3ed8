#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>

// What one input device handed on, cycle by cycle of its clock: for each
// block that came with its cycle's time, that time and the frames (at the
// engine's rate) the device had handed on before it. Devices that run on one
// clock hand on their blocks in the same cycles, which carry the same time;
// so when one of them is away and comes back, another one's log says how many
// frames its clock ran meanwhile, which is what the takes of that clock got.
//
// One writer, the device's input thread; any number of readers on other
// threads. Every entry has its own sequence number, so a reader never takes
// one half written, and nobody waits.
class InputCycleLog
{
public:
    // Enough for several seconds of the shortest blocks a server runs.
    static constexpr int kEntries = 1024;

    struct Block
    {
        qint64 cycleNs = 0; // the cycle's time on the steady clock
        qint64 before = 0;  // frames handed on before this block
        qint64 frames = 0;
        qint64 through() const { return before + frames; }
    };

    // Input thread: a block of frames handed on; cycleNs 0 when the device
    // could not tell its cycle (the block still counts).
    void record(qint64 cycleNs, qint64 frames);

    // Frames handed on so far.
    qint64 total() const { return m_total.load(std::memory_order_acquire); }

    // The first block of the cycle of that time, while the log still holds it.
    bool find(qint64 cycleNs, Block* out) const;
    // The newest block that came with its cycle's time.
    bool newest(Block* out) const;

    // Frames handed on before the block of the cycle at cycleNs, a cycle that
    // is under way: the device has handed that cycle's block on already, or
    // is about to, its last block being the cycle before's (no further back
    // than one and a half of its blocks' length, spanNs, and no block without
    // a cycle since). False when the log cannot tell.
    bool framesBefore(qint64 cycleNs, qint64 spanNs, qint64* frames) const;

private:
    struct Entry
    {
        std::atomic<quint64> seq{0}; // odd while being written
        std::atomic<qint64> cycleNs{0};
        std::atomic<qint64> before{0};
        std::atomic<qint64> frames{0};
    };
    bool read(qint64 index, Block* out) const;

    std::array<Entry, kEntries> m_entries;
    std::atomic<qint64> m_count{0}; // entries written
    std::atomic<qint64> m_total{0};
};
