#include "RNNoiseEffect.h"

#include "RNNoiseState.h"

#include <cmath>

namespace {

constexpr int kFrame = RNNoiseState::kFrameSize;
constexpr int kModelRate = 48000;
// The model's input is clamped (fmax/fmin also turn NaN into a bound): scaled
// to 16-bit units, a sample from about 1e34 up becomes infinite, and one
// infinite value poisons the model's recurrent state for good. At 80 dB above
// full scale the bound leaves every real signal as it is.
constexpr float kModelInputCeiling = 1e4f;

// Keeps the capacity: the remaining samples move to the front.
void dropFront(std::vector<float>& v, size_t n)
{
    if (n >= v.size()) {
        v.clear();
        return;
    }
    std::copy(v.begin() + static_cast<long>(n), v.end(), v.begin());
    v.resize(v.size() - n);
}

void reserveAtLeast(std::vector<float>& v, size_t n)
{
    if (v.capacity() < n)
        v.reserve(n);
}

} // namespace

RNNoiseEffect::RNNoiseEffect(QObject* parent) : MasterEffect(parent) {}

RNNoiseEffect::~RNNoiseEffect() = default;

void RNNoiseEffect::setReduction(float v)
{
    if (!fx::clampParam(v, 0.0f, 1.0f))
        return;
    fx::st(m_reduction, v);
    emit changed();
}

void RNNoiseEffect::setIsProcessing(bool v)
{
    if (m_isProcessing == v)
        return;
    m_isProcessing = v;
    emit processingChanged();
}

int RNNoiseEffect::pendingOutput(int channel) const
{
    return channel >= 0 && channel < 2 ? static_cast<int>(m_out[channel].size()) : 0;
}

void RNNoiseEffect::makeStates(int n)
{
    for (int c = 0; c < 2; ++c) {
        m_states[c].reset();
        m_in[c].clear();
        m_out[c].clear();
    }
    m_stateChannels = std::clamp(n, 1, 2);
    for (int c = 0; c < m_stateChannels; ++c)
        m_states[c] = RNNoiseState::create();
}

void RNNoiseEffect::initStates(int channels)
{
    makeStates(channels);
}

void RNNoiseEffect::cleanupStates()
{
    for (int c = 0; c < 2; ++c) {
        m_states[c].reset();
        m_in[c].clear();
        m_out[c].clear();
    }
    m_stateChannels = 0;
}

void RNNoiseEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    if (frames < 1 || channels < 1 || sampleRate < 1)
        return;
    const int n = std::min(channels, 2);
    if (!m_states[0] || n != m_stateChannels || sampleRate != m_stateRate) {
        makeStates(n);
        m_stateRate = sampleRate;
    }
    // Without a suppressor (the module failed to start) the block passes dry.
    for (int c = 0; c < n; ++c)
        if (!m_states[c])
            return;

    const bool native = sampleRate == kModelRate;
    const double ratio = static_cast<double>(kModelRate) / sampleRate;
    const long resampled = std::lround(frames * ratio);
    const long need = native ? frames : resampled;
    // A block too short to yield one sample at 48 kHz passes dry.
    if (need < 1)
        return;

    float frame[kFrame];
    for (int c = 0; c < n; ++c) {
        std::vector<float>& in = m_in[c];
        std::vector<float>& out = m_out[c];
        // Sized on the first block of this length: the input never holds more
        // than a frame's rest plus one block, the output never more than two
        // blocks and two frames, so later blocks allocate nothing.
        reserveAtLeast(in, static_cast<size_t>(need) + kFrame);
        reserveAtLeast(out, 2 * static_cast<size_t>(need) + 2 * kFrame);
        if (native) {
            for (int k = 0; k < frames; ++k)
                in.push_back(buffer[static_cast<long>(k) * channels + c]);
        } else {
            for (long j = 0; j < resampled; ++j) {
                const double p = j / ratio;
                const long i = std::min(static_cast<long>(p), static_cast<long>(frames - 1));
                const float t = static_cast<float>(p - i);
                const long i1 = std::min(i + 1, static_cast<long>(frames - 1));
                in.push_back((1.0f - t) * buffer[i * channels + c] + t * buffer[i1 * channels + c]);
            }
        }
        const size_t whole = in.size() / kFrame;
        size_t used = 0;
        for (size_t w = 0; w < whole; ++w, used += kFrame) {
            for (int k = 0; k < kFrame; ++k)
                frame[k] = std::fmin(std::fmax(in[used + k], -kModelInputCeiling), kModelInputCeiling) * 32768.0f;
            m_states[c]->processFrame(frame, frame);
            for (int k = 0; k < kFrame; ++k)
                out.push_back(frame[k] * (1.0f / 32768.0f));
        }
        dropFront(in, used);
    }

    if (static_cast<long>(m_out[0].size()) < need)
        return;
    const float r = fx::ld(m_reduction);
    for (int c = 0; c < n; ++c) {
        std::vector<float>& y = m_out[c];
        if (static_cast<long>(y.size()) < need)
            continue;
        if (native) {
            for (int k = 0; k < frames; ++k) {
                float& x = buffer[static_cast<long>(k) * channels + c];
                x = (1.0f - r) * x + r * y[k];
            }
        } else {
            for (int k = 0; k < frames; ++k) {
                const double q = k * ratio;
                const long i = std::min(static_cast<long>(q), need - 1);
                const float t = static_cast<float>(q - i);
                const float wet = (1.0f - t) * y[i] + t * y[std::min(i + 1, need - 1)];
                float& x = buffer[static_cast<long>(k) * channels + c];
                x = (1.0f - r) * x + r * wet;
            }
        }
        dropFront(y, static_cast<size_t>(need));
    }
}

void RNNoiseEffect::reset()
{
    for (int c = 0; c < m_stateChannels && c < 2; ++c) {
        if (m_states[c])
            m_states[c]->renew();
        m_in[c].clear();
        m_out[c].clear();
    }
}
