// Merging clips into one take, removing gaps, and the internal clipboard.
#include "TrackModel.h"

#include "ClipMixer.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Halves round away from zero, so 2.5 gives 3. A plain cast would cut 2.999, a common result of
// seconds times rate, down to 2.
qint64 nearest(double x)
{
    return qint64(std::llround(x));
}

} // namespace

// ------------------------------------------------------------------ merging

TrackModel::OfflineEditPtr TrackModel::mergeEdit(int trackIndex, const QList<int>& clipIndices)
{
    // Prepares a merge in two halves: compute renders from a snapshot, install swaps the result in
    // under the lock. Indices are made unique and ascending because install walks them in step
    // with the clip list, where a repeat would stall its cursor and leave later clips in place; a
    // repeat would also be mixed twice.
    QList<int> indices;
    for (int i : clipIndices)
        if (!indices.contains(i))
            indices << i;
    std::sort(indices.begin(), indices.end());
    // Counted after repeats are gone, so {3, 3} is one clip and nothing to merge.
    if (indices.size() < 2)
        return nullptr;
    struct State
    {
        AudioSnapshot snap;
        QList<int> indices;
        qint64 S = 0, E = 0;
        int channels = 0;
        int rate = 0;
        BuiltSamples merged;
    };
    auto st = std::make_shared<State>();
    st->snap = snapshotAudio({trackIndex});
    const AudioSnapshot::Part* p = st->snap.part(trackIndex);
    if (!p || p->clips().isEmpty() || p->sources().isEmpty() || p->recording)
        return nullptr;
    // One index out of range refuses the whole merge rather than merging the rest.
    for (int i : indices)
        if (i < 0 || i >= p->clips().size())
            return nullptr;
    st->indices = indices;
    // Layout and rate come from the first source of the track, whichever clips were chosen.
    st->channels = ClipMixer::mixChannels(p->sources().first().channels);
    st->rate = p->sources().first().sampleRate;
    // The extremes let the first clip set both ends. Clips at 100 with length 50 and at 300 with
    // length 100 give S = 100 and E = 400, so the take is 300 frames long and includes the gap
    // between them.
    st->S = std::numeric_limits<qint64>::max();
    st->E = std::numeric_limits<qint64>::min();
    for (int i : indices) {
        st->S = std::min(st->S, p->clips()[i].timelineStart);
        st->E = std::max(st->E, p->clips()[i].timelineStart + p->clips()[i].length);
    }
    if (st->S >= st->E)
        return nullptr;
    auto edit = std::make_shared<OfflineEdit>();
    edit->tracks = {trackIndex};
    // Install is stored inside the edit it writes to, so it holds a plain pointer; a shared one
    // would form a cycle and the edit would never be freed.
    OfflineEdit* e = edit.get();
    edit->compute = [st](const OfflineEdit::Progress& progress) {
        const AudioSnapshot::Part& part = st->snap.tracks.first();
        const int ch = st->channels;
        st->merged = zeroSamples((st->E - st->S) * ch);
        float* out = st->merged.data();
        // Without a buffer the render ends here, and install sees the same null data and returns
        // false.
        if (!out)
            return;
        // Rendered by the mix's own rule, so the merged take sounds like the
        // clips it replaces: mute, envelope, fades, summed overlaps and the
        // channel mapping all as in playback (dry: a denoised copy of the new
        // take is made afresh).
        for (qsizetype n = 0; n < st->indices.size(); ++n) {
            const Clip& c = part.clips()[st->indices[n]];
            // A clip without a valid source adds no sound, but its span still counts in S and E
            // and install still removes it.
            if (c.sourceIdx >= 0 && c.sourceIdx < part.sources().size()) {
                const AudioSource& src = part.sources()[c.sourceIdx];
                ClipMixer::Source m;
                m.data = src.data();
                m.frames = src.frameCount();
                m.channels = src.channels;
                m.sampleRate = src.sampleRate;
                ClipMixer::mixClip(c, m, st->S, st->E - st->S, out, ch);
            }
            // The clips share the first nine tenths, the rest being left for the measuring below:
            // with four clips, the second one done reports 0.45.
            if (progress)
                progress(0.9 * double(n + 1) / double(st->indices.size()));
        }
        measureBuilt(st->merged, ch);
    };
    edit->install = [this, st, e]() -> bool {
        // Stays 0 on each early return and becomes 1 only after the track has been changed.
        e->result = 0;
        if (!st->merged.data())
            return false;
        const AudioSnapshot::Part& part = st->snap.tracks.first();
        AudioSource merged;
        merged.sampleRate = st->rate;
        merged.channels = st->channels;
        // These lists are declared outside the locked block, so what is moved into them is freed
        // after the mutex is released, as is the old clip list in gone.
        QList<AudioSource> dead;
        QList<QList<float>> deadCaches;
        QList<Clip> gone;
        int index = -1;
        {
            // Built before the lock, to keep it short, and before the samples are moved out of the
            // state.
            std::shared_ptr<AudioMipmap> pyramid = pyramidOf(st->merged, st->channels, st->rate);
            QMutexLocker lock(&m_mutex);
            // The stored indices are positions in the snapshot's clip list, so they mean something
            // only if the track still matches it.
            Track* t = unchangedTrack(part, &index);
            if (!t) {
                qDebug() << "[TrackModel] Merge dropped: the track changed while it was rendered";
                return false;
            }
            installBuiltLocked(merged, std::move(st->merged), std::move(pyramid), dead);
            const int mergedIdx = placeSource(t->sources.edit(), std::move(merged));
            // Removed in one pass, not one shift of the list per clip.
            QList<Clip> kept;
            // Room for the survivors and the new clip. With five clips and indices {1, 3}, clips
            // 0, 2 and 4 are kept and the capacity is 4.
            kept.reserve(t->clips.size() - st->indices.size() + 1);
            for (qsizetype i = 0, k = 0; i < t->clips.size(); ++i) {
                if (k < st->indices.size() && st->indices[k] == i)
                    ++k;
                else
                    kept.append(std::move(t->clips[i]));
            }
            gone = std::exchange(t->clips, std::move(kept));
            // Only source, start and length are set: fades and envelopes are already rendered into
            // the samples, and carrying them over would apply them twice.
            Clip c;
            c.sourceIdx = mergedIdx;
            c.timelineStart = st->S;
            c.length = st->E - st->S;
            t->clips.append(c);
            sortByStart(t->clips.edit());
            retireFlatCache(*t, deadCaches);
        }
        // Sent after the lock is released, so that slots reading the model do not run while it is
        // held.
        emitClipSignals(index);
        e->result = 1;
        return true;
    };
    return edit;
}

