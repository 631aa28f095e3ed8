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
        for (int f = 0; f < frames; ++f) {
            float& s = buffer[static_cast<long>(f) * channels + c];
            const int pos = m_pos[c];
            in[pos] = s;
            s = out[pos];
            out[pos] = 0.0f;
            m_pos[c] = (pos + 1) & (kFftSize - 1);
            if (--m_hop[c] == 0) {
                processFrame(c);
                m_hop[c] = kHop;
            }
        }
    }
}

void DeNoiserEffect::processFrame(int c)
{
    const int start = m_pos[c];
    const float* in = m_inRing[c].data();
    for (int i = 0; i < kFftSize; ++i) {
        m_re[i] = in[(start + i) & (kFftSize - 1)] * m_window[i];
        m_im[i] = 0.0f;
    }
    fft(m_re.data(), m_im.data(), kFftSize, false);

    const float b = std::max(fx::dbToLin(-fx::ld(m_reductionDb)), 1e-8f);
    const float smooth = fx::ld(m_smoothing);
    float* noise = m_noise[c].data();
    const bool ready = m_ready[c];
    for (int i = 0; i < kBins; ++i) {
        // The square of a bin past 1.8e19 is infinite, and a noise estimate
        // seeded with it (the first frame after a reset) stays infinite and
        // silences the channel for good. Written so that NaN, too, becomes the
        // ceiling.
        const float raw = std::sqrt(m_re[i] * m_re[i] + m_im[i] * m_im[i]);
        const float m = raw < kMagnitudeCeiling ? raw : kMagnitudeCeiling;
        noise[i] = ready ? smooth * noise[i] + (1.0f - smooth) * std::min(1.5f * noise[i], m) : m;
        const float t = noise[i] / b;
        float g = 1.0f;
        if (m > 1e-10f && m < t) {
            const float q = m / t;
            g = q * q;
        }
        m_re[i] *= g;
        m_im[i] *= g;
        if (i > 0 && i < kFftSize / 2) {
            m_re[kFftSize - i] *= g;
            m_im[kFftSize - i] *= g;
        }
        if (c == 0 && (i & 3) == 0) {
            fx::st(m_inSpec[i >> 2], m);
            fx::st(m_outSpec[i >> 2], m * g);
            fx::st(m_noiseSpec[i >> 2], noise[i]);
        }
    }
    m_ready[c] = true;

    fft(m_re.data(), m_im.data(), kFftSize, true);
    float* out = m_outRing[c].data();
    for (int i = 0; i < kFftSize; ++i)
        out[(start + i) & (kFftSize - 1)] += m_re[i] * m_window[i];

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
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int span = 2; span <= n; span <<= 1) {
        const double ang = (inverse ? 2.0 : -2.0) * std::numbers::pi / span;
        const double wr = std::cos(ang), wi = std::sin(ang);
        const int half = span >> 1;
        for (int s = 0; s < n; s += span) {
            double cr = 1.0, ci = 0.0;
            for (int k = 0; k < half; ++k) {
                const int a = s + k, bidx = a + half;
                const float tr = static_cast<float>(re[bidx] * cr - im[bidx] * ci);
                const float ti = static_cast<float>(re[bidx] * ci + im[bidx] * cr);
                re[bidx] = re[a] - tr;
                im[bidx] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
    if (inverse) {
        const float inv = 1.0f / n;
        for (int i = 0; i < n; ++i) {
            re[i] *= inv;
            im[i] *= inv;
        }
    }
}
