#include "LinearResampler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTargetRate = 48000.0;

} // namespace

qint64 linearResampledFrames(qint64 inFrames, int rate)
{
    if (inFrames <= 0 || rate <= 0)
        return 0;
    return qint64(double(inFrames) * (kTargetRate / rate));
}

void resampleLinearTo48k(const float* in, qint64 inFrames, int channels, int rate, float* out, qint64 outFrames)
{
    if (inFrames <= 0 || rate <= 0)
        return;
    LinearResampler r(rate, channels);
    r.convertWhole(in, inFrames, out, outFrames);
}

LinearResampler::LinearResampler(int rate, int channels)
    : m_rate(std::max(rate, 1)), m_ratio(kTargetRate / m_rate), m_channels(std::max(channels, 1)),
      m_keep(qint64(std::ceil(1.0 / m_ratio)) + 2)
{
    m_tail.reserve(size_t(m_keep * m_channels));
}

qint64 LinearResampler::maxOutputFrames(qint64 frames) const
{
    return qint64(std::ceil(double(frames + m_keep) * m_ratio)) + 2;
}

qint64 LinearResampler::maxFinishFrames() const
{
    return qint64(std::ceil(double(m_keep) * m_ratio)) + 2;
}

void LinearResampler::keepTail(const float* in, qint64 frames)
{
    const qint64 ch = m_channels;
    const qint64 have = qint64(m_tail.size()) / ch;
    const qint64 fromTail = std::max<qint64>(0, std::min(have, m_keep - frames));
    std::vector<float> next;
    next.reserve(size_t(m_keep * ch));
    next.insert(next.end(), m_tail.end() - fromTail * ch, m_tail.end());
    const qint64 fromIn = std::min(frames, m_keep);
    next.insert(next.end(), in + (frames - fromIn) * ch, in + frames * ch);
    m_tail.swap(next);
    m_tailStart = m_inFrames + frames - fromTail - fromIn;
}

namespace {

// One output frame from two input frames; the channel count is a template
// argument where it is known, so the common layouts compile to straight code.
template <int Channels>
inline void blend(const float* a, const float* b, float frac, float* o, int channels)
{
    const int n = Channels > 0 ? Channels : channels;
    for (int c = 0; c < n; ++c)
        o[c] = a[c] * (1.0f - frac) + b[c] * frac;
}

constexpr qint64 kTarget = 48000;
constexpr double kInvTarget = 1.0 / 48000.0;

} // namespace

// Output frame i sits at input position i × rate / 48000, kept as an exact
// whole part and remainder that step along without a division per frame.
template <int Channels>
qint64 LinearResampler::run(const float* in, qint64 first, qint64 end, float* out)
{
    const int ch = m_channels;
    // Output frames whose two input frames are both known, and which the
    // final count includes whatever input follows.
    const qint64 limit = linearResampledFrames(end, m_rate);
    const qint64 step = m_rate;
    qint64 j = (m_next * step) / kTarget;
    qint64 rem = (m_next * step) % kTarget;
    qint64 written = 0;
    while (m_next < limit && j + 1 < end) {
        const float frac = float(double(rem) * kInvTarget);
        const float* a = j >= first ? in + (j - first) * ch : m_tail.data() + (j - m_tailStart) * ch;
        const float* b = j + 1 >= first ? in + (j + 1 - first) * ch : m_tail.data() + (j + 1 - m_tailStart) * ch;
        blend<Channels>(a, b, frac, out + written * ch, ch);
        ++m_next;
        ++written;
        rem += step;
        while (rem >= kTarget) {
            rem -= kTarget;
            ++j;
        }
    }
    return written;
}

qint64 LinearResampler::push(const float* in, qint64 frames, float* out)
{
    if (frames <= 0)
        return 0;
    const qint64 first = m_inFrames; // input index of in[0]
    const qint64 end = first + frames;
    const qint64 written = m_channels == 2 ? run<2>(in, first, end, out)
                           : m_channels == 1 ? run<1>(in, first, end, out)
                                             : run<0>(in, first, end, out);
    keepTail(in, frames);
    m_inFrames = end;
    return written;
}

qint64 LinearResampler::finish(float* out)
{
    const qint64 total = linearResampledFrames(m_inFrames, m_rate);
    const qint64 last = m_inFrames - 1;
    qint64 written = 0;
    while (m_next < total) {
        const qint64 num = m_next * qint64(m_rate);
        const qint64 j = std::min(num / kTarget, last);
        const float frac = float(double(num % kTarget) * kInvTarget);
        const float* a = m_tail.data() + (j - m_tailStart) * m_channels;
        const float* b = m_tail.data() + (std::min(j + 1, last) - m_tailStart) * m_channels;
        blend<0>(a, b, frac, out + written * m_channels, m_channels);
        ++m_next;
        ++written;
    }
    return written;
}

void LinearResampler::convertWhole(const float* in, qint64 inFrames, float* out, qint64 outFrames)
{
    // The whole input at once is one piece with nothing kept before it.
    m_inFrames = 0;
    m_next = 0;
    m_tail.clear();
    m_tailStart = 0;
    const qint64 n = push(in, inFrames, out);
    if (n < outFrames)
        finish(out + n * m_channels);
}
