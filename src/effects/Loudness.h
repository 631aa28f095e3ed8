#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// Gated integrated loudness after ITU-R BS.1770: K-weighting, 400 ms blocks
// every 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU below
// the mean of the blocks that passed the first.
namespace loudness {

// Result for material too short to measure, silence, or nothing left after
// the gates.
constexpr double kNoLoudness = -100.0;

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The two K-weighting stages for a sample rate: a high shelf near 1.7 kHz,
// then a high-pass near 38 Hz.
struct KWeighting
{
    Biquad shelf;
    Biquad highPass;
};
KWeighting kWeighting(double sampleRate);

// Block length and hop in frames for a rate: trunc(0.4 fs) and trunc(0.1 fs).
qint64 blockFrames(int sampleRate);
qint64 hopFrames(int sampleRate);

// Loudness of a mean block energy: -0.691 + 10 log10(e), kNoLoudness when e
// is not positive.
double energyToLufs(double meanEnergy);

// Integrated loudness of `frames` interleaved frames of `channels` samples.
// The first two channels count, each with weight 1; the others are ignored.
// Material shorter than half a second (rate / 2 frames), silence, a bad
// channel count or rate give kNoLoudness. `progress`, when set, hears the
// share of the filtering done, rising to 1, every few seconds of material.
double integratedLufs(const float* data, qint64 frames, int channels, int sampleRate,
                      const std::function<void(double)>& progress = {});

// integratedLufs of material handed over in stretches, for material too
// long to hold: told the whole length first, fed the frames in order in
// pieces of any size, it filters, sums and gates exactly as integratedLufs
// does over the whole buffer at once, and gives the same result to the last
// bit. It keeps only a few values per 100 ms hop.
class LoudnessMeter
{
public:
    LoudnessMeter(qint64 frames, int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The next `frames` interleaved frames; any beyond the length told are
    // ignored.
    void add(const float* data, qint64 frames);
    // Once every frame was added (missing ones count as silence).
    double result();

private:
    struct Segment;
    int chunkLength(qint64 at) const;
    void feed(Segment& seg, qint64 absEnd, const float* data, qint64 dataStart, qint64 dataEnd);
    void finishChunk(Segment& seg);

    bool m_valid = false;
    qint64 m_frames = 0;
    int m_channels = 0;
    int m_rate = 0;
    qint64 m_received = 0;
    qint64 m_g = 0, m_h = 0, m_r = 0, m_blocks = 0, m_used = 0, m_hops = 0, m_hopsPerSegment = 0, m_warm = 0;
    int m_chans = 0;
    double m_hpGain = 0.0;
    KWeighting m_k;
    std::vector<Segment> m_segments;
    std::vector<double> m_hopSum, m_headSum;
};

} // namespace loudness
