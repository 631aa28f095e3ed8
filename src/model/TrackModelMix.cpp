// Mix cache, mix reading, peaks and meter levels of TrackModel.
#include "TrackModel.h"

#include "ClipMixer.h"
#include "TrackFxChain.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Loudest absolute sample in the half-open frame range [from, to) over the interleaved channels.
// The range is cut to the source first, so callers may pass edges before frame 0 or past the end;
// missing data or an empty range gives 0. The result is not capped at 1, unlike the stored block
// peaks.
float rawPeakAbs(const TrackModel::AudioSource& s, qint64 from, qint64 to)
{
    const qint64 n = s.frameCount();
    from = std::max<qint64>(from, 0);
    to = std::min(to, n);
    const float* d = s.data();
    if (!d || from >= to)
        return 0.0f;
    float p = 0.0f;
    const float* e = d + to * s.channels;
    for (const float* x = d + from * s.channels; x < e; ++x) {
        const float a = std::fabs(*x);
        // A NaN sample fails the comparison and leaves the running peak as it was.
        p = a > p ? a : p;
    }
    return p;
}

QVariantList toVariantList(const QList<float>& v)
{
    QVariantList out;
    out.reserve(v.size());
    for (float f : v)
        out << f;
    return out;
}

// Runs `read` on a clip and its source under the model's lock. Where the
// track, the clip or the source it names is not there, `read` does not run
// and the result is empty.
template <typename Read>
auto readClipSource(const TrackModel& m, int trackIndex, int clipIndex, Read&& read)
    -> decltype(read(std::declval<const TrackModel::Clip&>(), std::declval<const TrackModel::AudioSource&>()))
{
    const TrackReadView t = m.readTrack(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return {};
    const TrackModel::Clip& c = t->clips[clipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
        return {};
    // The references are good only while the view `t` lives, so `read` has to return by value and
    // keep neither of them.
    return read(c, t->sources[c.sourceIdx]);
}

// The same for a clip's peak columns, which a clip without length has none of.
template <typename Read>
QVariantList readClipPeaks(const TrackModel& m, int trackIndex, int clipIndex, Read&& read)
{
    // The boxing into variants happens after readClipSource has returned, so the view is no longer
    // held for it.
    return toVariantList(readClipSource(m, trackIndex, clipIndex,
                                        [&read](const TrackModel::Clip& c, const TrackModel::AudioSource& s) {
                                            return c.length > 0 ? read(c, s) : QList<float>();
                                        }));
}

// Where column k of `columns` begins in `frames` frames from `start`: the
// integer split, so that neighbouring columns meet without a gap or an
// overlap whatever the ratio.
qint64 columnEdge(qint64 start, qint64 frames, qint64 columns, qint64 k)
{
    // 10 frames in 4 columns give the edges 0, 2, 5, 7, 10. With fewer frames than columns some
    // neighbours share an edge, and those columns are empty.
    return start + k * frames / columns;
}

} // namespace

// For changes the playback plan has to follow: the stale mark makes trackPlanCurrent fail, so the
// next refreshPlan plans the track anew. dropFlatCache alone leaves the plan standing.
void TrackModel::invalidateFlatCache(Track& t)
{
    dropFlatCache(t);
    t.planStale = true;
}

void TrackModel::dropFlatCache(Track& t)
{
    t.flatCacheValid = false;
    t.flatCache = QList<float>(); // readers holding the old list keep it alive
}

// Returns the cached mix, or renders one from a snapshot in three steps: look up under the lock,
// render without it, lock again to store. For a missing track the two out parameters stay
// untouched, so callers must preset them.
QList<float> TrackModel::flatMix(int index, int* channels, int* sampleRate) const
{
    std::shared_ptr<const PlaybackPlan::Track> snap;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(index);
        if (!t)
            return {};
        if (channels)
            *channels = referenceChannels(*t);
        if (sampleRate)
            *sampleRate = int(referenceRate(*t));
        if (t->flatCacheValid)
            return t->flatCache;
        // An empty track is cached as a valid empty list, so later calls stop at the check above.
        if (t->sources.isEmpty() || t->clips.isEmpty()) {
            t->flatCache.clear();
            t->flatCacheValid = true;
            return {};
        }
        // The snapshot holds the track's records while the lock is open, which makes a write
        // through writableSamples go to a private copy instead of the samples being rendered.
        snap = trackSnapshot(*t);
    }
    // Rendered without the lock: a long track's mix takes a while.
    const int O = ClipMixer::mixChannels(snap->channels);
    QList<float> cache(qsizetype(O) * snap->frames);
    snap->render(0, snap->frames, cache.data(), O, snap->blendShare());
    QMutexLocker lock(&m_mutex);
    // Kept only while the track still stands as it was rendered.
    const Track* t = track(index);
    // The index may name another track by now, which the plan comparison catches. A write may also
    // have marked the track without its plan being replaced yet, which trackPlanCurrent catches. A
    // snapshot made only for this call never equals the track's plan, so such a mix is returned
    // but not stored.
    if (t && !t->flatCacheValid && t->plan == snap && trackPlanCurrent(*t)) {
        t->flatCache = cache;
        t->flatCacheValid = true;
    }
    return cache;
}

