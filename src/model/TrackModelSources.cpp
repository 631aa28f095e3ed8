// Whole tracks, sources, saved audio states and recording of TrackModel.
#include "TrackModel.h"

#include "NonFinite.h"
#include "PoolHandOff.h"
#include "RecoveryStream.h"
#include "RecoveryWorker.h"
#include "SourceOverview.h"
#include "TrackFxChain.h"

#include <QDebug>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>

#include <cstring>
#include <numeric>

namespace {

constexpr int kRecoveryJobFloats = 1 << 24;
// A copy's stream never holds more than this (about a minute at 48 kHz stereo).
constexpr qint64 kMaxCopyStreamFloats = qint64(1) << 23;

// Frames per peak entry, as updateSourcePeaksInRange keeps them.
constexpr qint64 kPeakFrames = 1024;
// Peak entries one pool task scans: a million frames.
constexpr qint64 kPeaksPerTask = 1024;

using fx::kNonFiniteBits;
using fx::maxMagnitudeBits;

// Zeroes the non-finite samples of an outside buffer and computes its peak
// entries (as updateSourcePeaksInRange does), in tasks spread over the thread
// pool; returns how many samples were zeroed. A mapped file is read through
// the page cache into a small buffer on the stack rather than through its
// mapping, which would fault in every page of it; only an entry found to hold
// a non-finite sample is written, so the mapping's pages stay the file's.
qint64 cleanAndMeasure(MmapAudioBuffer& buffer, int channels, QList<float>& peaks)
{
    float* const data = buffer.data();
    const qint64 count = buffer.count();
    const qint64 frames = count / channels;
    const qint64 entries = (frames + kPeakFrames - 1) / kPeakFrames;
    const qint64 entryFloats = kPeakFrames * channels;
    constexpr qint64 kStagingFloats = 16384;
    const bool fromFile = buffer.isFileMapping() && entryFloats <= kStagingFloats;
    peaks = QList<float>(entries, 0.0f);
    float* out = peaks.data();
    std::atomic<qint64> cleaned{0};
    std::vector<qint64> tasks(size_t((entries + kPeaksPerTask - 1) / kPeaksPerTask));
    std::iota(tasks.begin(), tasks.end(), qint64(0));
    poolhandoff::handOver(&tasks);
    QtConcurrent::blockingMap(tasks, [&](qint64 task) {
        poolhandoff::takeOver(&tasks);
        float staging[kStagingFloats];
        const qint64 first = task * kPeaksPerTask;
        const qint64 last = std::min(entries, first + kPeaksPerTask);
        const qint64 perPiece = fromFile ? kStagingFloats / entryFloats : last - first;
        qint64 replaced = 0;
        for (qint64 piece = first; piece < last; piece += perPiece) {
            const qint64 pieceEnd = std::min(last, piece + perPiece);
            const qint64 from = piece * entryFloats;
            const qint64 to = std::min(frames, pieceEnd * kPeakFrames) * channels;
            const float* read = data + from;
            if (fromFile && buffer.readFromFile(from, staging, to - from))
                read = staging;
            for (qint64 e = piece; e < pieceEnd; ++e) {
                const qint64 at = e * entryFloats;
                const qint64 n = std::min(to, at + entryFloats) - at;
                std::int32_t m = maxMagnitudeBits(read + (at - from), n);
                if (m >= kNonFiniteBits) {
                    replaced += fx::zeroNonFinite(data + at, n);
                    m = maxMagnitudeBits(data + at, n);
                }
                float p;
                std::memcpy(&p, &m, sizeof p);
                out[e] = std::min(1.0f, p);
            }
        }
        cleaned.fetch_add(replaced, std::memory_order_relaxed);
        poolhandoff::handOver(&cleaned);
    });
    poolhandoff::takeOver(&cleaned);
    // The floats of a trailing partial frame are played by nobody but are kept.
    return cleaned.load() + fx::zeroNonFinite(data + frames * channels, count - frames * channels);
}

} // namespace

TrackModel::AudioSource TrackModel::makeSource(int sampleRate, int channels) const
{
    AudioSource s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.dirty = true;
    s.mipmap = std::make_shared<AudioMipmap>();
    return s;
}

QVariantMap TrackModel::getTrackData(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    if (!t)
        return {};
    const bool hasClips = !t->clips.isEmpty();
    return {
        {"name", t->name},
        {"color", t->color},
        {"inputDevice", t->inputDevice},
        {"inputDeviceName", t->inputDeviceName},
        {"inputMode", t->inputMode},
        {"inputChannelIndex", t->inputChannelIndex},
        {"gain", t->gain.load(std::memory_order_relaxed)},
        {"pan", t->pan.load(std::memory_order_relaxed)},
        {"muted", t->muted.load(std::memory_order_relaxed)},
        {"solo", t->solo.load(std::memory_order_relaxed)},
        {"armed", t->armed.load(std::memory_order_relaxed)},
        {"duration", hasClips ? double(trackEnd(*t)) / referenceRate(*t) : 0.0},
        {"hasAudio", hasClips},
    };
}

