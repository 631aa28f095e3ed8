/*
 * Answers peak queries (the minimum and maximum of a channel over a span of frames) from a stack
 * of ever coarser peak levels, so a long span needs no scan of its samples. Samples arrive whole
 * and are summed up by a build on the thread pool, arrive with levels made beforehand, or grow
 * block by block while live. m_mutex guards the samples, levels and their flags; m_buildMutex
 * guards only the list of builds. Loads raise m_generation, and a build installs its levels only
 * while its own number is still the current one. Queries join whole entries with finer levels or
 * raw samples at the ragged ends.
 */
#include "AudioMipmap.h"

#include "MmapAudioBuffer.h"
#include "PoolHandOff.h"
#include "WideVectors.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The peak rule: start from an impossible pair and clamp what stays untouched,
// so an empty span reads {0, 0}.
struct PeakAcc
{
    float mx = -2.0f;
    float mn = 2.0f;
    // A NaN compares false both ways, so it leaves the pair as it was.
    void add(float v)
    {
        mx = v > mx ? v : mx;
        mn = v < mn ? v : mn;
    }
    void add(const AudioPeak& p)
    {
        mx = p.max > mx ? p.max : mx;
        mn = p.min < mn ? p.min : mn;
    }
    AudioPeak result() const { return AudioPeak{mx < -1.0f ? 0.0f : mx, mn > 1.0f ? 0.0f : mn}; }
};

// The samples are interleaved: channel 1 of frame 3 in stereo is data[7].
AudioPeak rawPeak(const float* data, int channels, qint64 from, qint64 to, int channel)
{
    PeakAcc acc;
    for (qint64 f = from; f < to; ++f)
        acc.add(data[f * channels + channel]);
    return acc.result();
}

// Frames [b, e) of one channel from the coarsest of levels[0..k] that has a
// whole entry inside the span, the ragged ends from the finer levels, so raw
// samples are read only within one level-0 entry at each end: a column of an
// hour-long clip then costs a few entries per level instead of up to a whole
// coarse entry of samples.
AudioPeak spanPeak(const float* data, int channels, const QList<GpuMipmapCompute::MipmapLevel>& levels, int k,
                   qint64 b, qint64 e, int channel)
{
    // Rounding b up and e down leaves only the entries wholly inside. With s = 256, b = 100 and e
    // = 600 that is 1 < 2, so entry 1 (frames 256 to 511) serves, and 100 to 255 and 512 to 599 go
    // to the finer levels. Each recursion starts at least one level lower, so it ends at rawPeak.
    for (; k >= 0; --k) {
        const qint64 s = levels[k].samplesPerPeak;
        if ((b + s - 1) / s < e / s)
            break;
    }
    if (k < 0)
        return rawPeak(data, channels, b, e, channel);
    const auto& level = levels[k];
    const qint64 s = level.samplesPerPeak;
    const qint64 first = (b + s - 1) / s;
    const qint64 whole = e / s;
    PeakAcc acc;
    if (b < first * s)
        acc.add(spanPeak(data, channels, levels, k - 1, b, first * s, channel));
    // The level may hold fewer entries than the span asks for, as after a load whose build has not
    // replaced the older levels yet; the bound keeps the read inside it.
    const qint64 entries = level.peaks.size() / channels;
    for (qint64 p = first; p < whole && p < entries; ++p)
        acc.add(level.peaks[p * channels + channel]);
    if (whole * s < e)
        acc.add(spanPeak(data, channels, levels, k - 1, whole * s, e, channel));
    return acc.result();
}

