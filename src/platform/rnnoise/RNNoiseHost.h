#pragma once

/* C side of the RNNoise wrapper: one instance of the translated module per
 * suppressor, so no two suppressors share a heap. Every entry point runs the
 * module under a per-thread trap guard and reports a trap as failure. */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct RvRnnoise RvRnnoise;

#define RV_RNNOISE_FRAME 480

/* A new module instance with one suppressor state (built-in model); NULL on failure. */
RvRnnoise* rv_rnnoise_new(void);
/* Processes one frame of RV_RNNOISE_FRAME samples in the 16-bit range.
 * Returns 0 on success; on failure `out` receives `in` unchanged. */
int rv_rnnoise_frame(RvRnnoise* r, float* out, const float* in, float* voiceProbability);
/* Destroys the suppressor state and creates a fresh one in the same instance. */
int rv_rnnoise_renew(RvRnnoise* r);
void rv_rnnoise_delete(RvRnnoise* r);

#ifdef __cplusplus
}
#endif
