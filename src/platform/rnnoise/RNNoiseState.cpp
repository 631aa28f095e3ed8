/*
 * Gives the C handle of RNNoiseHost a C++ owner: create() yields an object only around a working
 * handle, and the destructor releases it.
 */
#include "RNNoiseState.h"

#include "RNNoiseHost.h"

#include <cstring>

static_assert(RNNoiseState::kFrameSize == RV_RNNOISE_FRAME);

struct RNNoiseState::Impl
{
    RvRnnoise* handle = nullptr;
};

RNNoiseState::RNNoiseState(Impl* impl) : d(impl) {}

RNNoiseState::~RNNoiseState()
{
    rv_rnnoise_delete(d->handle);
    delete d;
}

std::unique_ptr<RNNoiseState> RNNoiseState::create()
{
    RvRnnoise* h = rv_rnnoise_new();
    if (!h)
        return nullptr;
    auto* impl = new Impl;
    impl->handle = h;
    return std::unique_ptr<RNNoiseState>(new RNNoiseState(impl));
}

float RNNoiseState::processFrame(float* out, const float* in)
{
    // Stays 0 when the frame fails, because the host writes the probability only on success; `out`
    // then carries the input.
    float p = 0.0f;
    rv_rnnoise_frame(d->handle, out, in, &p);
    return p;
}

void RNNoiseState::renew()
{
    rv_rnnoise_renew(d->handle);
}