// Level 0 entries [firstPeak, lastPeak] of every channel.
// At the wider vectors: at the baseline's, a gain bake's overview of a long
// track took a third of the bake.
RV_WIDE_VECTORS
void computeBase(const float* data, int channels, qint64 totalFrames, int spp, qint64 firstPeak, qint64 lastPeak,
                 AudioPeak* out)
{
    // Both bounds are inclusive, and out is indexed from entry 0 of the level, not from firstPeak:
    // callers pass the start of the whole level even for a slice.
    for (qint64 p = firstPeak; p <= lastPeak; ++p) {
        const qint64 from = p * spp;
        // The last entry of a clip may be short; reading it in full would run past the samples.
        const qint64 to = std::min(totalFrames, from + spp);
        if (channels == 2) {
            // Eight lanes, four frames at a time (the even lanes the left
            // channel, the odd the right), which the compiler keeps in one
            // vector register each; a frame at a time it did not.
            float mx[8], mn[8];
            for (int k = 0; k < 8; ++k) {
                mx[k] = -2;
                mn[k] = 2;
            }
            const float* s = data + from * 2;
            qint64 n = to - from;
            for (; n >= 4; n -= 4, s += 8) {
                for (int k = 0; k < 8; ++k) {
                    mx[k] = s[k] > mx[k] ? s[k] : mx[k];
                    mn[k] = s[k] < mn[k] ? s[k] : mn[k];
                }
            }
            // Up to three frames are left over; they go into lanes 0 and 1, which already belong
            // to the left and right channel.
            for (; n > 0; --n, s += 2) {
                for (int k = 0; k < 2; ++k) {
                    mx[k] = s[k] > mx[k] ? s[k] : mx[k];
                    mn[k] = s[k] < mn[k] ? s[k] : mn[k];
                }
            }
            // Folds the eight lanes into two: k & 1 sends lanes 2, 4 and 6 to the left channel and
            // 3, 5 and 7 to the right.
            for (int k = 2; k < 8; ++k) {
                mx[k & 1] = mx[k] > mx[k & 1] ? mx[k] : mx[k & 1];
                mn[k & 1] = mn[k] < mn[k & 1] ? mn[k] : mn[k & 1];
            }
            out[p * 2] = AudioPeak{mx[0] < -1 ? 0 : mx[0], mn[0] > 1 ? 0 : mn[0]};
            out[p * 2 + 1] = AudioPeak{mx[1] < -1 ? 0 : mx[1], mn[1] > 1 ? 0 : mn[1]};
        } else {
            for (int c = 0; c < channels; ++c)
                out[p * channels + c] = rawPeak(data, channels, from, to, c);
        }
    }
}

// Entries [firstPeak, end) of a coarser level from the level below it.
void computeUpper(const QList<AudioPeak>& below, int channels, int ratio, qint64 firstPeak, QList<AudioPeak>& level)
{
    const qint64 belowCount = below.size();
    const qint64 peaks = level.size() / channels;
    for (qint64 p = firstPeak; p < peaks; ++p) {
        for (int c = 0; c < channels; ++c) {
            PeakAcc acc;
            for (int q = 0; q < ratio; ++q) {
                // The last entry may have fewer than ratio entries below it: with 9 below and a
                // ratio of 4, entry 2 is made from entry 8 alone.
                const qint64 idx = (p * ratio + q) * channels + c;
                if (idx < belowCount)
                    acc.add(below[idx]);
            }
            level[p * channels + c] = acc.result();
        }
    }
}

} // namespace

AudioMipmap::AudioMipmap(QObject* parent)
    : QObject(parent)
{
}

// Builds capture this, so the object must outlive them. The flag and the new generation stop a CPU
// build at its next slice; one inside the GPU call is waited for until that call returns.
AudioMipmap::~AudioMipmap()
{
    m_stopping.store(true, std::memory_order_relaxed);
    {
        QMutexLocker lock(&m_mutex);
        ++m_generation; // lets running builds give up early
    }
    waitForBuilds();
}

void AudioMipmap::waitForBuilds()
{
    // Waiting on a copy keeps m_buildMutex free, so a startBuild on another thread is not held up
    // for the whole wait.
    QList<QFuture<void>> builds;
    {
        QMutexLocker lock(&m_buildMutex);
        builds = m_builds;
    }
    for (QFuture<void>& f : builds)
        f.waitForFinished();
    // Every build has ended now, those waited for and those found finished.
    poolhandoff::takeOver(this);
    QMutexLocker lock(&m_buildMutex);
    m_builds.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
}