int TrackModel::mergeClips(int trackIndex, const QVariantList& clipIndices)
{
    // Runs both halves at once on the calling thread. The result is 1 for a merge done and 0
    // otherwise, not a number of clips.
    if (!validIndex(trackIndex) || clipIndices.size() < 2)
        return 0;
    const OfflineEditPtr e = mergeEdit(trackIndex, distinctIndices(clipIndices));
    if (!e)
        return 0;
    e->compute({});
    return e->install() ? 1 : 0;
}

int TrackModel::mergeAllClips(int trackIndex)
{
    if (!validIndex(trackIndex))
        return 0;
    int n;
    {
        // The list of a recording track is written on its input thread.
        QMutexLocker lock(&m_mutex);
        n = int(m_tracks[size_t(trackIndex)]->clips.size());
    }
    // A single clip counts as already merged and gives 1; an empty track gives 0.
    if (n < 2)
        return n;
    QList<int> all;
    for (int i = 0; i < n; ++i)
        all << i;
    // The lock was released after counting. If the list has shrunk since, an index past its end
    // makes mergeEdit refuse.
    const OfflineEditPtr e = mergeEdit(trackIndex, all);
    if (!e)
        return 0;
    e->compute({});
    return e->install() ? 1 : 0;
}

qint64 TrackModel::removeGapsOne(int index)
{
    qint64 total = 0;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(index);
        if (!t || t->clips.isEmpty() || t->isRecording())
            return 0;
        // The sweep below needs ascending starts, or the cursor would miss gaps.
        sortByStart(t->clips.edit());
        // The gaps are the stretches no clip covers, measured where the clips
        // stand: each clip moves left by the gaps before it, so clips that
        // overlap stay overlapped, and the cursor is the furthest end reached
        // so far, so a clip inside a longer one cannot pull the next clip back
        // over the longer one.
        qint64 cursor = 0;
        // Clips at 100 (length 50), 120 (length 10) and 300 (length 20) move to 0, 20 and 50: the
        // gap before the first is 100, the second lies inside the first, and the third adds 150,
        // so 250 is returned.
        for (Clip& c : t->clips) {
            // Kept before it is overwritten, since the cursor runs over the old positions.
            const qint64 start = c.timelineStart;
            if (start > cursor)
                total += start - cursor;
            cursor = std::max(cursor, start + c.length);
            c.timelineStart = start - total;
        }
        // A total of 0 means that no clip moved, so the cache stays valid and no signal is needed.
        if (total < 1)
            return 0;
        invalidateFlatCache(*t);
    }
    emitClipSignals(index);
    return total;
}

