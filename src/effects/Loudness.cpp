#include "Loudness.h"

#include "WideVectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace loudness {

KWeighting kWeighting(double fs)
{
    KWeighting k;
    {
        const double K = std::tan(5284.078578647628 / fs);
        const double Q = 0.7071752369554196;
        const double Vh = 1.5848647011308556;
        const double Vb = 1.2587209302325617;
        const double a0 = 1.0 + K / Q + K * K;
        k.shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        k.shelf.b1 = 2.0 * (K * K - Vh) / a0;
        k.shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        k.shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        k.shelf.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double E = 1.0 + K / Q + K * K;
        k.highPass.b0 = 1.0 / E;
        k.highPass.b1 = -2.0 / E;
        k.highPass.b2 = 1.0 / E;
        k.highPass.a1 = 2.0 * (K * K - 1.0) / E;
        k.highPass.a2 = (1.0 - K / Q + K * K) / E;
    }
    return k;
}

qint64 blockFrames(int sampleRate) { return static_cast<qint64>(0.4 * sampleRate); }
qint64 hopFrames(int sampleRate) { return static_cast<qint64>(0.1 * sampleRate); }

double energyToLufs(double e)
{
    return e > 0.0 ? -0.691 + 10.0 * std::log10(e) : kNoLoudness;
}

namespace {

// The K-weighting is a recursion, so one stream cannot be vectorised. The
// measured range is cut into segments that run side by side in the lanes of
// one vector, each channel of a segment in a lane of its own. A segment
// starts a quarter of a second early from a zero state: both stages forget
// their state in a few hundred samples (the high-pass, the slower one, by
// e^-60 in that time), so it enters its first frame in the state that
// filtering from the start would have left there, to double precision.
constexpr int kLanes = 4;
using Vec = double __attribute__((vector_size(kLanes * sizeof(double))));

// Frames staged per pass, lane after lane for each frame: small enough for
// the first-level cache.
constexpr int kStage = 512;

struct Lanes
{
    const float* data = nullptr;
    qint64 valid = 0; // frames [0, valid) are read, the rest are zeros
    int channels = 0;
    qint64 start[kLanes] = {}; // first frame of each lane's segment
    int channel[kLanes] = {};
};

// Filter state in direct form I: the recursion then reaches each new output
// through a single multiply-add of the previous one, and the lanes stay busy.
// Same response as the transposed form; the outputs differ in rounding only.
// Kept as plain doubles: vectors do not cross the boundary of the function
// below, whose variants for different instruction sets pass them differently.
struct State
{
    double x1[kLanes] = {}, x2[kLanes] = {}, y1[kLanes] = {}, y2[kLanes] = {}, z1[kLanes] = {}, z2[kLanes] = {};
};

// Vectors pass by reference here: by value their passing would differ
// between the variants.
inline void get(Vec& v, const double* p) { __builtin_memcpy(&v, p, sizeof v); }

inline void put(double* p, const Vec& v) { __builtin_memcpy(p, &v, sizeof v); }

// Copies `count` frames of every lane, from frame offset `n` of its segment,
// into stage[frame][lane], zeros outside the valid range.
void stageFrames(const Lanes& L, qint64 n, int count, double* stage)
{
    for (int l = 0; l < kLanes; ++l) {
        const qint64 first = L.start[l] + n;
        const qint64 lo = std::clamp<qint64>(-first, 0, count);
        const qint64 hi = std::clamp<qint64>(L.valid - first, lo, count);
        for (qint64 i = 0; i < lo; ++i)
            stage[i * kLanes + l] = 0.0;
        const float* src = L.data + (first + lo) * L.channels + L.channel[l];
        for (qint64 i = lo; i < hi; ++i, src += L.channels)
            stage[i * kLanes + l] = *src;
        for (qint64 i = hi; i < count; ++i)
            stage[i * kLanes + l] = 0.0;
    }
}

// Runs both stages over `count` staged frames and adds the squared
// high-pass outputs of each lane to acc; the high-pass gain 1/E is left out
// (the caller applies its square to the sums).
RV_WIDE_VECTORS
void filterStage(const KWeighting& k, State& s, const double* stage, int count, double* acc)
{
    const Vec sb0 = Vec{} + k.shelf.b0, sb1 = Vec{} + k.shelf.b1, sb2 = Vec{} + k.shelf.b2;
    const Vec sa1 = Vec{} + k.shelf.a1, sa2 = Vec{} + k.shelf.a2;
    const Vec ha1 = Vec{} + k.highPass.a1, ha2 = Vec{} + k.highPass.a2;
    Vec x1, x2, y1, y2, z1, z2;
    get(x1, s.x1);
    get(x2, s.x2);
    get(y1, s.y1);
    get(y2, s.y2);
    get(z1, s.z1);
    get(z2, s.z2);
    Vec sum{};
    for (int i = 0; i < count; ++i) {
        Vec x;
        get(x, stage + static_cast<size_t>(i) * kLanes);
        // The previous output enters last, so the loop-carried path is one
        // multiply-add long.
        const Vec y = ((sb0 * x + sb1 * x1 + sb2 * x2) - sa2 * y2) - sa1 * y1;
        // High-pass numerator 1, -2, 1 times 1/E: the factor is taken out.
        const Vec z = ((y - 2.0 * y1 + y2) - ha2 * z2) - ha1 * z1;
        sum += z * z;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }
    put(s.x1, x1);
    put(s.x2, x2);
    put(s.y1, y1);
    put(s.y2, y2);
    put(s.z1, z1);
    put(s.z2, z2);
    Vec a;
    get(a, acc);
    put(acc, a + sum);
}

// The gated loudness of blocks of g frames that start every hop: a block's
// energy is the sum of its four hops' energies, plus the head of the next one
// when a block is longer than four hops (r > 0). Shared by the whole-buffer
// measurement and the streaming meter, so both gate alike to the last bit.
double gatedLoudness(const std::vector<double>& hopSum, const std::vector<double>& headSum,
                     qint64 blocks, qint64 r, qint64 g)
{
    std::vector<double> energy(static_cast<size_t>(blocks));
    double absSum = 0.0;
    qint64 absCount = 0;
    for (qint64 i = 0; i < blocks; ++i) {
        double e = hopSum[i] + hopSum[i + 1] + hopSum[i + 2] + hopSum[i + 3];
        if (r > 0)
            e += headSum[i + 4];
        e /= static_cast<double>(g);
        energy[i] = e;
        if (e > 0.0 && energyToLufs(e) >= -70.0) {
            absSum += e;
            ++absCount;
        }
    }
    if (absCount == 0)
        return kNoLoudness;
    const double relGate = energyToLufs(absSum / static_cast<double>(absCount)) - 10.0;
    double relSum = 0.0;
    qint64 relCount = 0;
    for (double e : energy) {
        if (e > 0.0 && energyToLufs(e) >= -70.0 && energyToLufs(e) >= relGate) {
            relSum += e;
            ++relCount;
        }
    }
    if (relCount == 0)
        return kNoLoudness;
    return energyToLufs(relSum / static_cast<double>(relCount));
}

} // namespace