int TrackModel::addTrackFromSnapshot(const QVariantMap& snap)
{
    auto t = trackFromSnapshot(snap);
    const int row = int(m_tracks.size());
    beginInsertRows(QModelIndex(), row, row);
    {
        QMutexLocker lock(&m_mutex);
        m_tracks.push_back(std::move(t));
        m_trackCount.store(int(m_tracks.size()), std::memory_order_relaxed);
    }
    endInsertRows();
    emit countChanged();
    return row;
}

int TrackModel::addSourceToTrack(int trackIndex, const QList<float>& samples, int sampleRate, int channels)
{
    QList<float> shared = samples; // implicitly shared, not copied
    if (!validIndex(trackIndex))
        return -1;
    int s;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        AudioSource src = makeSource(sampleRate, channels);
        src.samples = std::make_shared<QList<float>>(std::move(shared));
        src.mipmap->loadFromVector(*src.samples, channels, sampleRate);
        t->sources.append(std::move(src));
        s = int(t->sources.size()) - 1;
        updateSourcePeaksInRange(t->sources[s], 0, t->sources[s].frameCount());
        invalidateFlatCache(*t);
    }
    emit trackPeaksUpdated(trackIndex);
    return s;
}

int TrackModel::addSourceToTrack(int trackIndex, QList<float>&& samples, int sampleRate, int channels)
{
    if (!validIndex(trackIndex))
        return -1;
    // Mapping happens before the lock: copying gigabytes must not hold up playback.
    std::shared_ptr<MmapAudioBuffer> mapped;
    if (samples.size() >= kMapThresholdFloats) {
        mapped = std::make_shared<MmapAudioBuffer>();
        if (mapped->fromVector(samples.constData(), samples.size())) {
            qDebug() << "[MmapAudioBuffer] Source mapeado en disco:" << samples.size() << "floats ("
                     << qint64(samples.size()) * 4 / 1048576 << "MB)";
            samples = QList<float>();
        } else {
            qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
            mapped.reset();
        }
    }
    int s;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        AudioSource src = makeSource(sampleRate, channels);
        src.samples = std::make_shared<QList<float>>(std::move(samples));
        if (mapped) {
            src.mappedSamples = mapped;
            src.mipmap->loadFromMapped(mapped, mapped->count(), channels, sampleRate);
        } else {
            src.mipmap->loadFromVector(*src.samples, channels, sampleRate);
        }
        t->sources.append(std::move(src));
        s = int(t->sources.size()) - 1;
        updateSourcePeaksInRange(t->sources[s], 0, t->sources[s].frameCount());
        invalidateFlatCache(*t);
    }
    emit trackPeaksUpdated(trackIndex);
    return s;
}

int TrackModel::addMappedSourceToTrack(int trackIndex, std::shared_ptr<MmapAudioBuffer> buffer, int sampleRate,
                                       int channels)
{
    if (!validIndex(trackIndex) || !buffer || !buffer->data() || buffer->count() <= 0 || channels < 1)
        return -1;
    const qint64 count = buffer->count();
    QList<float> peaks;
    if (const qint64 cleaned = cleanAndMeasure(*buffer, channels, peaks); cleaned > 0)
        qWarning() << "[TrackModel] non-finite samples set to 0 in an added source:" << cleaned;
    int s;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t)
            return -1;
        AudioSource src = makeSource(sampleRate, channels);
        src.samples = std::make_shared<QList<float>>();
        src.mappedSamples = buffer;
        src.peaks = std::move(peaks);
        src.mipmap->loadFromMapped(std::move(buffer), count, channels, sampleRate);
        t->sources.append(std::move(src));
        s = int(t->sources.size()) - 1;
        invalidateFlatCache(*t);
    }
    emit trackPeaksUpdated(trackIndex);
    return s;
}

void TrackModel::addClipRaw(int trackIndex, int sourceIdx, qint64 timelineStart, qint64 sourceOffset, qint64 length,
                            qint64 fadeInLen, qint64 fadeOutLen, float gain, const QVariantList& envelope)
{
    if (!validIndex(trackIndex) || length <= 0)
        return;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (sourceIdx < 0 || sourceIdx >= t->sources.size())
            return;
        Clip c;
        c.sourceIdx = sourceIdx;
        c.timelineStart = timelineStart;
        c.sourceOffset = sourceOffset;
        c.length = length;
        c.fadeInLen = std::clamp<qint64>(fadeInLen, 0, length);
        c.fadeOutLen = std::clamp<qint64>(fadeOutLen, 0, length - c.fadeInLen);
        c.gain = gain;
        c.envelope = envelopeFromList(envelope);
        if (!clipFitsSource(c, t->sources[sourceIdx]))
            return;
        t->clips.append(std::move(c));
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
}