// The caller holds m_mutex, since a load may replace the storage behind the pointer. A mapped
// buffer comes before the list.
const float* AudioMipmap::samplesData() const
{
    return m_mapped ? m_mapped->data() : m_samples.constData();
}

void AudioMipmap::takeSamplesLocked(const QList<float>& samples, int channels, int sampleRate)
{
    m_samples = samples;
    m_mapped.reset();
    m_liveShared = false;
    m_channels = channels;
    m_sampleRate = sampleRate;
    // Rounds down, so an incomplete last frame is left out: 7 samples in stereo are 3 frames.
    m_totalFrames = channels > 0 ? samples.size() / channels : 0;
}

void AudioMipmap::takeMappedLocked(std::shared_ptr<MmapAudioBuffer> buffer, qint64 count, int channels,
                                   int sampleRate)
{
    m_samples.clear();
    // A buffer without memory behind it holds no frames.
    m_mapped = (buffer && buffer->data()) ? std::move(buffer) : nullptr;
    m_liveShared = false;
    m_channels = channels;
    m_sampleRate = sampleRate;
    // count is in samples over all channels, not in frames.
    m_totalFrames = (channels > 0 && m_mapped) ? count / channels : 0;
}

bool AudioMipmap::loadFromVector(const QList<float>& samples, int channels, int sampleRate)
{
    {
        QMutexLocker lock(&m_mutex);
        takeSamplesLocked(samples, channels, sampleRate);
        // Levels of an earlier load stay in place, and ready, until the new build replaces them,
        // so there is something to draw meanwhile. The return value says only that the load was
        // taken, not that its levels exist.
        if (m_levels.isEmpty())
            m_ready = false;
    }
    startBuild();
    return true;
}

bool AudioMipmap::loadFromMapped(std::shared_ptr<MmapAudioBuffer> buffer, qint64 count, int channels, int sampleRate)
{
    {
        QMutexLocker lock(&m_mutex);
        takeMappedLocked(std::move(buffer), count, channels, sampleRate);
        if (m_levels.isEmpty())
            m_ready = false;
    }
    startBuild();
    return true;
}

void AudioMipmap::startBuild()
{
    quint64 generation;
    {
        QMutexLocker lock(&m_mutex);
        // From here on, any build started earlier finds its number outdated and drops its result.
        generation = ++m_generation;
    }
    poolhandoff::handOver(this);
    QFuture<void> f = QtConcurrent::run([this, generation] {
        poolhandoff::takeOver(this);
        buildLevels(generation);
        poolhandoff::handOver(this);
    });
    QMutexLocker lock(&m_buildMutex);
    // Finished builds are dropped here so the list does not grow with every load.
    m_builds.removeIf([](const QFuture<void>& b) { return b.isFinished(); });
    m_builds.append(f);
}

