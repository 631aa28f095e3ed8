/*
 * Summarises interleaved float audio as clamped peaks for fixed runs of frames plus a stack of
 * min/max mipmap levels. The constructor sizes zeroed lists, add() fills them piece by piece and
 * zeroes non-finite samples in the caller's buffer, and finish() stacks the coarser levels from
 * the base one. Every add() must therefore come before finish().
 */
#include "SourceOverview.h"

#include "AudioMipmap.h"
#include "NonFinite.h"
#include "WideVectors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using fx::kNonFiniteBits;
using fx::maxMagnitudeBits;

float peakOf(std::int32_t bits)
{
    // A louder sample is clamped: 1.5 gives 1, 0.25 stays 0.25.
    float p;
    std::memcpy(&p, &bits, sizeof p);
    return std::min(1.0f, p);
}

} // namespace

SourceOverview::SourceOverview(qint64 floats, int channels)
    : m_floats(std::max<qint64>(floats, 0))
    , m_frames(channels > 0 ? m_floats / channels : 0)
    , m_channels(channels > 0 ? channels : 0)
{
    // Without channels both lists stay empty, so add() and finish() must return before indexing
    // them.
    if (m_channels == 0)
        return;
    // Rounded up, so a shorter last run still gets its own peak.
    m_peaks = QList<float>((m_frames + kPieceAlign - 1) / kPieceAlign, 0.0f);
    GpuMipmapCompute::MipmapLevel base;
    base.samplesPerPeak = AudioMipmap::kBaseSamplesPerPeak;
    base.peaks.resize(((m_frames + base.samplesPerPeak - 1) / base.samplesPerPeak) * m_channels);
    m_levels.append(std::move(base));
}

// The magnitude scan inlined here runs at the wider vectors with it.
RV_WIDE_VECTORS
qint64 SourceOverview::add(float* data, qint64 fromFrame, qint64 toFrame)
{
    toFrame = std::min(toFrame, m_frames);
    // A piece must start on a run boundary, since each peak is overwritten, not merged with an
    // earlier one.
    if (m_channels == 0 || !data || fromFrame < 0 || fromFrame >= toFrame || fromFrame % kPieceAlign != 0)
        return 0;
    qint64 cleaned = 0;
    float* peaks = m_peaks.data();
    for (qint64 f = fromFrame; f < toFrame; f += kPieceAlign) {
        float* at = data + (f - fromFrame) * m_channels;
        const qint64 n = (std::min(toFrame, f + kPieceAlign) - f) * m_channels;
        std::int32_t m = maxMagnitudeBits(at, n);
        // As integers, the magnitude bits of infinities and NaNs sort above those of every finite
        // float; after zeroing, the run needs a second scan for its true peak.
        if (m >= kNonFiniteBits) {
            cleaned += fx::zeroNonFinite(at, n);
            m = maxMagnitudeBits(at, n);
        }
        peaks[f / kPieceAlign] = peakOf(m);
    }
    const qint64 spp = AudioMipmap::kBaseSamplesPerPeak;
    // Runs after the loop so that it reads the cleaned samples.
    AudioMipmap::basePeaks(data, m_channels, toFrame - fromFrame, m_levels[0].peaks.data() + (fromFrame / spp) * m_channels);
    return cleaned;
}

void SourceOverview::finish()
{
    // More than one level means the stacking is already done.
    if (m_channels == 0 || m_levels.size() != 1)
        return;
    m_levels = AudioMipmap::stackLevels(std::move(m_levels[0]), m_channels, m_frames);
}

SourceOverview SourceOverview::silence(qint64 floats, int channels)
{
    // Zero peaks are what silence gives: each entry reads {0, 0} and each
    // peak 0, which is how the lists start.
    SourceOverview o(floats, channels);
    o.finish();
    return o;
}

SourceOverview SourceOverview::of(float* data, qint64 floats, int channels, qint64* cleaned)
{
    SourceOverview o(floats, channels);
    const qint64 n = o.add(data, 0, o.frames());
    // The floats of a trailing partial frame are played by nobody but kept.
    const qint64 tail = data && o.isValid() ? fx::zeroNonFinite(data + o.frames() * channels, floats - o.frames() * channels) : 0;
    if (cleaned)
        *cleaned = n + tail;
    o.finish();
    return o;
}
