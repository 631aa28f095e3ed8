#include "HeapReserve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

HeapReserve::HeapReserve(std::size_t bytes, std::size_t block)
    : m_block(std::clamp<std::size_t>(block, 1, kMaxBlock)), m_target(bytes)
{
#if defined(__GLIBC__)
    // Freed at the heap's top, the reserve would otherwise go straight back
    // to the system. Set once for the process, above any reserve made.
    // Setting the trim threshold also freezes the threshold above which a
    // block is mapped on its own, which glibc would otherwise raise as such
    // blocks are freed: it is set to what that would reach for the blocks
    // here and for the renderer's vertex buffers, so they come from the heap,
    // are faulted in once, and are reused.
    static const bool raised = [] {
        return mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1 && mallopt(M_MMAP_THRESHOLD, 2 * kMaxBlock) == 1;
    }();
    if (!raised)
        m_target = 0;
#else
    m_target = 0; // an allocator we cannot tell to keep the pages
#endif
    m_blocks.reserve(m_target / m_block);
}

HeapReserve::~HeapReserve()
{
    release();
}

bool HeapReserve::grow(std::size_t bytes)
{
    for (std::size_t done = 0; done < bytes && m_touched < m_target; done += m_block) {
        void* block = std::malloc(m_block);
        if (!block) {
            m_target = m_touched;
            break;
        }
        // Not zeros: the kernel may give back the zero-filled parts of a huge
        // page it splits, and those pages would fault again when used.
        std::memset(block, 0x5a, m_block);
        m_blocks.push_back(block);
        m_touched += m_block;
    }
    return m_touched < m_target;
}

void HeapReserve::release()
{
    for (void* block : m_blocks)
        std::free(block);
    m_blocks.clear();
    m_target = m_touched = 0;
}