void AudioMipmap::buildLevels(quint64 generation)
{
    QElapsedTimer timer;
    timer.start();
    QList<float> list;
    std::shared_ptr<MmapAudioBuffer> mapped;
    int channels;
    int sampleRate;
    qint64 total;
    {
        QMutexLocker lock(&m_mutex);
        // The build may have waited in the pool long enough for a newer load to overtake it.
        if (generation != m_generation)
            return;
        // These copies share the storage and keep it alive: a load that replaces the members
        // during the build cannot free what data points to.
        list = m_samples;
        mapped = m_mapped;
        channels = m_channels;
        sampleRate = m_sampleRate;
        total = m_totalFrames;
    }
    const float* data = mapped ? mapped->data() : list.constData();
    // Asks the atomic first, so a shutdown is noticed without taking the lock.
    const auto superseded = [&] {
        if (m_stopping.load(std::memory_order_relaxed))
            return true;
        QMutexLocker lock(&m_mutex);
        return generation != m_generation;
    };

    GpuMipmapCompute& gpu = GpuMipmapCompute::instance();
    if (gpu.isAvailable() && data && total >= 4096) {
        // Local to this branch, so whatever a failed GPU attempt left in it does not reach the CPU
        // path.
        QList<GpuMipmapCompute::MipmapLevel> levels;
        if (gpu.buildMipmap(data, total, channels, sampleRate, levels)) {
            {
                QMutexLocker lock(&m_mutex);
                // Checked under the same lock as the assignment, so no newer load can slip in
                // between.
                if (generation != m_generation)
                    return;
                m_levels = levels;
                m_ready = true;
                m_levelsGeneration = generation;
            }
            qDebug() << "[AudioMipmap] GPU path:" << timer.elapsed() << "ms |" << total << "frames";
            // Emitted with the lock released: a slot that runs directly may call isReady() or
            // levels(), which take it.
            emit ready();
            return;
        }
    }
    qDebug() << "[AudioMipmap] Using CPU fallback for mipmap...";

    QList<GpuMipmapCompute::MipmapLevel> levels;
    if (channels > 0) {
        GpuMipmapCompute::MipmapLevel base;
        base.samplesPerPeak = kBaseSamplesPerPeak;
        const qint64 n = (total + kBaseSamplesPerPeak - 1) / kBaseSamplesPerPeak;
        base.peaks.resize(n * channels);
        // In slices, so a superseded build stops soon.
        constexpr qint64 kSlice = 1 << 14;
        // computeBase takes an inclusive end, hence the - 1: 20000 entries are done as 0 to 16383
        // and 16384 to 19999.
        for (qint64 p = 0; p < n; p += kSlice) {
            if (superseded())
                return;
            computeBase(data, channels, total, kBaseSamplesPerPeak, p, std::min(n, p + kSlice) - 1, base.peaks.data());
        }
        levels = stackLevels(std::move(base), channels, total);
    } else {
        // Without channels there is nothing to sum up, but the list still gets one empty level.
        levels.append(GpuMipmapCompute::MipmapLevel{kBaseSamplesPerPeak, {}});
    }
    {
        QMutexLocker lock(&m_mutex);
        if (generation != m_generation)
            return;
        m_levels = std::move(levels);
        m_ready = true;
        m_levelsGeneration = generation;
    }
    qDebug() << "[AudioMipmap] CPU path:" << timer.elapsed() << "ms |" << total << "frames";
    emit ready();
}

// out needs room for one entry per channel for each started block of kBaseSamplesPerPeak frames.
// On null data, no frames or no channels it is left untouched.
void AudioMipmap::basePeaks(const float* data, int channels, qint64 frames, AudioPeak* out)
{
    if (channels > 0 && data && frames > 0)
        computeBase(data, channels, frames, kBaseSamplesPerPeak, 0, (frames - 1) / kBaseSamplesPerPeak, out);
}

QList<GpuMipmapCompute::MipmapLevel> AudioMipmap::stackLevels(GpuMipmapCompute::MipmapLevel base, int channels,
                                                              qint64 totalFrames)
{
    QList<GpuMipmapCompute::MipmapLevel> levels;
    levels.append(std::move(base));
    if (channels <= 0)
        return levels;
    for (int k = 1; k < kLevelCount; ++k) {
        const int spp = kBaseSamplesPerPeak << (2 * k);
        // peakLocked picks a level only for spans at least two of its entries long, so one coarser
        // than half the clip would never be used. If the base covered 64 frames, a clip of 1000
        // would get a level of 256 (below 500) and stop before 1024.
        if (totalFrames / 2 <= spp)
            break;
        GpuMipmapCompute::MipmapLevel level;
        level.samplesPerPeak = spp;
        level.peaks.resize(((totalFrames + spp - 1) / spp) * channels);
        // The ratio of 4 must match the shift by 2 * k above. The new level is appended only
        // afterwards, as appending could move the one being read.
        computeUpper(levels.last().peaks, channels, 4, 0, level.peaks);
        levels.append(std::move(level));
    }
    return levels;
}

// The levels must have been made from these same samples and channels; they are installed as
// given.
void AudioMipmap::loadBuilt(const QList<float>& samples, int channels, int sampleRate,
                            QList<GpuMipmapCompute::MipmapLevel> levels)
{
    {
        QMutexLocker lock(&m_mutex);
        takeSamplesLocked(samples, channels, sampleRate);
    }
    installBuilt(std::move(levels));
}