bool TrackModel::clearAudio(int index)
{
    if (!validIndex(index))
        return false;
    QList<AudioSource> gone;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(index);
        if (t->isRecording())
            return false;
        gone.swap(t->sources.edit());
        t->clips.clear();
        t->recordingClipIndex = -1;
        invalidateFlatCache(*t);
    }
    gone.clear();
    emitRowChanged(index, {DurationRole, HasAudioRole});
    emit trackPeaksUpdated(index);
    return true;
}

int TrackModel::trackSourceCount(int trackIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    return t ? int(t->sources.size()) : 0;
}

QList<float> TrackModel::trackSourceSamples(int trackIndex, int sourceIdx, int* sampleRate, int* channels) const
{
    if (sampleRate) *sampleRate = 48000;
    if (channels) *channels = 2;
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || sourceIdx < 0 || sourceIdx >= t->sources.size())
        return {};
    const AudioSource& s = t->sources[sourceIdx];
    if (sampleRate) *sampleRate = s.sampleRate;
    if (channels) *channels = s.channels;
    if (s.isMapped())
        return QList<float>(s.mappedSamples->data(), s.mappedSamples->data() + s.mappedSamples->count());
    return s.samples ? *s.samples : QList<float>();
}

const float* TrackModel::trackSourceData(int trackIndex, int sourceIdx, qint64* count, int* sampleRate,
                                         int* channels) const
{
    if (count) *count = 0;
    if (sampleRate) *sampleRate = 48000;
    if (channels) *channels = 2;
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || sourceIdx < 0 || sourceIdx >= t->sources.size())
        return nullptr;
    const AudioSource& s = t->sources[sourceIdx];
    if (count) *count = s.sampleCount();
    if (sampleRate) *sampleRate = s.sampleRate;
    if (channels) *channels = s.channels;
    return s.data();
}

namespace {

// What a view of a source on a track that records holds: its buffer and the
// record's identity, which makes a later in-place write of the record copy
// first (see writableSamples). Such a track's snapshot follows the take's
// growth, not every write, so its views are taken of the records themselves.
// A list take (when no mapping could be had) is held as an
// implicitly shared copy of the list, not through the record's pointer to it:
// it appends in place, and with the copy held its next block detaches it
// instead, copying the take once on the input thread. That is the price of
// this rare path; a mapped take never moves.
struct LiveViewHold
{
    std::shared_ptr<MmapAudioBuffer> mapped;
    QList<float> list;
    std::shared_ptr<std::atomic<quint64>> identity;
};

// The view's samples, rate, layout and names of a record.
void describe(SourceView& v, const SourceRecord& s, const float* data, qint64 count)
{
    v.data = count > 0 ? data : nullptr;
    v.count = v.data ? count : 0;
    v.sampleRate = s.sampleRate;
    v.channels = s.channels;
    v.identity = s.version.get();
    v.version = s.currentVersion();
}

} // namespace

TrackModel::SourceView TrackModel::trackSourceView(int trackIndex, int sourceIdx) const
{
    SourceView v;
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || sourceIdx < 0 || sourceIdx >= t->sources.size())
        return v;
    v.recording = t->isRecording() && t->clips[t->recordingClipIndex].sourceIdx == sourceIdx;
    if (!t->isRecording()) {
        // The source's part of the track's snapshot: holding it holds the
        // record, so a bake made meanwhile writes into a copy of its own.
        std::shared_ptr<const PlaybackPlan::Track> snap = trackSnapshot(*t);
        const SourceRecord& s = snap->records[sourceIdx];
        describe(v, s, s.data(), s.sampleCount());
        v.keep = std::move(snap);
        return v;
    }
    const AudioSource& s = t->sources[sourceIdx];
    auto hold = std::make_shared<LiveViewHold>();
    hold->identity = s.version;
    if (s.isMapped()) {
        hold->mapped = s.mappedSamples;
        describe(v, s, hold->mapped->data(), hold->mapped->count());
    } else {
        if (s.samples)
            hold->list = *s.samples;
        describe(v, s, hold->list.constData(), hold->list.size());
    }
    v.keep = std::move(hold);
    return v;
}

QVariantMap TrackModel::getSourceSamples(int trackIndex, int sourceIdx) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t)
        return {{"error", "Invalid track index"}};
    if (sourceIdx < 0 || sourceIdx >= t->sources.size())
        return {{"error", "Invalid source index"}};
    const AudioSource& s = t->sources[sourceIdx];
    QVariantList list;
    const qint64 n = s.sampleCount();
    list.reserve(std::min<qint64>(n, 1'000'000));
    const float* d = s.data();
    for (qint64 i = 0; i < n; ++i)
        list << d[i];
    return {{"samples", list}, {"sampleRate", s.sampleRate}, {"channels", s.channels}, {"success", true}};
}

