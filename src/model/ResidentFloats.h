#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// Floats a real-time thread writes, in memory before it needs them: the
// pages are the block's alone (page-aligned, a whole number of pages, so
// locking or unlocking them never reaches a neighbour's), every one is
// written by the thread that makes the block, and they are locked in memory
// where the limit on locked memory allows, so neither swap nor reclaim can
// take one away; where it does not, they stay as long as nothing swaps (a
// machine without swap never takes an anonymous page back). A page the
// real-time thread touched first would wait for the kernel, and behind the
// memory map's lock for any thread of the process that maps or unmaps
// meanwhile; one swapped out would wait for the disk.
class ResidentFloats
{
public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ResidentFloats(size_t count)
    {
        const size_t page = pageBytes();
        m_bytes = ((std::max<size_t>(1, count) * sizeof(float) + page - 1) / page) * page;
        m_data = static_cast<float*>(std::aligned_alloc(page, m_bytes));
        if (!m_data)
            throw std::bad_alloc();
        std::memset(m_data, 0, m_bytes);
        m_locked = ::mlock(m_data, m_bytes) == 0;
    }
    ~ResidentFloats()
    {
        if (m_locked)
            ::munlock(m_data, m_bytes);
        std::free(m_data);
    }
    ResidentFloats(const ResidentFloats&) = delete;
    ResidentFloats& operator=(const ResidentFloats&) = delete;

    float* data() const { return m_data; }
    bool isLocked() const { return m_locked; }
    size_t bytes() const { return m_bytes; }

private:
    static size_t pageBytes()
    {
        static const size_t page = size_t(std::max<long>(4096, ::sysconf(_SC_PAGESIZE)));
        return page;
    }

    float* m_data = nullptr;
    size_t m_bytes = 0;
    bool m_locked = false;
};
