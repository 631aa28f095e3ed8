/*
 * Runs the first two channels through up to four second-order sections in series: high-pass, low
 * shelf, peak and high shelf. Setters store a clamped value and raise a flag; the next block with
 * a valid rate takes it and designs new coefficients, keeping the filter memories. The response
 * curve comes from the same design routine, so it follows the settings without touching the audio
 * state.
 */
#include "EqualizerEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

EqualizerEffect::EqualizerEffect(QObject* parent) : MasterEffect(parent) {}

// A refused value leaves the field, the flag and the signal alone. The signal comes last, so a
// listener that asks for responseDb() at once gets the new curve.
void EqualizerEffect::set(fx::AFloat& field, float v, float lo, float hi)
{
    if (!fx::clampParam(v, lo, hi))
        return;
    fx::st(field, v);
    fx::markStale(m_stale);
    emit changed();
}

void EqualizerEffect::setHpfFreq(float v) { set(m_hpfFreq, v, 0.0f, 1000.0f); }
void EqualizerEffect::setLowFreq(float v) { set(m_lowFreq, v, 20.0f, 1000.0f); }
void EqualizerEffect::setLowGainDb(float v) { set(m_lowGainDb, v, -12.0f, 12.0f); }
void EqualizerEffect::setMidFreq(float v) { set(m_midFreq, v, 100.0f, 10000.0f); }
void EqualizerEffect::setMidGainDb(float v) { set(m_midGainDb, v, -12.0f, 12.0f); }
void EqualizerEffect::setMidQ(float v) { set(m_midQ, v, 0.1f, 10.0f); }
void EqualizerEffect::setHighFreq(float v) { set(m_highFreq, v, 1000.0f, 20000.0f); }
void EqualizerEffect::setHighGainDb(float v) { set(m_highGainDb, v, -12.0f, 12.0f); }

// Reads only the atomic settings and writes no member, so process() and responseDb() can both call
// it. A setter that runs midway raises the flag again, and the following block redesigns.
EqualizerEffect::Sections EqualizerEffect::designSections(int sr) const
{
    Sections out;
    const double pi = std::numbers::pi;
    const double hpf = fx::ld(m_hpfFreq);
    // Settings below 20 Hz switch the high-pass off. Its coefficients are then not designed, so
    // callers must test hpfOn before using hp.
    out.hpfOn = hpf >= 20.0;
    if (out.hpfOn) {
        const double w0 = 2 * pi * fx::designFreq(hpf, sr) / sr;
        const double c = std::cos(w0), alpha = std::sin(w0) / 1.4142;
        out.hp.set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    {
        // Shelf slope 0.7071: (1/S − 1) folded into the constant below.
        const double A = std::pow(10.0, fx::ld(m_lowGainDb) / 40.0);
        const double w0 = 2 * pi * fx::designFreq(fx::ld(m_lowFreq), sr) / sr;
        const double c = std::cos(w0), s = std::sin(w0);
        // A is the square root of the shelf's linear gain, hence the division by 40: +12 dB gives
        // A of about 2 and a gain of A², about 4, at 0 Hz. At 0 dB numerator and denominator
        // coincide and the section passes its input unchanged.
        const double k = 2 * std::sqrt(A) * (s / 2) * std::sqrt((A + 1 / A) * 0.41422712487625524 + 2);
        out.low.set(A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c),
                  A * ((A + 1) - (A - 1) * c - k), (A + 1) + (A - 1) * c + k,
                  -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k);
    }
    {
        const double A = std::pow(10.0, fx::ld(m_midGainDb) / 40.0);
        const double w0 = 2 * pi * fx::designFreq(fx::ld(m_midFreq), sr) / sr;
        const double c = std::cos(w0), alpha = std::sin(w0) / (2 * fx::ld(m_midQ));
        // The gain at the centre is A². Changing the sign of the dB value turns A into 1/A and
        // swaps numerator and denominator, so a cut exactly mirrors the boost.
        out.peak.set(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
    }
    {
        const double A = std::pow(10.0, fx::ld(m_highGainDb) / 40.0);
        // At low rates the limit takes hold: 20000 Hz at a 32 kHz rate is designed at 15680 Hz.
        const double w0 = 2 * pi * fx::designFreq(fx::ld(m_highFreq), sr) / sr;
        const double c = std::cos(w0), s = std::sin(w0);
        const double k = 2 * std::sqrt(A) * (s / 2) * std::sqrt((A + 1 / A) * 0.41422712487625524 + 2);
        // The low shelf with the sign of the cosine terms turned round, which moves the gain of A²
        // from 0 Hz to the Nyquist frequency.
        out.high.set(A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c),
                   A * ((A + 1) + (A - 1) * c - k), (A + 1) - (A - 1) * c + k,
                   2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - k);
    }
    return out;
}