bool TrackModel::isSourceDirty(int trackIndex, int sourceIdx) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    return t && sourceIdx >= 0 && sourceIdx < t->sources.size() && t->sources[sourceIdx].dirty;
}

void TrackModel::setSourceDirty(int trackIndex, int sourceIdx, bool dirty)
{
    QMutexLocker lock(&m_mutex);
    Track* t = track(trackIndex);
    if (t && sourceIdx >= 0 && sourceIdx < t->sources.size())
        t->sources[sourceIdx].dirty = dirty;
}

QVariant TrackModel::saveTrackAudioState(int trackIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t)
        return {};
    return QVariant::fromValue(TrackAudioState{t->sources, t->clips});
}

bool TrackModel::restoreTrackAudioState(int trackIndex, const QVariant& state)
{
    if (!validIndex(trackIndex) || !state.canConvert<TrackAudioState>())
        return false;
    const TrackAudioState st = state.value<TrackAudioState>();
    // What the swap replaces is let go after the lock: a mix cache or a
    // source's last holder may be a gigabyte to free.
    QList<AudioSource> gone;
    QList<QList<float>> deadCaches;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (t->isRecording())
            return false;
        gone = std::move(t->sources);
        t->sources = st.sources;
        t->clips = st.clips;
        t->recordingClipIndex = -1;
        retireFlatCache(*t, deadCaches);
    }
    gone.clear();
    deadCaches.clear();
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
    emit trackPeaksUpdated(trackIndex);
    emit clipsChanged(trackIndex);
    return true;
}

TrackModel::ReleasedSources TrackModel::releaseUnusedSources()
{
    ReleasedSources out;
    QMutexLocker lock(&m_mutex);
    for (size_t ti = 0; ti < m_tracks.size(); ++ti) {
        Track& t = *m_tracks[ti];
        if (t.isRecording())
            continue;
        QList<bool> played(t.sources.size(), false);
        for (const Clip& c : std::as_const(t.clips))
            if (c.sourceIdx >= 0 && c.sourceIdx < played.size())
                played[c.sourceIdx] = true;
        for (qsizetype i = 0; i < t.sources.size(); ++i) {
            const AudioSource& s = std::as_const(t.sources)[i];
            if (played[i] || s.isReleased() || !s.version)
                continue;
            const void* id = s.version.get();
            if (m_noiseJobReads.contains(id) || m_rnnoiseWorkers.contains(DenoiseJobKey{&t, id}))
                continue;
            AudioSource stub;
            stub.version.reset();
            stub.sampleRate = s.sampleRate;
            stub.channels = s.channels;
            stub.releasedIdentity = id;
            out.append({int(ti), int(i), std::exchange(t.sources[i], std::move(stub))});
        }
    }
    return out;
}

void TrackModel::restoreReleasedSources(const ReleasedSources& records)
{
    QMutexLocker lock(&m_mutex);
    for (const ReleasedSource& r : records) {
        Track* t = track(r.track);
        if (!t || r.sourceIdx < 0 || r.sourceIdx >= t->sources.size())
            continue;
        const AudioSource& slot = std::as_const(t->sources)[r.sourceIdx];
        if (slot.isReleased() && slot.releasedIdentity == r.record.version.get())
            t->sources[r.sourceIdx] = r.record;
    }
}

int TrackModel::placeSource(QList<AudioSource>& list, AudioSource&& source)
{
    // Never the first slot: the first source gives its track the reference
    // rate and channel count, which a source of another kind would change.
    // Which slot is taken depends on the list alone, so an edit run again
    // from the same state puts its source where it did the first time.
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (std::as_const(list)[i].isReleased()) {
            list[i] = std::move(source);
            return int(i);
        }
    }
    list.append(std::move(source));
    return int(list.size()) - 1;
}

bool TrackModel::isSourceReleased(int trackIndex, int sourceIdx) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    return t && sourceIdx >= 0 && sourceIdx < t->sources.size() && t->sources[sourceIdx].isReleased();
}

// ------------------------------------------------- installing heavy edits

float* BuiltSamples::data() const
{
    if (mapped)
        return mapped->data();
    return list && !list->isEmpty() ? list->data() : nullptr;
}

qint64 BuiltSamples::count() const
{
    return mapped ? mapped->count() : (list ? list->size() : 0);
}

TrackModel::BuiltSamples TrackModel::zeroSamples(qint64 count)
{
    BuiltSamples b;
    if (count <= 0)
        return b;
    if (count >= kMapThresholdFloats) {
        auto m = std::make_shared<MmapAudioBuffer>();
        if (m->create(count)) {
            b.mapped = std::move(m);
            return b;
        }
        qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
    }
    b.list = std::make_shared<QList<float>>(count, 0.0f);
    return b;
}