qint64 TrackModel::removeGaps(int trackIndex)
{
    // A negative index means every track. Each one takes the lock for itself, so other threads can
    // run between them.
    if (trackIndex < 0) {
        qint64 sum = 0;
        for (int i = 0; i < rowCount(); ++i)
            sum += removeGapsOne(i);
        return sum;
    }
    return removeGapsOne(trackIndex);
}

// ---------------------------------------------------------------- clipboard

bool TrackModel::finishCopy(QList<ClipboardTrack>&& entries)
{
    // The new content replaces the old even when it is empty, so a copy that finds nothing clears
    // the clipboard.
    bool has;
    {
        QMutexLocker lock(&m_mutex);
        m_clipboard = std::move(entries);
        has = !m_clipboard.isEmpty();
    }
    emit hasClipboardChanged();
    return has;
}

void TrackModel::clearClipboard()
{
    {
        QMutexLocker lock(&m_mutex);
        m_clipboard.clear();
    }
    emit hasClipboardChanged();
}

bool TrackModel::copyTracks(const QVariantList& trackIndices)
{
    QList<ClipboardTrack> entries;
    {
        QMutexLocker lock(&m_mutex);
        QList<int> idx = distinctIndices(trackIndices);
        std::sort(idx.begin(), idx.end());
        for (int i : idx) {
            const Track* t = track(i);
            if (!t)
                continue;
            // Both lists are taken whole, so the clips' source indices still fit. A track without
            // clips also makes an entry, and its index lets a paste keep the distance between
            // tracks.
            entries.append({t->name, t->color, t->gain.load(std::memory_order_relaxed), i, t->sources, t->clips});
        }
    }
    return finishCopy(std::move(entries));
}

bool TrackModel::copyClips(const QVariantList& clipsList)
{
    QList<ClipboardTrack> entries;
    {
        QMutexLocker lock(&m_mutex);
        QMap<int, QList<int>> byTrack;
        QHash<int, QSet<int>> seen;
        for (const QVariant& v : clipsList) {
            const QVariantMap m = v.toMap();
            // Two spellings of the keys are accepted, "track" and "clip" winning over
            // "sourceTrack" and "clipIndex"; a missing key means index 0.
            const int ti = m.contains("track") ? m.value("track").toInt() : m.value("sourceTrack", 0).toInt();
            const int ci = m.contains("clip") ? m.value("clip").toInt() : m.value("clipIndex", 0).toInt();
            if (!track(ti))
                continue;
            if (!seen[ti].contains(ci)) {
                seen[ti].insert(ci);
                byTrack[ti] << ci;
            }
        }
        for (auto it = byTrack.cbegin(); it != byTrack.cend(); ++it) {
            const Track* t = track(it.key());
            ClipboardTrack e{t->name, t->color, t->gain.load(std::memory_order_relaxed), it.key(), {}, {}};
            QHash<const void*, int> memo;
            for (int ci : it.value()) {
                if (ci < 0 || ci >= t->clips.size())
                    continue;
                Clip c = t->clips[ci];
                if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
                    continue;
                // The entry has its own source list, so the index is rewritten to fit it; c is a
                // copy, and the track's clip keeps its own.
                c.sourceIdx = shareSource(e.sources, t->sources[c.sourceIdx], memo);
                e.clips.append(std::move(c));
            }
            sortByStart(e.clips);
            entries.append(std::move(e));
        }
    }
    return finishCopy(std::move(entries));
}