namespace {

// |H(e^jw)| of one section from its normalised coefficients.
double sectionMagnitude(const Biquad& q, double w)
{
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    // A delay of one sample is cos w - j·sin w, hence the negated imaginary sums.
    const double nr = q.b0 + q.b1 * c1 + q.b2 * c2, ni = -(q.b1 * s1 + q.b2 * s2);
    const double dr = 1.0 + q.a1 * c1 + q.a2 * c2, di = -(q.a1 * s1 + q.a2 * s2);
    const double den = std::sqrt(dr * dr + di * di);
    return den > 0 ? std::sqrt(nr * nr + ni * ni) / den : 1.0;
}

} // namespace

QVariantList EqualizerEffect::responseDb(const QVariantList& frequenciesHz, int sampleRate) const
{
    QVariantList out;
    if (sampleRate < 1)
        return out;
    const Sections s = designSections(sampleRate);
    out.reserve(frequenciesHz.size());
    for (const QVariant& v : frequenciesHz) {
        bool ok = false;
        const double f = v.toDouble(&ok);
        // An unusable entry still yields a value, 0 dB, so that results keep the positions of
        // their frequencies.
        if (!ok || !(f > 0) || !std::isfinite(f)) {
            out.append(0.0);
            continue;
        }
        // Anything above the Nyquist frequency is read there: 30000 Hz at 48 kHz counts as 24000
        // Hz, where w is π.
        const double w = 2 * std::numbers::pi * std::min(f, 0.5 * sampleRate) / sampleRate;
        double m = sectionMagnitude(s.low, w) * sectionMagnitude(s.peak, w) * sectionMagnitude(s.high, w);
        if (s.hpfOn)
            m *= sectionMagnitude(s.hp, w);
        // The floor keeps a zero magnitude out of the logarithm; the lowest result is -240 dB.
        out.append(20.0 * std::log10(std::max(m, 1e-12)));
    }
    return out;
}

void EqualizerEffect::process(float* buffer, int frames, int channels, int sampleRate)
{
    // The flag is taken only by a block that can use it, and exchanged so
    // that a setter racing with this block is never lost.
    if (sampleRate > 0 && (fx::takeStale(m_stale) || sampleRate != m_rate)) {
        const Sections d = designSections(sampleRate);
        // Coefficients change, memories stay: a knob turn must not click.
        m_hpfOn = d.hpfOn;
        // Copies the five coefficients one by one, since assigning the whole section would
        // overwrite its memories too.
        auto take = [](Biquad& dst, const Biquad& src) {
            dst.b0 = src.b0; dst.b1 = src.b1; dst.b2 = src.b2; dst.a1 = src.a1; dst.a2 = src.a2;
        };
        take(m_hp, d.hp);
        take(m_low, d.low);
        take(m_peak, d.peak);
        take(m_high, d.high);
        m_rate = sampleRate;
    }
    // Tested after the redesign, because an empty block may already have taken the flag and its
    // new settings must not be lost.
    if (frames <= 0 || channels <= 0)
        return;
    Biquad hp = m_hp, lo = m_low, pk = m_peak, hi = m_high;
    const bool hpOn = m_hpfOn;
    if (channels == 1) {
        for (int f = 0; f < frames; ++f) {
            float x = buffer[f];
            // While the high-pass is off its memory stands still, and it resumes from there when
            // switched on.
            if (hpOn)
                x = hp.tick(x, 0);
            buffer[f] = hi.tick(pk.tick(lo.tick(x, 0), 0), 0);
        }
    } else {
#if defined(__SSE2__)
        StereoBiquad vhp(hp), vlo(lo), vpk(pk), vhi(hi);
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            __m128 x = StereoBiquad::load(p);
            if (hpOn)
                x = vhp.tick(x);
            StereoBiquad::store(p, vhi.tick(vpk.tick(vlo.tick(x))));
        }
        // The vector sections work on state of their own; it has to return to the scalar copies
        // before the overflow check and the write-back below.
        vhp.storeTo(hp);
        vlo.storeTo(lo);
        vpk.storeTo(pk);
        vhi.storeTo(hi);
#else
        // Left and right written side by side so their chains overlap.
        for (int f = 0; f < frames; ++f) {
            float* p = buffer + static_cast<long>(f) * channels;
            float l = p[0], r = p[1];
            if (hpOn) {
                l = hp.tick(l, 0);
                r = hp.tick(r, 1);
            }
            l = lo.tick(l, 0);
            r = lo.tick(r, 1);
            l = pk.tick(l, 0);
            r = pk.tick(r, 1);
            p[0] = hi.tick(l, 0);
            p[1] = hi.tick(r, 1);
        }
#endif
    }
    // Each section is checked once per block, before it is stored, so that an overflow does not
    // carry into the next block.
    hp.clearIfOverflowed();
    lo.clearIfOverflowed();
    pk.clearIfOverflowed();
    hi.clearIfOverflowed();
    m_hp = hp;
    m_low = lo;
    m_peak = pk;
    m_high = hi;
}

// Leaves the settings, the flag and the designed rate as they are, so a reset alone causes no
// redesign.
void EqualizerEffect::reset()
{
    m_hp.clear();
    m_low.clear();
    m_peak.clear();
    m_high.clear();
}