namespace {

// Floats copied or measured between two reports of a long job's progress:
// a whole number of peak entries for any channel count up to 8.
constexpr qint64 kStepFloats = qint64(1) << 22;
// Floats of one copy: a step copied in one call into fresh pages of a
// mapping took ten times as long as the same step in pieces of this size.
constexpr qint64 kCopyPiece = qint64(1) << 16;

} // namespace

void TrackModel::copyFloats(float* to, const float* from, qint64 count, const OfflineEdit::Progress& progress)
{
    for (qint64 k = 0; k < count; k += kStepFloats) {
        const qint64 step = std::min(kStepFloats, count - k);
        for (qint64 p = k; p < k + step; p += kCopyPiece)
            std::memcpy(to + p, from + p, size_t(std::min(kCopyPiece, k + step - p)) * sizeof(float));
        if (progress)
            progress(double(k + step) / double(count));
    }
}

TrackModel::BuiltSamples TrackModel::copySamples(const AudioSource& s, const OfflineEdit::Progress& progress)
{
    BuiltSamples b;
    const qint64 n = s.sampleCount();
    const float* d = s.data();
    if (n <= 0 || !d)
        return b;
    if (s.isMapped()) {
        auto m = std::make_shared<MmapAudioBuffer>();
        if (m->create(n)) {
            copyFloats(m->data(), d, n, progress);
            b.mapped = std::move(m);
            return b;
        }
        qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
    }
    b.list = std::make_shared<QList<float>>(copiedList(d, n, progress));
    return b;
}

QList<float> TrackModel::copiedList(const float* from, qint64 count, const OfflineEdit::Progress& progress)
{
    if (!progress)
        return QList<float>(from, from + count);
    // Grown a step at a time within the room reserved at once, so each
    // step's fresh pages are cleared and filled while they are in the cache.
    QList<float> list;
    list.reserve(count);
    for (qint64 k = 0; k < count; k += kStepFloats) {
        const qint64 step = std::min(kStepFloats, count - k);
        list.resize(k + step);
        copyFloats(list.data() + k, from + k, step);
        progress(double(k + step) / double(count));
    }
    return list;
}

void TrackModel::measureBuilt(BuiltSamples& b, int channels, const OfflineEdit::Progress& progress)
{
    float* data = b.data();
    if (!progress || !data || channels < 1) {
        SourceOverview o = SourceOverview::of(data, b.count(), channels);
        b.peaks = o.takePeaks();
        b.levels = o.takeLevels();
        return;
    }
    // In pieces of whole peak entries, as an extraction adds them; the
    // overview is the one of() makes of the whole.
    SourceOverview o(b.count(), channels);
    const qint64 frames = o.frames();
    constexpr qint64 align = SourceOverview::kPieceAlign;
    const qint64 step = std::max(align, kStepFloats / channels / align * align);
    for (qint64 f = 0; f < frames; f += step) {
        const qint64 end = std::min(frames, f + step);
        o.add(data + f * channels, f, end);
        progress(double(end) / double(std::max<qint64>(frames, 1)));
    }
    fx::zeroNonFinite(data + frames * channels, b.count() - frames * channels);
    o.finish();
    b.peaks = o.takePeaks();
    b.levels = o.takeLevels();
}

std::shared_ptr<AudioMipmap> TrackModel::pyramidOf(const BuiltSamples& b, int channels, int sampleRate)
{
    auto p = std::make_shared<AudioMipmap>();
    if (b.mapped)
        p->loadBuiltMapped(b.mapped, b.mapped->count(), channels, sampleRate, b.levels);
    else if (b.list)
        p->loadBuilt(*b.list, channels, sampleRate, b.levels);
    return p;
}

void TrackModel::installBuiltLocked(AudioSource& s, BuiltSamples&& b, std::shared_ptr<AudioMipmap> pyramid,
                                    QList<AudioSource>& dead)
{
    dead.append(s);
    const quint64 v = s.currentVersion();
    s.samples = b.list ? std::move(b.list) : std::make_shared<QList<float>>();
    s.mappedSamples = std::move(b.mapped);
    s.peaks = std::move(b.peaks);
    // The counter carries on from the old value, so no denoised copy made
    // for another content can match by accident.
    s.version = std::make_shared<std::atomic<quint64>>(v + 1);
    s.denoisedSamples.reset();
    s.denoisedVersion = 0;
    s.mipmap = std::move(pyramid);
    s.dirty = true;
}

void TrackModel::retireFlatCache(Track& t, QList<QList<float>>& dead)
{
    t.flatCacheValid = false;
    if (!t.flatCache.isEmpty())
        dead.append(std::exchange(t.flatCache, QList<float>()));
    else
        t.flatCache = QList<float>();
}