// Fills `out` with stereo frames, so it needs room for frames * 2 floats. Only the snapshot is
// taken under the lock; the reading runs without it. A missing track gives silence.
void TrackModel::readMixSegment(int trackIndex, qint64 startFrame, int frames, float* out) const
{
    if (frames <= 0 || !out)
        return;
    std::shared_ptr<const PlaybackPlan::Track> snap;
    {
        QMutexLocker lock(&m_mutex);
        if (const Track* t = track(trackIndex))
            snap = trackSnapshot(*t);
    }
    if (snap)
        snap->readSegment(startFrame, frames, out);
    else
        std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
}

// Takes the snapshot under the lock so that renderMix, which takes no lock, can work from it
// later.
TrackModel::MixCopy TrackModel::mixCopy(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? MixCopy::of(trackSnapshot(*t)) : MixCopy();
}

// `out` needs room for mixChannels(copy.channels) * frames floats, which need not be two per frame
// as in readMixSegment. A copy without a track renders as silence.
void TrackModel::renderMix(const MixCopy& copy, qint64 start, qint64 frames, float* out, std::vector<float>& scratch)
{
    const int O = ClipMixer::mixChannels(copy.channels);
    if (frames <= 0 || !out)
        return;
    if (copy.track)
        copy.track->render(start, frames, out, O, copy.reduction, &scratch);
    else
        std::fill(out, out + O * frames, 0.0f);
}

QList<float> TrackModel::trackSamples(int index) { return flatMix(index, nullptr, nullptr); }

QList<float> TrackModel::trackSamplesData(int index, int* frames, int* channels, int* sampleRate)
{
    // These presets are what a missing track reports: 0 channels, hence 0 frames, at 48000.
    int ch = 0, rate = 48000;
    const QList<float> mix = flatMix(index, &ch, &rate);
    if (frames) *frames = ch > 0 ? int(mix.size() / ch) : 0;
    if (channels) *channels = ch;
    if (sampleRate) *sampleRate = rate;
    return mix;
}

void TrackModel::freeFlatCaches()
{
    {
        QMutexLocker lock(&m_mutex);
        for (auto& t : m_tracks)
            invalidateFlatCache(*t);
    }
    qDebug() << "[TrackModel] Flat caches freed to reclaim RAM";
}

// ------------------------------------------------------ writing in place

