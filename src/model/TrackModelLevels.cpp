// Level measurement of clips and tracks, and the bakes that write gains into
// the samples; plus the staging shared by every offline write.
#include "TrackModel.h"

#include "LevelMath.h"
#include "Loudness.h"
#include "ProgressShares.h"
#include "SourceOverview.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Source frames [first, end) that a clip shows, within its source.
std::pair<qint64, qint64> clipRange(const TrackModel::Clip& c, const TrackModel::AudioSource& s)
{
    const qint64 first = std::max<qint64>(c.sourceOffset, 0);
    const qint64 end = std::min(c.sourceOffset + c.length, s.frameCount());
    return {first, std::max(first, end)};
}

} // namespace

// ------------------------------------------------------------------ staging

qint64 TrackModel::offlineFrame(double sec, double rate)
{
    const double f = sec * rate;
    if (!(f == f))
        return 0;
    return qint64(std::clamp(f, -9.0e15, 9.0e15));
}

TrackModel::StagedSource TrackModel::stageSource(const Track& t, int sourceIdx)
{
    StagedSource st;
    if (sourceIdx < 0 || sourceIdx >= t.sources.size())
        return st;
    const AudioSource& s = t.sources[sourceIdx];
    // Holding the buffer costs nothing here: the list is shared, not copied,
    // and a mapping stays mapped while held. A write made meanwhile detaches
    // or copies, so what is held keeps the content of this moment.
    if (s.isMapped())
        st.mapped = s.mappedSamples;
    else if (s.samples)
        st.list = *s.samples;
    st.identity = s.version;
    st.version = s.currentVersion();
    st.track = &t;
    st.sourceIdx = sourceIdx;
    st.channels = s.channels;
    st.sampleRate = s.sampleRate;
    return st;
}

TrackModel::AudioSource* TrackModel::stagedTarget(const StagedSource& staged, int* trackIndex)
{
    const auto id = staged.identity.lock();
    if (!id)
        return nullptr;
    for (size_t ti = 0; ti < m_tracks.size(); ++ti) {
        Track& t = *m_tracks[ti];
        if (&t != staged.track)
            continue;
        if (t.isRecording())
            return nullptr;
        // The index first (where it was staged), then anywhere on the track:
        // a source that went matches nothing, whatever took its index.
        for (qsizetype i = 0; i < t.sources.size(); ++i) {
            AudioSource& s = t.sources[(i + staged.sourceIdx) % t.sources.size()];
            if (s.version == id && s.currentVersion() == staged.version && s.channels == staged.channels) {
                if (trackIndex)
                    *trackIndex = int(ti);
                return &s;
            }
        }
        return nullptr;
    }
    return nullptr;
}

bool TrackModel::installFrames(const StagedSource& staged, qint64 fromFrame, const float* frames, qint64 count,
                               const char* tag)
{
    QMutexLocker lock(&m_mutex);
    AudioSource* s = stagedTarget(staged, nullptr);
    const qint64 ch = staged.channels;
    if (!s || fromFrame < 0 || (fromFrame + count) * ch > s->sampleCount()) {
        qDebug() << tag << "Result dropped: its source changed or went while it was computed";
        return false;
    }
    float* d = writableSamples(*s);
    if (!d) {
        qWarning() << tag << "Result dropped: no writable copy of the source";
        return false;
    }
    std::memcpy(d + fromFrame * ch, frames, size_t(count * ch) * sizeof(float));
    samplesChanged(*s, fromFrame, fromFrame + count);
    return true;
}

// -------------------------------------------------------------- measurement
//
// Measurements read a snapshot of the track: the lock is held to take its
// records, the samples are read after it, so a measurement of an hour never
// holds up the audio threads.

double AudioSnapshot::trackLoudnessDb(int trackIndex) const
{
    const Part* p = part(trackIndex);
    if (!p)
        return level::kSilentDb;
    double sum = 0.0;
    qint64 count = 0;
    for (const ClipRecord& c : p->clips()) {
        if (c.sourceIdx < 0 || c.sourceIdx >= p->sources().size())
            continue;
        const SourceRecord& s = p->sources()[c.sourceIdx];
        if (s.channels < 1 || !s.data())
            continue;
        const auto [first, end] = clipRange(c, s);
        sum += level::sumOfSquares(s.data() + first * s.channels, (end - first) * s.channels);
        count += (end - first) * s.channels;
    }
    return level::rmsDb(sum, count);
}