bool TrackModel::sameClips(const QList<Clip>& a, const QList<Clip>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Clip& x = a[i];
        const Clip& y = b[i];
        if (x.sourceIdx != y.sourceIdx || x.timelineStart != y.timelineStart || x.sourceOffset != y.sourceOffset
            || x.length != y.length || x.fadeInLen != y.fadeInLen || x.fadeOutLen != y.fadeOutLen
            || x.gain != y.gain || x.muted != y.muted || x.envelope.size() != y.envelope.size())
            return false;
        for (qsizetype k = 0; k < x.envelope.size(); ++k)
            if (x.envelope[k].timeSec != y.envelope[k].timeSec || x.envelope[k].gain != y.envelope[k].gain)
                return false;
    }
    return true;
}

TrackModel::Track* TrackModel::unchangedTrack(const AudioSnapshot::Part& part, int* trackIndex)
{
    for (size_t ti = 0; ti < m_tracks.size(); ++ti) {
        Track& t = *m_tracks[ti];
        if (&t != part.record)
            continue;
        if (t.isRecording() || t.sources.size() != part.sources().size() || !sameClips(t.clips, part.clips()))
            return nullptr;
        for (qsizetype i = 0; i < t.sources.size(); ++i) {
            const AudioSource& now = std::as_const(t.sources)[i];
            const AudioSource& then = part.sources()[i];
            if (then.isReleased()) {
                if (!now.isReleased() || now.releasedIdentity != then.releasedIdentity)
                    return nullptr;
                continue;
            }
            if (now.isReleased() && now.releasedIdentity == then.version.get())
                continue;
            if (now.version != then.version || now.currentVersion() != then.currentVersion()
                || now.channels != then.channels)
                return nullptr;
        }
        if (trackIndex)
            *trackIndex = int(ti);
        return &t;
    }
    return nullptr;
}

TrackModel::AudioSnapshot TrackModel::snapshotAudio(const QList<int>& tracks) const
{
    AudioSnapshot snap;
    QMutexLocker lock(&m_mutex);
    for (int i : tracks) {
        const Track* t = track(i);
        if (!t || snap.part(i))
            continue;
        snap.tracks.append({i, t, t->isRecording(), t->gain.load(std::memory_order_relaxed), trackSnapshot(*t)});
    }
    return snap;
}

const AudioSnapshot::Part* AudioSnapshot::part(int trackIndex) const
{
    for (const Part& p : tracks)
        if (p.index == trackIndex)
            return &p;
    return nullptr;
}

int AudioSnapshot::clipCount(int trackIndex) const
{
    const Part* p = part(trackIndex);
    return p ? int(p->clips().size()) : 0;
}

// ----------------------------------------------------------------- recording

int TrackModel::beginRecording(int trackIndex, qint64 startFrame, int sampleRate, int channels)
{
    if (!validIndex(trackIndex) || channels < 1)
        return -1;
    // The take grows in a reserved mapping, so appending never moves or copies
    // what was recorded; only when no mapping can be had does it use a list.
    auto buffer = std::make_shared<MmapAudioBuffer>();
    if (!buffer->createGrowable(kMaxTakeFloats - kMaxTakeFloats % channels))
        buffer.reset();
    int clipIndex;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (t->isRecording() && m_recoveryWorker) // a take left open: close its copy
            m_recoveryWorker->enqueueCloseJob(trackIndex, t->clips[t->recordingClipIndex].sourceIdx);
        t->takeCopyStream.reset();
        AudioSource src = makeSource(sampleRate, channels);
        src.samples = std::make_shared<QList<float>>();
        if (buffer) {
            src.mappedSamples = buffer;
            src.peaks.reserve(buffer->capacity() / channels / 1024 + 1); // never regrown by copying
            src.mipmap->setLiveBuffer(buffer, channels, sampleRate);
        } else {
            src.mipmap->setLiveParams(channels, sampleRate);
        }
        t->sources.append(std::move(src));
        const int s = int(t->sources.size()) - 1;
        Clip c;
        c.sourceIdx = s;
        c.timelineStart = startFrame;
        t->clips.append(c);
        clipIndex = int(t->clips.size()) - 1;
        t->recordingClipIndex = clipIndex;
        t->live->takeFrames.store(0, std::memory_order_release);
        invalidateFlatCache(*t);
        if (!m_recoveryWorker) {
            m_recoveryWorker = new RecoveryWorker(this);
            ++m_recoveryGeneration;
        }
        m_recoveryWorker->enqueueOpenJob(trackIndex, s, sampleRate, channels);
        t->takeCopyGeneration = m_recoveryGeneration;
    }
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
    emit clipsChanged(trackIndex);
    return clipIndex;
}

