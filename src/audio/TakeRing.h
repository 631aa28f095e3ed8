#pragma once

#include "ResidentFloats.h"

#include <QtGlobal>

#include <atomic>

// The stereo frames of one track's take on their way from its input thread
// to the document. One producer (the track's input thread) pushes; one
// consumer at a time (the engine's keeper, or the GUI thread in its place)
// drains.
//
// The frames live in a chain of fixed segments. The producer only ever
// writes into segments that already hang in the chain ahead of it; a keeper
// thread (replenish) links fresh or recycled segments at the end and takes
// the drained ones back, so however long the document stays locked the
// producer neither waits nor allocates nor overwrites frames not yet drained.
// The producer refuses a block only when the keeper fell behind by more than
// the reserve.
class TakeRing
{
public:
    static constexpr qint64 kSegmentFrames = 4096;

    // reserveFrames: frames kept allocated ahead of the producer.
    explicit TakeRing(qint64 reserveFrames, qint64 segmentFrames = kSegmentFrames);
    ~TakeRing();
    TakeRing(const TakeRing&) = delete;
    TakeRing& operator=(const TakeRing&) = delete;

    qint64 segmentFrames() const { return m_segFrames; }
    qint64 pendingFrames() const;
    // Frames the producer may push before the keeper must add segments.
    qint64 freeFrames() const;
    // Producer. False, and nothing written, when the block does not fit.
    bool push(const float* stereo, qint64 frames);
    // Consumer. The next readable run (contiguous, at most maxFrames); 0
    // when empty. The run stays valid until consume().
    qint64 peek(const float** data, qint64 maxFrames);
    void consume(qint64 frames);
    // Keeper: one thread at a time, never the input thread. Recycles the
    // drained segments and tops the reserve up; false when an allocation
    // failed (the reserve is then short until a later call succeeds).
    bool replenish();
    // Segments allocated now, drained ones included (for tests).
    qint64 segmentCount() const { return m_allocated.load(std::memory_order_relaxed); }

private:
    struct Segment
    {
        // Resident before the producer reaches it: the allocating thread (the
        // GUI thread for the reserve, the keeper for the rest) faults its
        // pages in and locks them where it may.
        explicit Segment(qint64 frames) : data(size_t(frames) * 2) {}
        ResidentFloats data;
        std::atomic<Segment*> next{nullptr};
    };

    const qint64 m_segFrames;
    const qint64 m_reserveSegments;

    // Producer side.
    Segment* m_tail;
    qint64 m_tailFill = 0;
    std::atomic<qint64> m_tailIndex{0}; // position of m_tail in the chain
    std::atomic<qint64> m_write{0};     // frames ever pushed

    // Consumer side.
    Segment* m_head;
    qint64 m_headFill = 0;
    std::atomic<Segment*> m_headShared; // segments before it are drained
    std::atomic<qint64> m_read{0};      // frames ever consumed

    // Keeper side.
    Segment* m_oldest;
    Segment* m_last;
    qint64 m_lastIndexOwn = 0;
    std::atomic<qint64> m_lastIndex{0}; // position of the last linked segment
    std::atomic<qint64> m_allocated{0};
};