bool TrackModel::copyRangeInto(const Track& t, int index, double startSec, double endSec,
                               QList<ClipboardTrack>& out) const
{
    const double r = referenceRate(t);
    ClipboardTrack e{t.name, t.color, t.gain.load(std::memory_order_relaxed), index, {}, {}};
    QHash<const void*, int> memo;
    for (const Clip& c : t.clips) {
        if (c.sourceIdx < 0 || c.sourceIdx >= t.sources.size())
            continue;
        const double cs = double(c.timelineStart) / r;
        const double ce = cs + double(c.length) / r;
        // Ranges that only touch do not count: a clip ending at 2 s gives nothing to a range
        // starting there. Written as a negated test, it also skips a NaN bound.
        if (!(endSec > cs && ce > startSec))
            continue;
        // At rate 48000, take a clip from 1 s to 3 s with source offset 1000 and a range from 2 s
        // to 5 s. Then j is 2, the piece starts at frame 96000, its offset is 49000 and its length
        // 48000.
        const double j = std::max(startSec, cs);
        Clip piece = c;
        piece.timelineStart = nearest(r * j);
        piece.sourceOffset = c.sourceOffset + nearest(r * (j - cs));
        piece.length = nearest(r * (std::min(endSec, ce) - j));
        // A fade belongs to the clip's real edge, so a side cut by the range loses it and an uncut
        // side keeps it.
        if (j > cs)
            piece.fadeInLen = 0;
        if (ce > endSec)
            piece.fadeOutLen = 0;
        // Start and length round separately: half a frame in, both round up,
        // and the piece would reach a frame past its clip (and its source).
        piece.length = std::min(piece.length, c.sourceOffset + c.length - piece.sourceOffset);
        // A sliver under half a frame rounds to nothing and is left out.
        if (piece.length <= 0)
            continue;
        piece.sourceIdx = shareSource(e.sources, t.sources[c.sourceIdx], memo);
        e.clips.append(std::move(piece));
    }
    // Tracks with nothing in the range make no entry, so they do not count when a paste looks for
    // the lowest copied track.
    if (e.clips.isEmpty())
        return false;
    out.append(std::move(e));
    return true;
}

bool TrackModel::copyRegion(double startSec, double endSec, const QVariantList& trackIndices)
{
    QList<ClipboardTrack> entries;
    // An empty or reversed range skips the copying but still reaches finishCopy, which then
    // empties the clipboard.
    if (startSec < endSec) {
        QMutexLocker lock(&m_mutex);
        QList<int> idx;
        // No tracks named means all of them.
        if (trackIndices.isEmpty()) {
            for (int i = 0; i < int(m_tracks.size()); ++i)
                idx << i;
        } else {
            idx = distinctIndices(trackIndices);
            std::sort(idx.begin(), idx.end());
        }
        for (int i : idx)
            if (const Track* t = track(i))
                copyRangeInto(*t, i, startSec, endSec, entries);
    }
    return finishCopy(std::move(entries));
}

bool TrackModel::copyTrackRegions(const QVariantMap& regions)
{
    QList<ClipboardTrack> entries;
    {
        QMutexLocker lock(&m_mutex);
        QList<int> idx;
        for (auto it = regions.cbegin(); it != regions.cend(); ++it) {
            bool ok = false;
            const int i = it.key().toInt(&ok, 10);
            if (ok && track(i) && !idx.contains(i))
                idx << i;
        }
        // The map is ordered by text, with "10" before "2", so the numbers are sorted again.
        std::sort(idx.begin(), idx.end());
        for (int i : idx) {
            const QVariantMap range = regions.value(QString::number(i)).toMap();
            const double start = range.value("start", 0.0).toDouble();
            const double end = range.value("end", 0.0).toDouble();
            // A missing bound reads as 0, so a range given only a start of 0 or more copies
            // nothing.
            if (start < end)
                copyRangeInto(*track(i), i, start, end, entries);
        }
    }
    return finishCopy(std::move(entries));
}