void TrackModel::writeSamplesAt(int trackIndex, qint64 atFrame, const float* data, int frames, int, int channels)
{
    static const float kZeros[4096] = {};
    if (frames <= 0 || !data)
        return;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t)
            return;
        if (t->isRecording()) {
            Clip& c = t->clips[t->recordingClipIndex];
            if (c.sourceIdx >= 0 && c.sourceIdx < t->sources.size() && t->sources[c.sourceIdx].channels == channels) {
                AudioSource& s = t->sources[c.sourceIdx];
                const qint64 end = c.timelineStart + c.length;
                const qint64 gap = std::max<qint64>(0, atFrame - end);
                const qint64 before = s.sampleCount();
                const qint64 add = (gap + frames) * channels;
                bool ok;
                if (s.mappedSamples) {
                    // All or nothing, so the take, its clip and its copy stay in step.
                    ok = s.mappedSamples->count() + add <= s.mappedSamples->capacity()
                         && s.mappedSamples->appendZeros(gap * channels)
                         && s.mappedSamples->append(data, qint64(frames) * channels);
                } else {
                    QList<float>& list = s.ensureSamplesList();
                    ok = list.size() + add <= kMaxTakeFloats;
                    if (ok) {
                        list.resize(list.size() + gap * channels, 0.0f);
                        list.append(QList<float>(data, data + qint64(frames) * channels));
                    }
                }
                if (ok) {
                    c.length += gap + frames;
                    t->live->takeFrames.store(c.length, std::memory_order_release);
                    s.touch();
                    // The copy gets every float the take got, the gap's zeros
                    // first, so it stays frame for frame equal to the take.
                    if (!m_recoveryWorker || t->takeCopyGeneration != m_recoveryGeneration)
                        t->takeCopyGeneration = 0; // the copy on disk now lacks this block
                    if (t->takeCopyStream) {
                        // The recorder sends the block itself; the silence of
                        // a gap reaches only the take.
                        if (gap > 0)
                            t->takeCopyGeneration = 0;
                    } else if (m_recoveryWorker) {
                        const float* added = s.data() + before;
                        for (qint64 done = 0; done < add; done += kRecoveryJobFloats)
                            m_recoveryWorker->enqueueAppendJob(trackIndex, c.sourceIdx, added + done,
                                                               int(std::min<qint64>(kRecoveryJobFloats, add - done)));
                    }
                    const qint64 n = s.frameCount();
                    updateSourcePeaksInRange(s, n - frames, n);
                    if (s.mipmap) {
                        if (s.isMapped()) {
                            // The pyramid reads the shared take; it needs the count only.
                            for (qint64 left = gap + frames; left > 0;) {
                                const int step = int(std::min<qint64>(left, 1 << 20));
                                s.mipmap->appendSamples(data, step);
                                left -= step;
                            }
                        } else {
                            for (qint64 left = gap; left > 0;) {
                                const int step = int(std::min<qint64>(left, 4096 / channels));
                                s.mipmap->appendSamples(kZeros, step);
                                left -= step;
                            }
                            s.mipmap->appendSamples(data, frames);
                        }
                    }
                    dropFlatCache(*t);
                }
            }
        }
    }
    emit trackPeaksUpdated(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
}

std::shared_ptr<MmapAudioBuffer> TrackModel::takeBuffer(int trackIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || !t->isRecording())
        return nullptr;
    const Clip& c = t->clips[t->recordingClipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
        return nullptr;
    const AudioSource& s = t->sources[c.sourceIdx];
    return s.isMapped() && s.mappedSamples->isGrowable() ? s.mappedSamples : nullptr;
}

