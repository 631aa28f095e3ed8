#pragma once

// The order Qt's thread pool gives a task, told to ThreadSanitizer.
//
// QtConcurrent hands a task to a pool thread, and reports it done to whoever
// waits, through locks inside Qt's library; the library is not instrumented,
// so under the sanitizer what the caller wrote before starting the task, and
// what the task wrote before the caller's wait ended, looked unordered with
// the other side. The pair marks those two hand-offs where Qt makes them: the
// side that hands over calls handOver(token) before, the side that takes
// over calls takeOver(token) after, with the same token (the address of what
// changes hands). Outside a ThreadSanitizer build both do nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace poolhandoff {

inline void handOver([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

} // namespace poolhandoff
