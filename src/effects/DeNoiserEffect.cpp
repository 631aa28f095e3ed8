#include "DeNoiserEffect.h"

#include <numbers>

namespace {

// Ceiling of a bin magnitude: a full-scale signal gives at most about 1300
// through the window, so this lies some 58 dB above anything real, and a
// noise estimate seeded with it falls back to real levels within seconds.
constexpr float kMagnitudeCeiling = 1e6f;

} // namespace

DeNoiserEffect::DeNoiserEffect(QObject* parent) : MasterEffect(parent)
{
    reset();
}

void DeNoiserEffect::setReductionDb(float v)
{
    if (!fx::clampParam(v, 0.0f, 40.0f))
        return;
    fx::st(m_reductionDb, v);
    emit changed();
}

void DeNoiserEffect::setSmoothing(float v)
{
    if (!fx::clampParam(v, 0.0f, 1.0f))
        return;
    fx::st(m_smoothing, v);
    emit changed();
}

void DeNoiserEffect::resetNoiseProfile()
{
    // The audio thread owns the per-channel flags; it clears them at its next frame.
    fx::st(m_profileReset, true);
    emit changed();
}

QVariantList DeNoiserEffect::listOf(const std::array<fx::AFloat, kDisplayBins>& a) const
{
    QVariantList out;
    if (!fx::ld(m_displayValid))
        return out;
    out.reserve(kDisplayBins);
    for (const fx::AFloat& v : a)
        out << QVariant(fx::ld(v));
    return out;
}

void DeNoiserEffect::reset()
{
    // Square-root periodic Hann for analysis and synthesis: their product is
    // the periodic Hann, whose copies at a hop of half the frame sum to one,
    // so bins that pass unchanged come out at the input level.
    for (int i = 0; i < kFftSize; ++i) {
        const double h = (1.0 - std::cos(2.0 * std::numbers::pi * i / kFftSize)) * 0.5;
        m_window[i] = static_cast<float>(std::sqrt(h));
    }
    for (int c = 0; c < 2; ++c) {
        m_inRing[c].fill(0.0f);
        m_outRing[c].fill(0.0f);
        m_pos[c] = 0;
        m_hop[c] = kHop;
        m_noise[c].fill(0.0f);
        m_ready[c] = false;
    }
    m_framesRun = 0;
}

void DeNoiserEffect::process(float* buffer, int frames, int channels, int)
{
    if (channels <= 0 || frames <= 0)
        return;
    if (m_profileReset.exchange(false, std::memory_order_relaxed))
        m_ready[0] = m_ready[1] = false;
    const int n = std::min(channels, 2);
    for (int c = 0; c < n; ++c) {
        float* in = m_inRing[c].data();
        float* out = m_outRing[c].data();
        // Runs up to the next frame: the hop counter reaches 0 exactly when
        // the write position reaches 1024 or wraps to 0, so no run wraps.
        for (int f = 0; f < frames;) {
            const int run = std::min(frames - f, m_hop[c]);
            const int pos = m_pos[c];
            float* s = buffer + static_cast<long>(f) * channels + c;
            for (int i = 0; i < run; ++i, s += channels) {
                in[pos + i] = *s;
                *s = out[pos + i];
                out[pos + i] = 0.0f;
            }
            f += run;
            m_pos[c] = (pos + run) & (kFftSize - 1);
            m_hop[c] -= run;
            if (m_hop[c] == 0) {
                processFrame(c);
                m_hop[c] = kHop;
            }
        }
    }
}

void DeNoiserEffect::processFrame(int c)
{
    // The ring holds the last 2048 samples oldest first from the write
    // position; it is read and written in its two straight runs so that the
    // loops stay free of index wrapping.
    const int start = m_pos[c];
    const int run = kFftSize - start;
    const float* in = m_inRing[c].data();
    const float* w = m_window.data();
    float* frame = m_frame.data();
    for (int i = 0; i < run; ++i)
        frame[i] = in[start + i] * w[i];
    for (int i = run; i < kFftSize; ++i)
        frame[i] = in[i - run] * w[i];
    m_fft.forward(frame, m_spec.data());

    const float b = std::max(fx::dbToLin(-fx::ld(m_reductionDb)), 1e-8f);
    const float smooth = fx::ld(m_smoothing);
    float* noise = m_noise[c].data();
    float* mag = m_mag.data();
    float* gain = m_gain.data();
    Fft::Complex* spec = m_spec.data();
    for (int i = 0; i < kBins; ++i) {
        // The square of a bin past 1.8e19 is infinite, and a noise estimate
        // seeded with it (the first frame after a reset) stays infinite and
        // silences the channel for good. Written so that NaN, too, becomes the
        // ceiling.
        const float re = spec[i].real(), im = spec[i].imag();
        const float raw = std::sqrt(re * re + im * im);
        mag[i] = raw < kMagnitudeCeiling ? raw : kMagnitudeCeiling;
    }
    if (m_ready[c]) {
        for (int i = 0; i < kBins; ++i)
            noise[i] = smooth * noise[i] + (1.0f - smooth) * std::min(1.5f * noise[i], mag[i]);
    } else {
        std::copy(mag, mag + kBins, noise);
    }
    for (int i = 0; i < kBins; ++i) {
        const float m = mag[i];
        const float t = noise[i] / b;
        const float q = m / std::max(t, 1e-30f);
        gain[i] = m > 1e-10f && m < t ? q * q : 1.0f;
    }
    // The real transform keeps only bins 0 .. 1024; the mirror bins of the
    // full spectrum follow from them, so they take the same gain implicitly.
    for (int i = 0; i < kBins; ++i)
        spec[i] *= gain[i];
    m_ready[c] = true;

    if (c == 0) {
        for (int i = 0; i < kBins; i += 4) {
            fx::st(m_inSpec[i >> 2], mag[i]);
            fx::st(m_outSpec[i >> 2], mag[i] * gain[i]);
            fx::st(m_noiseSpec[i >> 2], noise[i]);
        }
    }

    m_fft.inverse(m_spec.data(), frame);
    float* out = m_outRing[c].data();
    for (int i = 0; i < run; ++i)
        out[start + i] += frame[i] * w[i];
    for (int i = run; i < kFftSize; ++i)
        out[i - run] += frame[i] * w[i];

    if (c == 0) {
        ++m_framesRun;
        fx::st(m_displayValid, true);
        emit spectralDataChanged();
    }
}

void DeNoiserEffect::fft(float* re, float* im, int n, bool inverse)
{
    if (n < 2)
        return;
    Fft plan(n);
    plan.transform(re, im, inverse);
}
