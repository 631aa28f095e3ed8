#pragma once

#include <QtGlobal>

#include <atomic>
#include <vector>

// The stereo frames of one track's take on their way from its input thread
// to the document. One producer (the track's input thread) pushes; whoever
// holds the document lock drains, so consumers never run at the same time.
// Lock-free, allocation-free after construction.
class TakeRing
{
public:
    explicit TakeRing(qint64 capacityFrames);

    qint64 capacity() const { return m_capacity; }
    qint64 freeFrames() const;
    qint64 pendingFrames() const;
    // False, and nothing written, when the block does not fit.
    bool push(const float* stereo, qint64 frames);
    // The next readable run (contiguous, at most maxFrames); 0 when empty.
    qint64 peek(const float** data, qint64 maxFrames) const;
    void consume(qint64 frames);

private:
    qint64 m_capacity;
    std::vector<float> m_data;
    std::atomic<qint64> m_write{0}; // frames ever pushed
    std::atomic<qint64> m_read{0};  // frames ever consumed
};