TrackModel::TakePublish TrackModel::publishTakeFrames(int trackIndex, const MmapAudioBuffer* buffer, qint64 frames)
{
    if (!buffer || frames <= 0)
        return TakePublish::Published;
    if (!m_mutex.tryLock())
        return TakePublish::Busy;
    auto unlock = qScopeGuard([this] { m_mutex.unlock(); });
    // The take is found by its buffer: a track moved or removed meanwhile
    // must not receive another track's frames.
    auto recordsInto = [buffer](Track* t) {
        if (!t || !t->isRecording())
            return false;
        const Clip& c = t->clips[t->recordingClipIndex];
        return c.sourceIdx >= 0 && c.sourceIdx < t->sources.size()
               && t->sources[c.sourceIdx].mappedSamples.get() == buffer;
    };
    int at = recordsInto(track(trackIndex)) ? trackIndex : -1;
    for (int i = 0; at < 0 && i < int(m_tracks.size()); ++i) {
        if (recordsInto(m_tracks[size_t(i)].get()))
            at = i;
    }
    if (at < 0)
        return TakePublish::Gone;
    Track* t = track(at);
    Clip& c = t->clips[t->recordingClipIndex];
    AudioSource& s = t->sources[c.sourceIdx];
    const qint64 before = s.sampleCount();
    const qint64 add = frames * s.channels;
    if (!s.mappedSamples->appendWritten(add))
        return TakePublish::Gone;
    c.length += frames;
    // The snapshot follows the take through its live length, not a new plan.
    t->live->takeFrames.store(c.length, std::memory_order_release);
    s.touch();
    if (!m_recoveryWorker || t->takeCopyGeneration != m_recoveryGeneration)
        t->takeCopyGeneration = 0; // the copy on disk now lacks this block
    if (!t->takeCopyStream && m_recoveryWorker) {
        const float* added = s.data() + before;
        for (qint64 done = 0; done < add; done += kRecoveryJobFloats)
            m_recoveryWorker->enqueueAppendJob(at, c.sourceIdx, added + done,
                                               int(std::min<qint64>(kRecoveryJobFloats, add - done)));
    }
    const qint64 n = s.frameCount();
    updateSourcePeaksInRange(s, n - frames, n);
    if (s.mipmap) {
        // The pyramid reads the shared take; it needs the count only.
        for (qint64 left = frames; left > 0;) {
            const int step = int(std::min<qint64>(left, 1 << 20));
            s.mipmap->appendSamples(s.data() + before, step);
            left -= step;
        }
    }
    invalidateFlatCache(*t);
    m_mutex.unlock();
    unlock.dismiss();
    emit trackPeaksUpdated(at);
    emitRowChanged(at, {DurationRole, HasAudioRole});
    return TakePublish::Published;
}

void TrackModel::finishRecording(int trackIndex)
{
    if (!validIndex(trackIndex))
        return;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        const int c = t->recordingClipIndex;
        t->recordingClipIndex = -1;
        const std::shared_ptr<RecoveryStream> fed = std::exchange(t->takeCopyStream, nullptr);
        if (c >= 0 && c < t->clips.size()) {
            const int si = t->clips[c].sourceIdx;
            if (m_recoveryWorker)
                m_recoveryWorker->enqueueCloseJob(trackIndex, si);
            if (si >= 0 && si < t->sources.size()) {
                AudioSource& s = t->sources[si];
                // The take's copy is its backup only when it got every block;
                // otherwise the backup must still write it.
                s.dirty = t->takeCopyGeneration == 0 || (fed && !fed->complete());
                if (!s.mipmap)
                    s.mipmap = std::make_shared<AudioMipmap>();
                if (s.isMapped()) {
                    s.mipmap->loadFromMapped(s.mappedSamples, s.mappedSamples->count(), s.channels, s.sampleRate);
                } else {
                    s.ensureSamplesList();
                    s.mipmap->loadFromVector(*s.samples, s.channels, s.sampleRate);
                }
            }
            // The take is a step of the edit history, whose steps address
            // clips by their place in start order: closed, it takes its own.
            sortByStart(t->clips.edit());
        }
    }
    emit clipsChanged(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
}

std::shared_ptr<RecoveryStream> TrackModel::feedTakeCopy(int trackIndex, qint64 capacityFrames)
{
    if (!validIndex(trackIndex) || capacityFrames < 1)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    Track* t = track(trackIndex);
    if (!t->isRecording() || !m_recoveryWorker || t->takeCopyStream
        || t->takeCopyGeneration != m_recoveryGeneration)
        return nullptr;
    const Clip& c = t->clips[t->recordingClipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
        return nullptr;
    const int channels = t->sources[c.sourceIdx].channels;
    auto stream = std::make_shared<RecoveryStream>(
        channels, std::min(capacityFrames, kMaxCopyStreamFloats / std::max(1, channels)));
    m_recoveryWorker->enqueueFeedJob(trackIndex, c.sourceIdx, stream);
    t->takeCopyStream = stream;
    return stream;
}

int TrackModel::recordingClipIndex(int trackIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    return t ? t->recordingClipIndex : -1;
}

double TrackModel::recordingClipLengthSec(int trackIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || !t->isRecording())
        return -1.0;
    const Clip& c = t->clips[t->recordingClipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size() || t->sources[c.sourceIdx].sampleRate <= 0)
        return -1.0;
    return double(c.length) / double(t->sources[c.sourceIdx].sampleRate);
}

bool TrackModel::isSourceRecording(int trackIndex, int sourceIdx) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    return t && t->isRecording() && t->clips[t->recordingClipIndex].sourceIdx == sourceIdx;
}

void TrackModel::stopRecoveryWorker()
{
    RecoveryWorker* w;
    {
        // Taken out under the lock so that no recording block can reach a
        // writer that is being destroyed; deleted outside it (it drains first).
        QMutexLocker lock(&m_mutex);
        w = std::exchange(m_recoveryWorker, nullptr);
    }
    delete w;
}

RecoveryWorker* TrackModel::recoveryWorker() const
{
    QMutexLocker lock(&m_mutex);
    return m_recoveryWorker;
}