float* TrackModel::writableSamples(AudioSource& s)
{
    // Every copy of a record shares its identity, so a count above one means
    // another holder plays these samples. (The record was reached through a
    // non-const list access, which already detached the list itself from any
    // list sharing it, so those holders are counted too.)
    const bool shared = s.version && s.version.use_count() > 1;
    if (shared) {
        if (s.isMapped()) {
            auto own = std::make_shared<MmapAudioBuffer>();
            if (own->fromVector(s.mappedSamples->data(), s.mappedSamples->count())) {
                s.mappedSamples = std::move(own);
            } else {
                qWarning() << "[TrackModel] No mapping for a private copy of a shared source; copying it to the heap";
                s.samples = std::make_shared<QList<float>>(s.mappedSamples->data(),
                                                           s.mappedSamples->data() + s.mappedSamples->count());
                // Let go only after the heap list has been filled from it.
                s.mappedSamples.reset();
            }
        } else if (s.samples) {
            s.samples = std::make_shared<QList<float>>(*s.samples); // copied by the write access below
        } else {
            // Leaves before a new identity is given, so a record without samples stays as it was.
            return nullptr;
        }
        // A new identity: the other holders keep the old one with the caches
        // built from it (pyramid, denoised copy), and a paste of either no
        // longer takes the other for the same source. The counter carries on
        // from the old value, so no denoised version can match by accident.
        s.version = std::make_shared<std::atomic<quint64>>(s.currentVersion());
        // A fresh, still empty pyramid: reloading the old object would change it for the other
        // holders too. samplesChanged fills this one after the write.
        if (s.mipmap)
            s.mipmap = std::make_shared<AudioMipmap>();
        s.denoisedSamples.reset();
    }
    if (s.isMapped())
        return s.mappedSamples->data();
    // The write access detaches the list from lists outside the model that
    // still share it (the pyramid's, an importer's).
    return s.samples && !s.samples->isEmpty() ? s.samples->data() : nullptr;
}

// To follow a write through writableSamples, with the half-open frame range written. Block peaks
// are redone for that range only, the pyramid is reloaded whole, and the mixes of the tracks using
// this source are dropped.
void TrackModel::samplesChanged(AudioSource& s, qint64 fromFrame, qint64 toFrame)
{
    s.touch();
    s.denoisedSamples.reset();
    s.dirty = true;
    updateSourcePeaksInRange(s, fromFrame, toFrame);
    if (s.mipmap) {
        if (s.isMapped())
            s.mipmap->loadFromMapped(s.mappedSamples, s.sampleCount(), s.channels, s.sampleRate);
        else
            s.mipmap->loadFromVector(s.ensureSamplesList(), s.channels, s.sampleRate);
    }
    // Records on other tracks may share this identity and so play the same samples. One match is
    // enough to invalidate a track.
    const void* id = s.version.get();
    for (auto& t : m_tracks) {
        for (const AudioSource& o : t->sources) {
            if (o.version.get() == id) {
                invalidateFlatCache(*t);
                break;
            }
        }
    }
}

// --------------------------------------------------------------------- peaks

void TrackModel::updateSourcePeaksInRange(AudioSource& s, long long startFrame, long long endFrame)
{
    const qint64 n = s.frameCount();
    if (s.channels < 1 || n < 1)
        return;
    const qint64 from = std::max<qint64>(startFrame, 0);
    const qint64 to = std::min<qint64>(endFrame, n);
    if (from >= to)
        return;
    // Blocks are 1024 frames. Writing frames 1500 to 3000 redoes blocks 1 and 2, since (3000 - 1)
    // / 1024 = 2.
    const qint64 last = (to - 1) / 1024;
    if (s.peaks.size() < last + 1)
        s.peaks.resize(last + 1, 0.0f);
    // Each touched block is scanned whole, not just its written part, because a write can also
    // lower the peak. The last block is cut at the source's end.
    for (qint64 b = from / 1024; b <= last; ++b)
        s.peaks[b] = std::min(1.0f, rawPeakAbs(s, b * 1024, std::min(n, b * 1024 + 1024)));
}