int TrackModel::pasteClipboardInternal(int trackIndex, double timelineStartSec, bool ripple)
{
    int count = 0;
    QList<int> touched;
    {
        QMutexLocker lock(&m_mutex);
        if (m_clipboard.isEmpty())
            return 0;
        // Earliest start and latest end in seconds over the whole clipboard, not per track, so
        // that clips on different tracks keep their offsets to one another.
        double minStart = std::numeric_limits<double>::max(), maxEnd = 0.0;
        bool any = false;
        for (const ClipboardTrack& e : m_clipboard) {
            for (const Clip& c : e.clips) {
                const double s = (c.sourceIdx >= 0 && c.sourceIdx < e.sources.size() && e.sources[c.sourceIdx].sampleRate >= 1)
                                     ? double(e.sources[c.sourceIdx].sampleRate)
                                     : 48000.0;
                minStart = std::min(minStart, double(c.timelineStart) / s);
                maxEnd = std::max(maxEnd, double(c.timelineStart + c.length) / s);
                any = true;
            }
        }
        // With no clips, minStart would still be the largest double; zeroing both makes the span
        // 0, and the ripple is skipped.
        if (!any)
            minStart = maxEnd = 0.0;
        int base = std::numeric_limits<int>::max();
        for (const ClipboardTrack& e : m_clipboard)
            base = std::min(base, e.sourceTrack);
        const double pos = std::max(0.0, timelineStartSec);
        const double span = maxEnd - minStart;
        for (const ClipboardTrack& e : m_clipboard) {
            // The lowest copied track lands on trackIndex and the others keep their distance:
            // copied from 2 and 5 and pasted at 1, they go to 1 and 4. A target that does not
            // exist or is recording is skipped, and the rest go on.
            const int X = e.sourceTrack + trackIndex - base;
            Track* t = track(X);
            if (!t || t->isRecording())
                continue;
            const double r = referenceRate(*t);
            const qint64 posF = qint64(pos * r);
            if (ripple) {
                // Each target is opened by the span of the whole clipboard, not of its own entry,
                // so the tracks stay aligned after the paste.
                const qint64 sh = qint64(span * r);
                if (sh > 0 && !t->clips.isEmpty())
                    rippleOpenLocked(X, posF, sh);
            }
            QHash<const void*, int> memo;
            for (const Clip& c : e.clips) {
                if (c.sourceIdx < 0 || c.sourceIdx >= e.sources.size())
                    continue;
                const AudioSource& es = e.sources[c.sourceIdx];
                // Must follow the same rate rule as the search for minStart, or the earliest clip
                // would miss the paste position. With minStart 1 s, a clip at 1.5 s, a paste at 10
                // s and r = 44100, the start is 441000 + 22050 = 463050.
                const double s = es.sampleRate >= 1 ? double(es.sampleRate) : 48000.0;
                Clip p = c;
                p.sourceIdx = shareSource(t->sources.edit(), es, memo);
                // Placed by its time; its frame values stay those of its own
                // source, which the mix plays one for one.
                p.timelineStart = std::max<qint64>(0, posF + nearest((double(c.timelineStart) / s - minStart) * r));
                t->clips.append(std::move(p));
                ++count;
            }
            // The pasted clips were appended at the end, so order is restored before overlaps are
            // crossfaded.
            sortByStart(t->clips.edit());
            applyOverlapCrossfade(t->clips.edit());
            invalidateFlatCache(*t);
            touched << X;
        }
    }
    for (int X : touched)
        emitClipSignals(X);
    // Clips pasted over all targets; 0 when none could take any.
    return count;
}
