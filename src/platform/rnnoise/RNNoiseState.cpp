#include "RNNoiseState.h"

#include <cstring>

struct RNNoiseState::Impl
{
};

RNNoiseState::RNNoiseState(Impl* impl) : d(impl) {}

RNNoiseState::~RNNoiseState()
{
    delete d;
}

std::unique_ptr<RNNoiseState> RNNoiseState::create()
{
    return std::unique_ptr<RNNoiseState>(new RNNoiseState(new Impl));
}

float RNNoiseState::processFrame(float* out, const float* in)
{
    if (out != in)
        std::memmove(out, in, sizeof(float) * kFrameSize);
    return 0.0f;
}

void RNNoiseState::renew() {}