double AudioSnapshot::clipLoudnessLufs(int trackIndex, int clipIndex) const
{
    const Part* p = part(trackIndex);
    if (!p || clipIndex < 0 || clipIndex >= p->clips().size())
        return loudness::kNoLoudness;
    const ClipRecord& c = p->clips()[clipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= p->sources().size() || p->sources()[c.sourceIdx].channels < 1)
        return loudness::kNoLoudness;
    const SourceRecord& s = p->sources()[c.sourceIdx];
    const auto [first, end] = clipRange(c, s);
    // A source with no rate has no blocks: the kernel gives no loudness for it.
    if (!s.data() || end <= first)
        return loudness::kNoLoudness;
    std::function<void(double)> told;
    qint64 reported = 0;
    if (measured) {
        told = [this, &reported, frames = end - first](double part) {
            const qint64 now = qint64(part * double(frames));
            if (now > reported) {
                measured(now - reported);
                reported = now;
            }
        };
    }
    return loudness::integratedLufs(s.data() + first * s.channels, end - first, s.channels, s.sampleRate, told);
}

double AudioSnapshot::clipPeakDb(int trackIndex, int clipIndex) const
{
    const Part* p = part(trackIndex);
    if (!p || clipIndex < 0 || clipIndex >= p->clips().size())
        return level::kSilentDb;
    const ClipRecord& c = p->clips()[clipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= p->sources().size())
        return level::kSilentDb;
    const SourceRecord& s = p->sources()[c.sourceIdx];
    if (s.channels < 1 || !s.data())
        return level::kSilentDb;
    const auto [first, end] = clipRange(c, s);
    // Every clip rectangle asks for its peak when it is made: from the
    // pyramid that costs a few entries, where the samples of an episode's
    // clips are the whole episode read on the GUI thread.
    float peak = 0.0f;
    if (!s.mipmap || !s.mipmap->peakMagnitude(s.data(), first, end, &peak))
        peak = level::samplePeak(s.data() + first * s.channels, (end - first) * s.channels);
    return level::peakDb(peak);
}

double TrackModel::computeTrackLoudnessDb(int trackIndex) const
{
    return snapshotAudio({trackIndex}).trackLoudnessDb(trackIndex);
}

double TrackModel::computeClipLoudnessLufs(int trackIndex, int clipIndex) const
{
    return snapshotAudio({trackIndex}).clipLoudnessLufs(trackIndex, clipIndex);
}

double TrackModel::computeClipPeakDb(int trackIndex, int clipIndex) const
{
    return snapshotAudio({trackIndex}).clipPeakDb(trackIndex, clipIndex);
}

// -------------------------------------------------------------------- bakes

namespace {

// Floats one step of a bake writes and measures while they are in the cache:
// a whole number of peak entries for any channel count up to 8.
constexpr qint64 kBakeStepFrames = 1024 * 64;

// What the steps of a clip bake cost, about, per sample (the loudness per
// frame, since it reads two channels whatever the source has), for its
// progress; a copy into fresh pages varies the most.
constexpr double kLoudnessWeight = 3.0;
constexpr double kCopyWeight = 3.0;
constexpr double kGainWeight = 1.5;
constexpr double kOverviewWeight = 0.6;

// Runs ops over [0, frames) in steps of whole peak entries, reporting the
// share done of the edit's whole work (doneBefore + this / total).
template <typename Op>
void inSteps(qint64 frames, const TrackModel::OfflineEdit::Progress& progress, double doneBefore, double total,
             Op op)
{
    for (qint64 f = 0; f < frames; f += kBakeStepFrames) {
        const qint64 n = std::min(kBakeStepFrames, frames - f);
        op(f, n);
        if (progress && total > 0)
            progress((doneBefore + double(f + n)) / total);
    }
}

} // namespace

