/*
 * Runs the RNNoise module, translated to C, in instances that each own their memory. Creating,
 * processing and renewing set a jump buffer for the current thread before entering the module, so
 * a trap lands back in that call and becomes a failure result. Samples cross by copying through a
 * buffer inside the module's memory, where addresses are 32-bit offsets. A trap while processing
 * or renewing marks the instance broken, and from then on it only passes audio through.
 */
#include "RNNoiseHost.h"

#include "rnnoise_module.h"

#include <pthread.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

/* The module's two imports reach their instance through this record. */
struct Z_a_instance_t
{
    Z_rnnoise_instance_t* module;
};

struct RvRnnoise
{
    Z_rnnoise_instance_t module;
    struct Z_a_instance_t host;
    u32 state;  /* suppressor state inside the module's memory */
    u32 buffer; /* 2 × 480 floats inside the module's memory: in, then out */
    int broken; /* set after a trap: the instance's memory is no longer trusted */
};

static pthread_once_t s_once = PTHREAD_ONCE_INIT;
/* The innermost guarded call on this thread, or null outside one. Each guarded function saves the
   previous value and restores it on every way out, since the buffer it points to dies with that
   function's frame. */
static _Thread_local jmp_buf* t_guard;

static void initModule(void)
{
    wasm_rt_init();
    Z_rnnoise_init_module();
}

void rv_rnnoise_trap(int code)
{
    /* setjmp returning zero means the first pass, so a trap has to arrive as a non-zero code. */
    if (t_guard)
        longjmp(*t_guard, code ? code : 1);
    abort();
}

/* emscripten_resize_heap: grows the memory to at least `requested` bytes. */
u32 Z_aZ_a(struct Z_a_instance_t* host, u32 requested)
{
    wasm_rt_memory_t* mem = &host->module->w2c_c;
    const u64 page = 65536;
    /* Rounds up to whole pages: 65537 bytes give 2, 65536 give 1. The 64-bit sum cannot wrap for
       requests near 4 GiB. */
    const u64 wanted = ((u64)requested + page - 1) / page;
    if (wanted <= mem->pages)
        return 1;
    if (wanted > mem->max_pages)
        return 0;
    return wasm_rt_grow_memory(mem, (u32)(wanted - mem->pages)) != (u32)-1;
}

/* emscripten_memcpy_big: a memmove inside the module's memory. */
void Z_aZ_b(struct Z_a_instance_t* host, u32 dst, u32 src, u32 n)
{
    wasm_rt_memory_t* mem = &host->module->w2c_c;
    /* Widened before adding: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the bounds
       check. */
    if ((u64)dst + n > mem->size || (u64)src + n > mem->size)
        rv_rnnoise_trap(WASM_RT_TRAP_OOB);
    memmove(mem->data + dst, mem->data + src, n);
}

RvRnnoise* rv_rnnoise_new(void)
{
    pthread_once(&s_once, initModule);
    RvRnnoise* volatile r = (RvRnnoise*)calloc(1, sizeof(RvRnnoise));
    if (!r)
        return NULL;
    /* Changed between setjmp and a possible longjmp, so without volatile its value would be
       indeterminate in the trap branch. */
    volatile int instantiated = 0;
    jmp_buf guard;
    jmp_buf* volatile outer = t_guard;
    if (setjmp(guard) != 0) {
        t_guard = outer;
        if (instantiated)
            Z_rnnoise_free(&r->module);
        free(r);
        return NULL;
    }
    t_guard = &guard;
    r->host.module = &r->module;
    Z_rnnoise_instantiate(&r->module, &r->host);
    instantiated = 1;
    Z_rnnoiseZ_d(&r->module); /* static constructors */
    r->state = Z_rnnoiseZ_f(&r->module, 0);
    r->buffer = Z_rnnoiseZ_g(&r->module, 2 * RV_RNNOISE_FRAME * sizeof(float));
    t_guard = outer;
    /* The module can also fail without trapping, by returning address 0 for the state or the
       buffer. */
    if (!r->state || !r->buffer) {
        Z_rnnoise_free(&r->module);
        free(r);
        return NULL;
    }
    return r;
}

int rv_rnnoise_frame(RvRnnoise* r, float* out, const float* in, float* voiceProbability)
{
    const size_t bytes = RV_RNNOISE_FRAME * sizeof(float);
    if (!r || r->broken) {
        if (out != in)
            memmove(out, in, bytes);
        return -1;
    }
    jmp_buf guard;
    jmp_buf* volatile outer = t_guard;
    if (setjmp(guard) != 0) {
        t_guard = outer;
        r->broken = 1;
        if (out != in)
            memmove(out, in, bytes);
        return -1;
    }
    t_guard = &guard;
    wasm_rt_memory_t* mem = &r->module.w2c_c;
    /* The input takes the first 1920 bytes of the buffer (480 floats of 4 bytes), the output the
       next 1920. */
    const u32 inAddr = r->buffer, outAddr = r->buffer + (u32)bytes;
    memcpy(mem->data + inAddr, in, bytes);
    const float p = Z_rnnoiseZ_j(&r->module, r->state, outAddr, inAddr);
    /* The call may have grown (and moved) the memory. */
    memcpy(out, mem->data + outAddr, bytes);
    t_guard = outer;
    if (voiceProbability)
        *voiceProbability = p;
    return 0;
}

int rv_rnnoise_renew(RvRnnoise* r)
{
    if (!r || r->broken)
        return -1;
    jmp_buf guard;
    jmp_buf* volatile outer = t_guard;
    if (setjmp(guard) != 0) {
        t_guard = outer;
        r->broken = 1;
        return -1;
    }
    t_guard = &guard;
    /* The old state goes first, so the module's heap can reuse its space for the new one. */
    Z_rnnoiseZ_h(&r->module, r->state);
    r->state = Z_rnnoiseZ_f(&r->module, 0);
    t_guard = outer;
    if (!r->state) {
        /* Without a state there is nothing to run, so later frames must take the pass-through
           branch. */
        r->broken = 1;
        return -1;
    }
    return 0;
}

void rv_rnnoise_delete(RvRnnoise* r)
{
    if (!r)
        return;
    /* Releases the module's whole memory, so the state and buffer inside it need no separate
       calls, even after a trap. */
    Z_rnnoise_free(&r->module);
    free(r);
}