void AudioMipmap::loadBuiltMapped(std::shared_ptr<MmapAudioBuffer> buffer, qint64 count, int channels, int sampleRate,
                                  QList<GpuMipmapCompute::MipmapLevel> levels)
{
    {
        QMutexLocker lock(&m_mutex);
        takeMappedLocked(std::move(buffer), count, channels, sampleRate);
    }
    installBuilt(std::move(levels));
}

void AudioMipmap::installBuilt(QList<GpuMipmapCompute::MipmapLevel>&& levels)
{
    {
        QMutexLocker lock(&m_mutex);
        ++m_generation; // a build still running for an older load must not replace these
        m_levels = std::move(levels);
        m_ready = true;
        // Marks the levels as belonging to the current samples, which peakMagnitude insists on.
        m_levelsGeneration = m_generation;
    }
    emit ready();
}

void AudioMipmap::setLiveParams(int channels, int sampleRate)
{
    QMutexLocker lock(&m_mutex);
    ++m_generation; // an older build must not replace the live levels
    m_samples.clear();
    m_mapped.reset();
    m_liveShared = false;
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_totalFrames = 0;
    m_levels.clear();
    // The length of the take is not known yet, so every level is set up, empty, for appendSamples
    // to fill.
    for (int k = 0; k < kLevelCount; ++k)
        m_levels.append(GpuMipmapCompute::MipmapLevel{kBaseSamplesPerPeak << (2 * k), {}});
    m_ready = true;
    m_levelsGeneration = m_generation; // kept up to date block by block
}

void AudioMipmap::setLiveBuffer(std::shared_ptr<MmapAudioBuffer> buffer, int channels, int sampleRate)
{
    // Comes before the lock, which it takes itself, and before m_mapped is set, which it resets.
    setLiveParams(channels, sampleRate);
    QMutexLocker lock(&m_mutex);
    m_mapped = std::move(buffer);
    // Without a buffer, appendSamples collects the blocks in m_samples instead.
    m_liveShared = m_mapped != nullptr;
    if (m_liveShared && channels > 0) {
        // Room for the whole take up front: growing a level of tens of
        // megabytes by copying would stall the input thread. Untouched
        // capacity costs address space, not memory.
        const qint64 frames = m_mapped->capacity() / channels;
        for (auto& level : m_levels)
            level.peaks.reserve((frames / level.samplesPerPeak + 1) * channels);
    }
}

void AudioMipmap::appendSamples(const float* data, int frames)
{
    if (!data || frames <= 0)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_channels < 1)
        return;
    const qint64 oldFrames = m_totalFrames;
    if (m_liveShared) {
        // The caller has already appended the block to the shared buffer.
        m_totalFrames = std::min<qint64>(oldFrames + frames, m_mapped->count() / m_channels);
    } else {
        m_samples.append(QList<float>(data, data + qsizetype(frames) * m_channels));
        m_totalFrames = m_samples.size() / m_channels;
    }
    if (m_levels.isEmpty())
        return;
    const float* samples = samplesData();
    const int ch = m_channels;
    auto& base = m_levels[0];
    const int s0 = base.samplesPerPeak;
    // The old end may lie inside an entry, which must then be computed again. With 256 frames per
    // entry, growing from 300 to 600 frames redoes entry 1 and adds entry 2.
    const qint64 first = oldFrames / s0;
    const qint64 last = (m_totalFrames + s0 - 1) / s0 - 1;
    if (last < first)
        return;
    base.peaks.resize((last + 1) * ch);
    computeBase(samples, ch, m_totalFrames, s0, first, last, base.peaks.data());
    // Goes from fine to coarse, since each level reads the one below it, already updated. first *
    // s0 / spp is the entry holding the first changed one: base entry 5 of 256 frames falls in
    // entry 1 of 1024.
    for (int i = 1; i < m_levels.size(); ++i) {
        auto& level = m_levels[i];
        const int spp = level.samplesPerPeak;
        const int ratio = spp / m_levels[i - 1].samplesPerPeak;
        level.peaks.resize(((m_totalFrames + spp - 1) / spp) * ch);
        computeUpper(m_levels[i - 1].peaks, ch, ratio, first * s0 / spp, level.peaks);
    }
}