TrackModel::OfflineEditPtr TrackModel::gainBakeEdit(int trackIndex, std::function<float(const AudioSnapshot&)> plan)
{
    struct State
    {
        AudioSnapshot snap;
        float factor = 1.0f;
        float g = 1.0f;
        bool scaled = false;
        QList<int> which;
        QList<BuiltSamples> built;
    };
    auto st = std::make_shared<State>();
    st->snap = snapshotAudio({trackIndex});
    const AudioSnapshot::Part* p = st->snap.part(trackIndex);
    if (!p || p->recording || (!plan && level::isUnityGain(p->gain)))
        return nullptr;
    auto edit = std::make_shared<OfflineEdit>();
    edit->tracks = {trackIndex};
    edit->result = 1.0;
    OfflineEdit* e = edit.get();
    edit->compute = [st, plan, e](const OfflineEdit::Progress& progress) {
        const AudioSnapshot::Part& part = st->snap.tracks.first();
        st->factor = plan ? plan(st->snap) : 1.0f;
        if (plan && st->factor == 1.0f)
            return;
        st->g = plan ? std::max(0.0f, part.gain * st->factor) : part.gain;
        if (level::isUnityGain(st->g))
            return;
        double total = 0;
        for (const AudioSource& s : part.sources())
            if (!s.isReleased() && s.channels > 0)
                total += double(s.frameCount());
        double done = 0;
        // Each source record is scaled once, however many clips show it: the
        // copy, the scaling and the overview in one pass over the audio.
        for (int i = 0; i < part.sources().size(); ++i) {
            const AudioSource& s = part.sources()[i];
            if (s.isReleased() || s.channels < 1 || !s.data())
                continue;
            BuiltSamples b;
            if (s.isMapped()) {
                b.mapped = std::make_shared<MmapAudioBuffer>();
                if (!b.mapped->create(s.sampleCount()))
                    b.mapped.reset();
            }
            if (!b.mapped)
                b.list = std::make_shared<QList<float>>(s.sampleCount());
            const int ch = s.channels;
            const qint64 frames = s.frameCount();
            SourceOverview o(b.count(), ch);
            const float* in = s.data();
            float* out = b.data();
            const float g = st->g;
            inSteps(frames, progress, done, total, [&](qint64 f, qint64 n) {
                const float* x = in + f * ch;
                float* y = out + f * ch;
                for (qint64 k = 0; k < n * ch; ++k)
                    y[k] = x[k] * g;
                o.add(y, f, f + n);
            });
            // The floats of a trailing partial frame are played by nobody but kept.
            for (qint64 k = frames * ch; k < b.count(); ++k)
                out[k] = in[k] * g;
            o.finish();
            b.peaks = o.takePeaks();
            b.levels = o.takeLevels();
            done += double(frames);
            st->which << i;
            st->built << std::move(b);
        }
        st->scaled = true;
        e->result = st->g;
    };
    edit->install = [this, st, e, hasPlan = bool(plan)]() -> bool {
        const AudioSnapshot::Part& part = st->snap.tracks.first();
        // Without scaling, a plan's factor may still bring the gain to 1.
        if (!st->scaled && !(hasPlan && st->factor != 1.0f))
            return false;
        QList<std::shared_ptr<AudioMipmap>> pyramids;
        for (qsizetype k = 0; k < st->built.size(); ++k) {
            const AudioSource& s = part.sources()[st->which[k]];
            pyramids << pyramidOf(st->built[k], s.channels, s.sampleRate);
        }
        QList<AudioSource> dead;
        QList<QList<float>> deadCaches;
        int index = -1;
        {
            QMutexLocker lock(&m_mutex);
            Track* t = unchangedTrack(part, &index);
            // All or nothing: the gain moves into the samples only when every
            // source can take it, else the track would play some of them twice.
            if (!t || t->gain.load(std::memory_order_relaxed) != part.gain) {
                qDebug() << "[TrackModel] Gain bake dropped: a source changed while it was computed";
                e->result = 1.0;
                return false;
            }
            for (qsizetype k = 0; k < st->built.size(); ++k) {
                AudioSource& s = t->sources[st->which[k]];
                if (!s.isReleased())
                    installBuiltLocked(s, std::move(st->built[k]), pyramids[k], dead);
            }
            t->gain.store(st->scaled ? 1.0f : st->g, std::memory_order_relaxed);
            if (st->scaled)
                retireFlatCache(*t, deadCaches);
        }
        st->built.clear();
        emitRowChanged(index, {GainRole});
        if (st->scaled) {
            emit trackPeaksUpdated(index);
            emit clipsChanged(index);
        }
        return true;
    };
    return edit;
}

