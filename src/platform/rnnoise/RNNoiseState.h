#pragma once

#include <memory>

// One RNNoise suppressor with its built-in model. Each state runs in its own
// instance of the translated module (its own heap), so states on different
// threads never share memory; a single state is used by one thread at a time.
class RNNoiseState
{
public:
    static constexpr int kFrameSize = 480;

    // Null when the module could not be instantiated.
    static std::unique_ptr<RNNoiseState> create();
    ~RNNoiseState();

    RNNoiseState(const RNNoiseState&) = delete;
    RNNoiseState& operator=(const RNNoiseState&) = delete;

    // Suppresses one frame of kFrameSize samples in the 16-bit range
    // (±32768); `out` may equal `in`. Returns the voice probability.
    float processFrame(float* out, const float* in);

    // Replaces the suppressor state by a fresh one inside the same module
    // instance, which needs no new memory from the host.
    void renew();

private:
    struct Impl;
    explicit RNNoiseState(Impl* impl);
    Impl* d;
};