// The caller holds m_mutex, and channel must be below m_channels. The span is cut to the frames
// that exist; if nothing remains, a default pair is returned.
AudioPeak AudioMipmap::peakLocked(const float* data, qint64 start, qint64 end, int channel) const
{
    const int ch = m_channels;
    const qint64 b = std::max<qint64>(start, 0);
    const qint64 e = std::min(end, m_totalFrames);
    if (start >= end || b >= e || ch < 1 || !data)
        return AudioPeak{};
    int k = int(m_levels.size()) - 1;
    // A span of at least two entries' length contains at least one whole entry wherever it starts.
    // Frames 100 to 1100 at 256 per entry give entries 1 to 3, plus 100 to 255 and 1024 to 1099
    // from below.
    while (k >= 0 && m_levels[k].samplesPerPeak > (e - b) / 2)
        --k;
    if (k < 0)
        return rawPeak(data, ch, b, e, channel);
    const GpuMipmapCompute::MipmapLevel& level = m_levels[k];
    const qint64 s = level.samplesPerPeak;
    const qint64 first = (b + s - 1) / s;
    const qint64 whole = e / s;
    PeakAcc acc;
    if (b % s != 0)
        acc.add(spanPeak(data, ch, m_levels, k - 1, b, std::min(e, first * s), channel));
    const qint64 entries = level.peaks.size() / ch;
    for (qint64 p = first; p < whole && p < entries; ++p)
        acc.add(level.peaks[p * ch + channel]);
    if (whole >= first && whole * s < e)
        acc.add(spanPeak(data, ch, m_levels, k - 1, whole * s, e, channel));
    return acc.result();
}

void AudioMipmap::getPeaksBatch(const qint64* starts, const qint64* ends, int count, int channel, AudioPeak* out) const
{
    if (count <= 0 || !out)
        return;
    // One lock for the whole batch, so all its columns come from the same samples and levels.
    QMutexLocker lock(&m_mutex);
    const float* data = samplesData();
    for (int i = 0; i < count; ++i)
        out[i] = peakLocked(data, starts[i], ends[i], channel);
}

bool AudioMipmap::peakMagnitude(const float* data, qint64 start, qint64 end, float* out) const
{
    QMutexLocker lock(&m_mutex);
    // False means these levels cannot answer and out is untouched. data must be the very pointer
    // held here, and the generation test turns away levels left from an older load while its
    // replacement is being built. An end past the last frame is refused, not cut.
    if (!out || !data || !m_ready || m_levelsGeneration != m_generation || data != samplesData() || m_channels < 1
        || end > m_totalFrames)
        return false;
    // Each entry keeps its span's extremes, and the clamp of the peak rule
    // only ever turns the one of them that lies on the far side of the span
    // into 0: the larger of max and -min is the span's largest magnitude.
    float m = 0.0f;
    for (int c = 0; c < m_channels; ++c) {
        const AudioPeak p = peakLocked(data, start, end, c);
        // For a span lying wholly at -1.5, max reads 0 and min -1.5, which gives 1.5.
        m = std::max({m, p.max, -p.min});
    }
    *out = m;
    return true;
}

// Also true while levels of an earlier load stand in for those being built.
bool AudioMipmap::isReady() const
{
    QMutexLocker lock(&m_mutex);
    return m_ready;
}

int AudioMipmap::channels() const
{
    QMutexLocker lock(&m_mutex);
    return m_channels;
}

qint64 AudioMipmap::totalFrames() const
{
    QMutexLocker lock(&m_mutex);
    return m_totalFrames;
}

// The copy is cheap because it shares its data, but while it is held, the next appendSamples has
// to copy the entries before changing them.
QList<GpuMipmapCompute::MipmapLevel> AudioMipmap::levels() const
{
    QMutexLocker lock(&m_mutex);
    return m_levels;
}