TrackModel::OfflineEditPtr TrackModel::clipBakesEdit(const QList<int>& tracks,
                                                     std::function<QList<ClipGain>(const AudioSnapshot&)> plan)
{
    struct Built
    {
        int track = -1;
        int source = -1;
        BuiltSamples samples;
    };
    struct State
    {
        AudioSnapshot snap;
        QList<Built> built;
    };
    auto st = std::make_shared<State>();
    st->snap = snapshotAudio(tracks);
    for (const AudioSnapshot::Part& p : std::as_const(st->snap.tracks))
        if (p.recording)
            return nullptr;
    if (st->snap.tracks.isEmpty())
        return nullptr;
    auto edit = std::make_shared<OfflineEdit>();
    for (const AudioSnapshot::Part& p : std::as_const(st->snap.tracks))
        edit->tracks << p.index;
    OfflineEdit* e = edit.get();
    edit->compute = [st, plan, e](const OfflineEdit::Progress& progress) {
        // The progress runs over the measurements the plan makes (a loudness
        // reads every frame of a clip), then the copies, bakes and overviews
        // of the sources the plan's entries touch; the plan is known only
        // once measured, so the first share assumes every clip is baked.
        const auto entryFloats = [](const AudioSnapshot::Part& p, int clip) -> qint64 {
            if (clip < 0 || clip >= p.clips().size())
                return 0;
            const Clip& c = p.clips()[clip];
            if (c.sourceIdx < 0 || c.sourceIdx >= p.sources().size())
                return 0;
            const AudioSource& s = p.sources()[c.sourceIdx];
            if (s.channels < 1 || !s.data())
                return 0;
            const auto [first, end] = clipRange(c, s);
            return (end - first) * s.channels;
        };
        const auto sourceWork = [](const AudioSource& s) {
            return (kCopyWeight + kOverviewWeight) * double(s.sampleCount());
        };
        double clipFrames = 0, bakeGuess = 0;
        for (const AudioSnapshot::Part& p : std::as_const(st->snap.tracks)) {
            QList<int> used;
            for (int k = 0; k < p.clips().size(); ++k) {
                const qint64 floats = entryFloats(p, k);
                if (floats <= 0)
                    continue;
                const int si = p.clips()[k].sourceIdx;
                clipFrames += double(floats / p.sources()[si].channels);
                bakeGuess += kGainWeight * double(floats);
                if (!used.contains(si)) {
                    used << si;
                    bakeGuess += sourceWork(p.sources()[si]);
                }
            }
        }
        const double measureWork = kLoudnessWeight * clipFrames;
        ProgressShares shares(progress, measureWork + bakeGuess);
        double measuredFrames = 0;
        if (progress && clipFrames > 0)
            st->snap.measured = [&](qint64 n) {
                measuredFrames += double(n);
                shares.within(measureWork, measuredFrames / clipFrames);
            };
        const QList<ClipGain> entries = plan(st->snap);
        st->snap.measured = {};
        double bakeWork = 0;
        {
            QList<std::pair<int, int>> used;
            for (const ClipGain& g : entries) {
                const AudioSnapshot::Part* p = st->snap.part(g.track);
                const qint64 floats = p ? entryFloats(*p, g.clip) : 0;
                if (floats <= 0 || level::isUnityGain(g.factor) || !std::isfinite(g.factor))
                    continue;
                const int si = p->clips()[g.clip].sourceIdx;
                bakeWork += kGainWeight * double(floats);
                if (!used.contains(std::pair{g.track, si})) {
                    used.append({g.track, si});
                    bakeWork += sourceWork(p->sources()[si]);
                }
            }
        }
        shares.rest(bakeWork);
        // Entries go one after another, as separate bakes would: a clip over
        // frames an earlier entry scaled scales them again.
        int baked = 0;
        for (qsizetype n = 0; n < entries.size(); ++n) {
            const ClipGain& g = entries[n];
            const AudioSnapshot::Part* p = st->snap.part(g.track);
            if (!p || level::isUnityGain(g.factor) || !std::isfinite(g.factor) || g.clip < 0
                || g.clip >= p->clips().size())
                continue;
            const Clip& c = p->clips()[g.clip];
            if (c.sourceIdx < 0 || c.sourceIdx >= p->sources().size())
                continue;
            const AudioSource& s = p->sources()[c.sourceIdx];
            if (s.channels < 1 || !s.data())
                continue;
            Built* b = nullptr;
            for (Built& x : st->built)
                if (x.track == g.track && x.source == c.sourceIdx)
                    b = &x;
            if (!b) {
                const double copyWork = kCopyWeight * double(s.sampleCount());
                st->built.append({g.track, c.sourceIdx, copySamples(s, shares.step(copyWork))});
                shares.done(copyWork);
                b = &st->built.last();
            }
            if (!b->samples.data())
                continue;
            const auto [first, end] = clipRange(c, s);
            const qint64 ch = s.channels;
            // In steps, for the progress: a step clipped at the ceiling is
            // one the whole range would clip there too, and one below it is
            // untouched by the clamp either way.
            level::GainResult r;
            const double gainWork = kGainWeight * double((end - first) * ch);
            inSteps(end - first, {}, 0, 0, [&](qint64 f, qint64 n) {
                const level::GainResult part =
                    level::applyGain(b->samples.data() + (first + f) * ch, n * ch, g.factor);
                r.peak = std::max(r.peak, part.peak);
                r.clipped = r.clipped || part.clipped;
                shares.within(gainWork, double(f + n) / double(end - first));
            });
            shares.done(gainWork);
            ++baked;
            if (r.clipped)
                qDebug() << "[DynNorm] Hard clip at the ceiling (not a limiter) aplicado al clip" << g.clip
                         << "de pista" << g.track << "peak=" << r.peak << "-> ceiling=" << level::kPeakCeiling;
        }
        for (Built& b : st->built) {
            const AudioSnapshot::Part* p = st->snap.part(b.track);
            const double overviewWork = kOverviewWeight * double(p->sources()[b.source].sampleCount());
            measureBuilt(b.samples, p->sources()[b.source].channels, shares.step(overviewWork));
            shares.done(overviewWork);
        }
        e->result = baked;
    };
    edit->install = [this, st, e]() -> bool {
        if (st->built.isEmpty())
            return false;
        QList<std::shared_ptr<AudioMipmap>> pyramids;
        for (const Built& b : std::as_const(st->built)) {
            const AudioSource& s = st->snap.part(b.track)->sources()[b.source];
            pyramids << pyramidOf(b.samples, s.channels, s.sampleRate);
        }
        QList<AudioSource> dead;
        QList<QList<float>> deadCaches;
        QList<int> changed;
        {
            QMutexLocker lock(&m_mutex);
            QList<Track*> targets;
            for (const AudioSnapshot::Part& p : std::as_const(st->snap.tracks)) {
                int index = -1;
                Track* t = unchangedTrack(p, &index);
                if (!t) {
                    qDebug() << "[DynNorm] Result dropped: its source changed or went while it was computed";
                    e->result = 0;
                    return false;
                }
                targets << t;
                changed << index;
            }
            for (qsizetype k = 0; k < st->built.size(); ++k) {
                Built& b = st->built[k];
                const qsizetype at = std::find_if(st->snap.tracks.cbegin(), st->snap.tracks.cend(),
                                                  [&](const AudioSnapshot::Part& p) { return p.index == b.track; })
                                     - st->snap.tracks.cbegin();
                Track* t = targets[at];
                AudioSource& s = t->sources[b.source];
                if (s.isReleased())
                    continue;
                installBuiltLocked(s, std::move(b.samples), pyramids[k], dead);
                retireFlatCache(*t, deadCaches);
            }
        }
        QList<int> touched;
        for (const Built& b : std::as_const(st->built))
            if (!touched.contains(b.track))
                touched << b.track;
        st->built.clear();
        for (int i = 0; i < st->snap.tracks.size(); ++i) {
            if (!touched.contains(st->snap.tracks[i].index))
                continue;
            emit trackPeaksUpdated(changed[i]);
            emit clipsChanged(changed[i]);
        }
        return true;
    };
    return edit;
}