// One column per 1024 timeline frames, built from the stored block peaks without reading samples.
// Fades are not applied, and where clips overlap the louder one counts rather than their sum.
QVariantList TrackModel::trackPeaks(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    if (!t)
        return {};
    const qint64 F = trackEnd(*t);
    if (F <= 0)
        return {};
    const qint64 B = (F + 1023) / 1024;
    QList<float> out(B, 0.0f);
    for (const Clip& c : t->clips) {
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size() || c.length <= 0)
            continue;
        const QList<float>& peaks = t->sources[c.sourceIdx].peaks;
        const qint64 j0 = std::max<qint64>(c.sourceOffset / 1024, 0);
        const qint64 j1 = std::min<qint64>((c.sourceOffset + c.length - 1) / 1024, peaks.size() - 1);
        for (qint64 j = j0; j <= j1; ++j) {
            // Timeline frame where source block j begins. With sourceOffset 1500 and timelineStart
            // 5000, block 1 begins at 1024 + 5000 - 1500 = 4524 and lands in column 4. The block
            // counts whole even though the clip starts inside it.
            const qint64 p = j * 1024 + c.timelineStart - c.sourceOffset;
            // A block beginning up to 1023 frames before zero still reaches into column 0, and the
            // division truncates towards zero to put it there.
            if (p < -1023)
                continue;
            const qint64 target = p / 1024;
            if (target < B)
                out[target] = std::max(out[target], peaks[j]);
        }
    }
    return toVariantList(out);
}

// About one column per 1024 frames, or more when the clip is drawn wider than that. Fades are not
// applied.
QVariantList TrackModel::clipPeaks(int trackIndex, int clipIndex, int pixelWidth) const
{
    return readClipPeaks(*this, trackIndex, clipIndex, [pixelWidth](const Clip& c, const AudioSource& s) {
        const qint64 L = c.length;
        const qint64 end = std::min(s.frameCount(), c.sourceOffset + L);
        // Rounded up: 3000 frames give 3 columns. With a pixelWidth of 100 they become 100 columns
        // of 30 frames, which stored peaks are too coarse for.
        qint64 B = (L + 1023) / 1024;
        bool stored = true;
        if (pixelWidth > 0 && B < pixelWidth) {
            B = std::min(pixelWidth, 12000);
            stored = (L / B == 1024);
        }
        B = std::min<qint64>(B, 24000);
        QList<float> out(B);
        for (qint64 k = 0; k < B; ++k) {
            const qint64 from = columnEdge(c.sourceOffset, L, B, k);
            const qint64 to = std::min(end, columnEdge(c.sourceOffset, L, B, k + 1));
            // A stored peak stands in only for a column that is exactly one block. A 4096-frame
            // clip at offset 2048 takes blocks 2 to 5 directly; 3000 frames split into columns of
            // 1000, which are scanned.
            if (stored && from % 1024 == 0 && to - from == 1024 && from >= 0 && from / 1024 < s.peaks.size())
                out[k] = s.peaks[from / 1024];
            else
                out[k] = rawPeakAbs(s, from, to);
        }
        return out;
    });
}

// Peaks of the part of a clip between two fractions of its length, with the fades applied.
QVariantList TrackModel::clipPeaksVisible(int trackIndex, int clipIndex, double fracStart, double fracEnd,
                                          int pixelWidth) const
{
    if (pixelWidth <= 0)
        return {};
    const auto read = [fracStart, fracEnd, pixelWidth](const Clip& c, const AudioSource& s) {
        const qint64 L = c.length;
        const double fs = std::clamp(fracStart, 0.0, 1.0);
        const double fe = std::max(fs, std::min(fracEnd, 1.0));
        if (fs >= fe)
            return QList<float>();
        const qint64 vs = c.sourceOffset + qint64(fs * double(L));
        // Taken as the difference of two rounded positions, so a window ending at a fraction meets
        // the one starting there.
        const qint64 vl = c.sourceOffset + qint64(fe * double(L)) - vs;
        if (vl <= 0)
            return QList<float>();
        const qint64 B = std::min(pixelWidth, 24000);
        const qint64 per = vl / B;
        // Zoomed out this far, a column takes the loudest stored block it touches. It may thus
        // show a peak lying just outside its edges, in return for not scanning samples.
        const bool stored = per >= 1024 && !s.peaks.isEmpty();
        const qint64 N = s.frameCount();
        QList<float> out(B);
        for (qint64 k = 0; k < B; ++k) {
            const qint64 from = columnEdge(vs, vl, B, k);
            const qint64 toRaw = columnEdge(vs, vl, B, k + 1);
            const qint64 to = std::min(N, toRaw);
            float v = 0.0f;
            if (stored) {
                const qint64 i0 = from / 1024;
                const qint64 i1 = to < 1 ? i0 : (to - 1) / 1024;
                for (qint64 i = std::max<qint64>(i0, 0); i <= i1 && i < s.peaks.size(); ++i)
                    v = std::max(v, s.peaks[i]);
            } else {
                v = rawPeakAbs(s, from, to);
            }
            if (c.fadeInLen > 0 || c.fadeOutLen > 0) {
                // The column's middle, in frames from the clip's start. It uses the uncut edge so
                // that the source's end does not shift the fade.
                const qint64 m = (from + toRaw) / 2 - c.sourceOffset;
                // Linear gain: with a fade-in of 1000 frames, m = 249 gives 0.25. Where both fades
                // cover the column, the smaller gain wins.
                double f = (c.fadeInLen > 0 && m < c.fadeInLen) ? double(m + 1) / double(c.fadeInLen) : 1.0;
                if (c.fadeOutLen > 0 && m >= L - c.fadeOutLen && double(L - m) / double(c.fadeOutLen) < f)
                    f = double(L - m) / double(c.fadeOutLen);
                v *= float(std::clamp(f, 0.0, 1.0));
            }
            out[k] = v;
        }
        return out;
    };
    return readClipPeaks(*this, trackIndex, clipIndex, read);
}