double integratedLufs(const float* data, qint64 frames, int channels, int sampleRate,
                      const std::function<void(double)>& progress)
{
    if (!data || channels < 1 || sampleRate < 1 || frames < sampleRate / 2)
        return kNoLoudness;
    const qint64 g = blockFrames(sampleRate);
    const qint64 h = hopFrames(sampleRate);
    if (h < 1 || g < 1 || frames < g)
        return kNoLoudness;

    // Blocks start at 0, h, 2h, ... while start + g <= frames. With g = 4h + r
    // (r is 0 at the usual rates, at most 3), block i spans the hops i .. i+3
    // and the first r frames of hop i+4.
    const qint64 blocks = (frames - g) / h + 1;
    const qint64 r = g - 4 * h;
    const qint64 used = (blocks - 1) * h + g;
    const qint64 hops = (used + h - 1) / h;

    const int chans = std::min(channels, 2);
    const int segments = kLanes / chans;
    const qint64 hopsPerSegment = (hops + segments - 1) / segments;
    Lanes L;
    L.data = data;
    L.valid = used;
    L.channels = channels;
    for (int l = 0; l < kLanes; ++l) {
        L.start[l] = (l / chans) * hopsPerSegment * h;
        L.channel[l] = l % chans;
    }

    const KWeighting k = kWeighting(sampleRate);
    const double hpGain = k.highPass.b0 * k.highPass.b0;
    State st;
    std::vector<double> stage(static_cast<size_t>(kStage) * kLanes);

    const qint64 warm = std::min<qint64>(sampleRate / 4, L.start[kLanes - 1]);
    for (qint64 n = -warm; n < 0; n += kStage) {
        const int cnt = static_cast<int>(std::min<qint64>(kStage, -n));
        stageFrames(L, n, cnt, stage.data());
        double discard[kLanes] = {};
        filterStage(k, st, stage.data(), cnt, discard);
    }

    std::vector<double> hopSum(static_cast<size_t>(hops), 0.0);
    std::vector<double> headSum(static_cast<size_t>(hops), 0.0);
    // Told once per this many hops of every segment: a few hundred calls
    // over an hour, nothing beside the filtering.
    constexpr qint64 kHopsPerReport = 32;
    for (qint64 q = 0; q < hopsPerSegment; ++q) {
        if (progress && q % kHopsPerReport == 0)
            progress(static_cast<double>(q) / static_cast<double>(hopsPerSegment));
        double head[kLanes] = {}, sum[kLanes] = {};
        for (qint64 n = 0; n < h;) {
            qint64 cnt = std::min<qint64>(kStage, h - n);
            // The head of a hop (its first r frames) is summed on its own.
            if (n < r)
                cnt = std::min(cnt, r - n);
            stageFrames(L, q * h + n, static_cast<int>(cnt), stage.data());
            filterStage(k, st, stage.data(), static_cast<int>(cnt), n < r ? head : sum);
            n += cnt;
        }
        for (int l = 0; l < kLanes; ++l) {
            const qint64 hop = q + (l / chans) * hopsPerSegment;
            if (hop < hops) {
                hopSum[hop] += (head[l] + sum[l]) * hpGain;
                headSum[hop] += head[l] * hpGain;
            }
        }
    }

    const double lufs = gatedLoudness(hopSum, headSum, blocks, r, g);
    if (progress)
        progress(1.0);
    return lufs;
}

} // namespace loudness