float TrackModel::bakeClipGain(int trackIndex, int clipIndex, float gainFactor)
{
    if (!validIndex(trackIndex) || level::isUnityGain(gainFactor) || !std::isfinite(gainFactor))
        return 1.0f;
    const OfflineEditPtr e = clipBakesEdit({trackIndex}, [trackIndex, clipIndex, gainFactor](const AudioSnapshot&) {
        return QList<ClipGain>{{trackIndex, clipIndex, gainFactor}};
    });
    if (!e)
        return 1.0f;
    e->compute({});
    return e->install() && e->result > 0 ? gainFactor : 1.0f;
}

int TrackModel::autoLevelTracks(double targetDb)
{
    int changed = 0;
    for (int i = 0; i < rowCount(); ++i) {
        const double levelDb = computeTrackLoudnessDb(i);
        if (levelDb <= -119.0)
            continue;
        Track* t = track(i);
        const float factor = level::levellingFactor(levelDb, targetDb);
        const float gain = level::levelledGain(t->gain.load(std::memory_order_relaxed), factor);
        t->gain.store(gain, std::memory_order_relaxed);
        emitRowChanged(i, {GainRole});
        qDebug() << "[AutoLevel] Pista" << i << "rms=" << levelDb << "dB ->" << "gain*" << factor << "nuevo=" << gain;
        ++changed;
    }
    return changed;
}

float TrackModel::bakeGainIntoSamples(int trackIndex)
{
    const OfflineEditPtr e = gainBakeEdit(trackIndex);
    if (!e)
        return 1.0f;
    e->compute({});
    return e->install() ? float(e->result) : 1.0f;
}
