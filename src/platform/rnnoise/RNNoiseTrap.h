#pragma once

/* Forced into the translated module and its runtime: a trap inside the module
 * unwinds to the guarded call of the thread that made it (see RNNoiseHost.c)
 * instead of the runtime's single process-wide jump buffer. */
#ifdef __cplusplus
extern "C" {
#endif
void rv_rnnoise_trap(int code) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
