#pragma once

// Counts the allocations made through the global operator new, to show that
// a real-time path (an audio block, an effect chain's block) allocates
// nothing once it is warm. Counted are every allocation of the process
// (`allocationsInProcess`) and those of the threads inside a
// `CountAllocations` scope (`countedAllocations`), so that other threads'
// work does not show in the figure. The frees of the threads inside a scope
// are counted too (`countedFrees`): a real-time path that frees what another
// thread handed it waits on the allocator just the same.
//
// The header replaces operator new and delete, which a program may do only
// once: include it in one source file of the test or benchmark.

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {
inline std::atomic<long> all{0};
inline std::atomic<long> counted{0};
inline std::atomic<long> countedFrees{0};
inline thread_local int counting = 0;
} // namespace allocation_counter

inline long allocationsInProcess()
{
    return allocation_counter::all.load();
}

inline long countedAllocations()
{
    return allocation_counter::counted.load();
}

inline long countedFrees()
{
    return allocation_counter::countedFrees.load();
}

inline void resetCountedAllocations()
{
    allocation_counter::counted = 0;
    allocation_counter::countedFrees = 0;
}

// Counts this thread's allocations while it lives.
class CountAllocations
{
public:
    CountAllocations() { ++allocation_counter::counting; }
    ~CountAllocations() { --allocation_counter::counting; }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
};

void* operator new(std::size_t n)
{
    ++allocation_counter::all;
    if (allocation_counter::counting)
        ++allocation_counter::counted;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (allocation_counter::counting && p)
        ++allocation_counter::countedFrees;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    if (allocation_counter::counting && p)
        ++allocation_counter::countedFrees;
    std::free(p);
}