namespace loudness {

namespace {

// Digital silence (a gated track, the gaps of a sparse source) lets the
// filter states decay into subnormal numbers, whose arithmetic costs a
// hundred times more. Flushed to zero here: a subnormal state is below half
// a unit in the last place of any sample the filters see, and a subnormal
// square is below every sum and every gate, so no result changes.
struct FlushSubnormals
{
#if defined(__SSE2__)
    unsigned old = _mm_getcsr();
    FlushSubnormals() { _mm_setcsr(old | 0x8040); } // flush to zero, denormals are zero
    ~FlushSubnormals() { _mm_setcsr(old); }
#endif
};

} // namespace

// The lanes of one segment of integratedLufs, run on their own: the other
// lanes carry zeros. The lanes of a vector never mix, so each lane sees the
// frames, the chunks and the sums it sees there, in the same order.
struct LoudnessMeter::Segment
{
    int first = 0;           // its lanes: [first, first + chans)
    qint64 start = 0;        // its first frame, absolute
    qint64 end = 0;          // frames it covers from its start: hopsPerSegment × h
    qint64 pos = 0;          // the next frame to stage, from its start (negative while warming up)
    qint64 chunkStart = 0;   // the chunk being staged, from its start
    int chunkLen = 0;
    int staged = 0;
    State st;
    double head[kLanes] = {}, sum[kLanes] = {};
    std::vector<double> stage;
};

LoudnessMeter::LoudnessMeter(qint64 frames, int channels, int sampleRate)
    : m_frames(frames), m_channels(channels), m_rate(sampleRate)
{
    if (channels < 1 || sampleRate < 1 || frames < sampleRate / 2)
        return;
    m_g = blockFrames(sampleRate);
    m_h = hopFrames(sampleRate);
    if (m_h < 1 || m_g < 1 || frames < m_g)
        return;
    m_valid = true;
    m_blocks = (frames - m_g) / m_h + 1;
    m_r = m_g - 4 * m_h;
    m_used = (m_blocks - 1) * m_h + m_g;
    m_hops = (m_used + m_h - 1) / m_h;
    m_chans = std::min(channels, 2);
    const int segments = kLanes / m_chans;
    m_hopsPerSegment = (m_hops + segments - 1) / segments;
    m_warm = std::min<qint64>(sampleRate / 4, qint64(segments - 1) * m_hopsPerSegment * m_h);
    m_k = kWeighting(sampleRate);
    m_hpGain = m_k.highPass.b0 * m_k.highPass.b0;
    m_hopSum.assign(static_cast<size_t>(m_hops), 0.0);
    m_headSum.assign(static_cast<size_t>(m_hops), 0.0);
    m_segments.resize(static_cast<size_t>(segments));
    for (int s = 0; s < segments; ++s) {
        Segment& seg = m_segments[static_cast<size_t>(s)];
        seg.first = s * m_chans;
        seg.start = qint64(s) * m_hopsPerSegment * m_h;
        seg.end = m_hopsPerSegment * m_h;
        seg.pos = -m_warm;
        seg.chunkStart = -m_warm;
        seg.stage.assign(static_cast<size_t>(kStage) * kLanes, 0.0);
        seg.chunkLen = chunkLength(seg.chunkStart);
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* data, qint64 frames)
{
    if (!m_valid || !data || frames <= 0)
        return;
    const qint64 n = std::min(frames, m_frames - m_received);
    if (n <= 0)
        return;
    const FlushSubnormals flush;
    for (Segment& seg : m_segments)
        feed(seg, m_received + n, data, m_received, m_received + n);
    m_received += n;
}

// The length of the chunk integratedLufs filters from frame `at` of a
// segment: warm-up chunks of kStage up to its start, then each hop in
// chunks of kStage, its head (the first r frames) on its own.
int LoudnessMeter::chunkLength(qint64 at) const
{
    if (at < 0)
        return static_cast<int>(std::min<qint64>(kStage, -at));
    const qint64 n = at % m_h;
    qint64 cnt = std::min<qint64>(kStage, m_h - n);
    if (n < m_r)
        cnt = std::min(cnt, m_r - n);
    return static_cast<int>(cnt);
}

// Stages the segment's frames up to absolute frame absEnd, the frames
// [dataStart, dataEnd) being at data; frames outside what integratedLufs
// reads (before 0, from its used length on) and frames never given are
// zeros.
void LoudnessMeter::feed(Segment& seg, qint64 absEnd, const float* data, qint64 dataStart, qint64 dataEnd)
{
    const qint64 validEnd = std::min(m_used, dataEnd);
    while (seg.pos < seg.end && seg.start + seg.pos < absEnd) {
        const qint64 count = std::min({qint64(seg.chunkLen - seg.staged), absEnd - (seg.start + seg.pos),
                                       seg.end - seg.pos});
        const qint64 first = seg.start + seg.pos;
        const qint64 lo = std::clamp<qint64>(std::max<qint64>(0, dataStart) - first, 0, count);
        const qint64 hi = std::clamp<qint64>(validEnd - first, lo, count);
        double* st = seg.stage.data() + static_cast<size_t>(seg.staged) * kLanes;
        for (int c = 0; c < m_chans; ++c) {
            const int l = seg.first + c;
            for (qint64 i = 0; i < lo; ++i)
                st[i * kLanes + l] = 0.0;
            if (hi > lo) {
                const float* src = data + (first + lo - dataStart) * m_channels + c;
                for (qint64 i = lo; i < hi; ++i, src += m_channels)
                    st[i * kLanes + l] = *src;
            }
            for (qint64 i = hi; i < count; ++i)
                st[i * kLanes + l] = 0.0;
        }
        seg.staged += static_cast<int>(count);
        seg.pos += count;
        if (seg.staged == seg.chunkLen)
            finishChunk(seg);
    }
}

void LoudnessMeter::finishChunk(Segment& seg)
{
    const qint64 at = seg.chunkStart;
    if (at < 0) {
        double discard[kLanes] = {};
        filterStage(m_k, seg.st, seg.stage.data(), seg.chunkLen, discard);
    } else {
        const qint64 n = at % m_h;
        filterStage(m_k, seg.st, seg.stage.data(), seg.chunkLen, n < m_r ? seg.head : seg.sum);
        if (n + seg.chunkLen == m_h) {
            const qint64 hop = at / m_h + seg.start / m_h;
            for (int c = 0; c < m_chans; ++c) {
                const int l = seg.first + c;
                if (hop < m_hops) {
                    m_hopSum[static_cast<size_t>(hop)] += (seg.head[l] + seg.sum[l]) * m_hpGain;
                    m_headSum[static_cast<size_t>(hop)] += seg.head[l] * m_hpGain;
                }
            }
            for (int l = 0; l < kLanes; ++l)
                seg.head[l] = seg.sum[l] = 0.0;
        }
    }
    seg.chunkStart = at + seg.chunkLen;
    seg.staged = 0;
    seg.chunkLen = chunkLength(seg.chunkStart);
}

double LoudnessMeter::result()
{
    if (!m_valid)
        return kNoLoudness;
    {
        const FlushSubnormals flush;
        for (Segment& seg : m_segments)
            feed(seg, std::numeric_limits<qint64>::max(), nullptr, m_received, m_received);
    }

    return gatedLoudness(m_hopSum, m_headSum, m_blocks, m_r, m_g);
}

} // namespace loudness
