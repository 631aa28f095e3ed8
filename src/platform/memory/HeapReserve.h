#pragma once

#include <cstddef>
#include <vector>

// Heap pages faulted in ahead of a burst of small allocations. Touching a
// fresh page costs a fault, and on some machines (virtual ones that back
// guest memory lazily) several microseconds each: the thousands of objects
// an open makes on the interface thread would otherwise pay for each page
// between two frames. The reserve is grown a step at a time while that
// thread only waits, then released into the allocator, which keeps the pages
// (its trimming threshold is raised above the reserve) and hands them out
// again without faults. It lives in the heap of the thread that grows it,
// which is the thread its pages are for.
class HeapReserve
{
public:
    // The largest block: under the size above which the allocator maps a
    // block on its own, which would go back to the system once freed.
    static constexpr std::size_t kMaxBlock = 512 * 1024;

    explicit HeapReserve(std::size_t bytes, std::size_t block = 32 * 1024);
    ~HeapReserve();
    HeapReserve(const HeapReserve&) = delete;
    HeapReserve& operator=(const HeapReserve&) = delete;

    // Touches up to `bytes` more of the reserve; false once it is whole.
    bool grow(std::size_t bytes);
    // Hands the touched blocks back to the allocator.
    void release();
    std::size_t touched() const { return m_touched; }

private:
    std::vector<void*> m_blocks;
    std::size_t m_block;
    std::size_t m_target;
    std::size_t m_touched = 0;
};
