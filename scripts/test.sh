#!/usr/bin/env bash
# Builds everything and runs every test, with the services the tests talk to
# (scripts/with-services.sh: a virtual X display, a private PipeWire session).
#   bash scripts/test.sh [ctest arguments]             build/, every test
#   bash scripts/test.sh --sanitize [ctest arguments]  build-asan/: AddressSanitizer
#       and UndefinedBehaviorSanitizer, every test
#   bash scripts/test.sh --tsan [ctest arguments]      build-tsan/: ThreadSanitizer,
#       the tests labelled "threaded"
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode=plain
case "${1:-}" in
  --sanitize) mode=address; shift ;;
  --tsan) mode=thread; shift ;;
esac

case "$mode" in
  plain)
    bash scripts/setup.sh
    # Extra arguments go to ctest (e.g. -R tst_filehelper to run one topic).
    bash scripts/with-services.sh ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
    ;;
  address)
    RV_BUILD_DIR=build-asan RV_SANITIZE=address bash scripts/setup.sh
    # alloc_dealloc_mismatch=0: Qt 6.4's JSON parser (QJsonDocument::fromJson)
    # allocates a buffer with operator new (the nothrow form) and frees it
    # with free(), inside Qt itself; the check would stop every test that
    # reads JSON there, before any code of ours runs.
    # allocator_may_return_null=1: as glibc does, an allocation too large to
    # make fails (bad_alloc, or null from malloc) instead of ending the
    # process, since the code under test checks for exactly that.
    # detect_leaks=0: Qt, fontconfig and Mesa keep process-long allocations
    # they never free; what the tests could tell of our own leaks drowns in them.
    export ASAN_OPTIONS="alloc_dealloc_mismatch=0:allocator_may_return_null=1:detect_leaks=0"
    # A finding fails the test that made it, with the stack that led there.
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    bash scripts/with-services.sh ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
    ;;
  thread)
    RV_BUILD_DIR=build-tsan RV_SANITIZE=thread bash scripts/setup.sh --no-build
    # Only the threaded tests and what they need are built.
    mapfile -t targets < <(ctest --test-dir build-tsan -L threaded -N | sed -n 's/^ *Test *#[0-9]*: *//p')
    [ ${#targets[@]} -gt 0 ] || { echo "[test] no test is labelled threaded" >&2; exit 1; }
    cmake --build build-tsan --target "${targets[@]}"
    # Every report fails the test that made it (ThreadSanitizer's exit
    # status); the suppressions name only Qt's and PipeWire's own internals,
    # each with its reason in the file.
    # ignore_noninstrumented_modules=1: the memory that Qt's own library
    # touches through the C library (malloc, realloc, free, memmove, the
    # pthread objects of its wait conditions) is left unchecked, as the rest
    # of what that uninstrumented library does already is. Qt orders those
    # accesses with its own locks, which the sanitizer cannot see, so between
    # the threads of Qt's pool, and where Qt frees what another thread
    # released, they came out as races made of Qt's frames alone, with no
    # function a suppression could name. The locks and waits it makes through
    # the C library still count, and so does every access made by our code.
    # history_size=7: the older side of a race is shown with its stack, which
    # the suppressions that name the caller's side (a queued functor's copy)
    # need; with less history it was now and then "failed to restore".
    export TSAN_OPTIONS="suppressions=$(pwd)/scripts/tsan.supp:second_deadlock_stack=1:history_size=7:ignore_noninstrumented_modules=1"
    bash scripts/with-services.sh ctest --test-dir build-tsan -L threaded --output-on-failure -j "$(nproc)" "$@"
    ;;
esac
