#include "HeapReserve.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Well under the allocator's threshold for mapping a block on its own, so
// the blocks come from the heap and, freed, stay in it.
constexpr std::size_t kBlock = 32 * 1024;

} // namespace

HeapReserve::HeapReserve(std::size_t bytes) : m_target(bytes)
{
#if defined(__GLIBC__)
    // Freed at the heap's top, the reserve would otherwise go straight back
    // to the system. Set once for the process, above any reserve made.
    static const bool raised = [] { return mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1; }();
    if (!raised)
        m_target = 0;
#else
    m_target = 0; // an allocator we cannot tell to keep the pages
#endif
    m_blocks.reserve(m_target / kBlock);
}

HeapReserve::~HeapReserve()
{
    release();
}

bool HeapReserve::grow(std::size_t bytes)
{
    for (std::size_t done = 0; done < bytes && m_touched < m_target; done += kBlock) {
        void* block = std::malloc(kBlock);
        if (!block) {
            m_target = m_touched;
            break;
        }
        std::memset(block, 0, kBlock);
        m_blocks.push_back(block);
        m_touched += kBlock;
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
