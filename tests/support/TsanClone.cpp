// Linked into every test under ThreadSanitizer (rv_test in the top-level
// CMakeLists.txt); nothing here is built otherwise.
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory, on the parent thread's thread-local state,
// until it calls exec. The sanitizer of GCC 12 takes every clone() for a
// fork and runs its after-fork bookkeeping in that child, which, sharing the
// memory, does it to the parent: the parent is marked as forked from a
// multi-threaded process (its next new thread kills it, "starting new
// threads after multi-threaded fork"), its thread loses sight of its
// synchronisation, and the sanitizer's own locks are released twice.
//
// A clone that shares the memory is therefore handed to the C library
// directly, as glibc's own posix_spawn does: the sanitizer never sees the
// child, which only execs. Every other clone goes to the sanitizer as before.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

using CloneFn = int (*)(int (*)(void*), void*, int, void*, ...);

namespace {

CloneFn libcClone()
{
    static const CloneFn fn = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libc ? reinterpret_cast<CloneFn>(dlsym(libc, "clone")) : nullptr;
    }();
    return fn;
}

CloneFn sanitizerClone()
{
    static const CloneFn fn = reinterpret_cast<CloneFn>(dlsym(RTLD_NEXT, "clone"));
    return fn;
}

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    // The optional arguments are passed on as they came, whether the caller
    // gave them or not, as the C library's own clone reads them.
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    const CloneFn next = (flags & CLONE_VM) && libcClone() ? libcClone() : sanitizerClone();
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