// Columns have a fixed width in time instead of a fixed count, so a growing clip gains columns
// while the full ones keep their edges. At less than one frame per pixel the result is empty.
QVariantList TrackModel::clipPeaksLive(int trackIndex, int clipIndex, double secPerPixel) const
{
    if (secPerPixel <= 0)
        return {};
    return readClipPeaks(*this, trackIndex, clipIndex, [secPerPixel](const Clip& c, const AudioSource& s) {
        const qint64 L = c.length;
        const double fpp = double(s.sampleRate) * secPerPixel;
        if (fpp < 1.0)
            return QList<float>();
        // At 48000 Hz and 0.5 s per pixel a column is 24000 frames, so 60000 frames need 3
        // columns, the last only half full.
        const qint64 B = qint64(std::ceil(double(L) / fpp));
        const qint64 end = std::min(s.frameCount(), c.sourceOffset + L);
        QList<float> out(B, 0.0f);
        if (s.channels >= 1) {
            for (qint64 k = 0; k < B; ++k) {
                // Computed from k each time rather than summed, so a fractional width does not
                // drift.
                const qint64 from = c.sourceOffset + qint64(std::floor(double(k) * fpp));
                const qint64 to = std::min(end, c.sourceOffset + qint64(std::floor(double(k + 1) * fpp)));
                out[k] = rawPeakAbs(s, from, to);
            }
        }
        return out;
    });
}

QList<float> TrackModel::clipRawPeaks(int trackIndex, int clipIndex) const
{
    // Blocks of the whole source, not cut to the clip's offset and length.
    return readClipSource(*this, trackIndex, clipIndex, [](const Clip&, const AudioSource& s) { return s.peaks; });
}

qint64 TrackModel::clipCurrentLength(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return 0;
    return t->clips[clipIndex].length;
}

std::shared_ptr<AudioMipmap> TrackModel::clipMipmap(int trackIndex, int clipIndex) const
{
    return readClipSource(*this, trackIndex, clipIndex, [](const Clip&, const AudioSource& s) { return s.mipmap; });
}

void TrackModel::updateTrackLevel(int index, float left, float right)
{
    QMutexLocker lock(&m_mutex);
    Track* t = track(index);
    if (!t)
        return;
    // Relaxed order is enough, as the levels announce no other data. The two getters lock
    // separately, so a left and a right value read in turn may come from different updates.
    t->levelLeft.store(left, std::memory_order_relaxed);
    t->levelRight.store(right, std::memory_order_relaxed);
}

float TrackModel::getTrackLevelLeft(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? t->levelLeft.load(std::memory_order_relaxed) : 0.0f;
}

float TrackModel::getTrackLevelRight(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? t->levelRight.load(std::memory_order_relaxed) : 0.0f;
}
