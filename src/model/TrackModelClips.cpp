// Clip records, clip maps and snapshots, and the primitive clip-list steps.
#include "TrackModel.h"

#include <QDebug>

#include <algorithm>
#include <limits>
#include <numeric>

// Node times are seconds counted from the clip's own start, as the cut in splitClipsAtLocked
// shows, and are written under "x" with the gain under "y". envelopeFromList reads the same two
// keys back.
QVariantList TrackModel::envelopeToList(const QList<EnvelopeNode>& env)
{
    QVariantList out;
    out.reserve(env.size());
    for (const EnvelopeNode& n : env)
        out << QVariantMap{{"x", n.timeSec}, {"y", n.gain}};
    return out;
}

// Gives one node per list entry, so the count is kept. An entry that is not exactly a QVariantMap
// becomes a node at 0 s with gain 0, and a missing key reads as 0.
QList<TrackModel::EnvelopeNode> TrackModel::envelopeFromList(const QVariantList& list)
{
    QList<EnvelopeNode> env;
    env.reserve(list.size());
    for (const QVariant& v : list) {
        if (v.metaType() != QMetaType::fromType<QVariantMap>()) {
            env.append({0.0, 0.0});
            continue;
        }
        const QVariantMap m = v.toMap();
        env.append({m.value("x", 0.0).toDouble(), m.value("y", 0.0).toDouble()});
    }
    return env;
}

// Clips from outside (project files, stored snapshots) size the mix cache and
// the peak lists by their span: one that does not lie inside its source, or
// whose end overflows, is refused rather than trusted.
bool TrackModel::clipFitsSource(const Clip& c, const AudioSource& s)
{
    const qint64 frames = s.frameCount();
    // The order of the tests matters: once the offset is known to lie in 0..frames-1, frames minus
    // offset is positive and cannot overflow, whereas offset plus length could. With 1000 frames
    // and offset 400, a length of 600 passes and 601 is refused.
    const bool fits = c.length > 0 && c.sourceOffset >= 0 && c.sourceOffset < frames
                      && c.length <= frames - c.sourceOffset
                      && c.timelineStart <= std::numeric_limits<qint64>::max() - c.length;
    if (!fits)
        qWarning().nospace() << "[TrackModel] Clip refused: frames " << c.sourceOffset << " + " << c.length
                             << " at " << c.timelineStart << " do not fit its source of " << frames << " frames";
    return fits;
}

// Emits all three signals for an edit that may change clips, duration and peaks. Callers here
// release m_mutex first, so a directly connected slot can call readers that lock it, such as
// clipsOf.
void TrackModel::emitClipSignals(int trackIndex)
{
    emit clipsChanged(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
    emit trackPeaksUpdated(trackIndex);
}

// Positions are stored in frames and divided by the track's reference rate for the seconds fields;
// at 48000, a start of 96000 gives startSec 2.0. "clipIndex" is the place in the list at this
// moment, so it goes stale once clips are removed, inserted, split or sorted.
QVariantList TrackModel::clipsOf(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    if (!t || t->sources.isEmpty())
        return {};
    const double r = referenceRate(*t);
    QVariantList out;
    out.reserve(t->clips.size());
    for (qsizetype i = 0; i < t->clips.size(); ++i) {
        const Clip& c = t->clips[i];
        out << QVariantMap{
            {"clipIndex", int(i)},
            {"sourceIdx", c.sourceIdx},
            {"startSec", double(c.timelineStart) / r},
            {"endSec", double(c.timelineStart + c.length) / r},
            {"lengthSec", double(c.length) / r},
            {"sourceOffsetSec", double(c.sourceOffset) / r},
            {"fadeInSec", double(c.fadeInLen) / r},
            {"fadeOutSec", double(c.fadeOutLen) / r},
            {"gain", c.gain},
            {"muted", c.muted},
            {"envelope", envelopeToList(c.envelope)},
            {"startFrame", c.timelineStart},
            {"lengthFrame", c.length},
            {"sampleRate", int(r)},
        };
    }
    return out;
}

// Carries both units, but insertClipSnapshots reads only the frame values, along with gain, mute
// state and envelope. Frames restore a clip exactly, without rounding through seconds. An invalid
// track or clip index gives an empty map.
QVariantMap TrackModel::clipSnapshot(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return {};
    const double r = referenceRate(*t);
    const Clip& c = t->clips[clipIndex];
    return {
        {"sourceIdx", c.sourceIdx},
        {"timelineStart", c.timelineStart},
        {"sourceOffset", c.sourceOffset},
        {"length", c.length},
        {"fadeInLen", c.fadeInLen},
        {"fadeOutLen", c.fadeOutLen},
        {"startSec", double(c.timelineStart) / r},
        {"sourceOffsetSec", double(c.sourceOffset) / r},
        {"lengthSec", double(c.length) / r},
        {"fadeInSec", double(c.fadeInLen) / r},
        {"fadeOutSec", double(c.fadeOutLen) / r},
        {"gain", c.gain},
        {"muted", c.muted},
        {"envelope", envelopeToList(c.envelope)},
    };
}

// The three pointers are written without a null check, so each must point to a double. On false
// they are left untouched.
bool TrackModel::clipWindow(int trackIndex, int clipIndex, double* startSec, double* sourceOffsetSec,
                            double* lengthSec) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return false;
    const double r = referenceRate(*t);
    const Clip& c = t->clips[clipIndex];
    *startSec = double(c.timelineStart) / r;
    *sourceOffsetSec = double(c.sourceOffset) / r;
    *lengthSec = double(c.length) / r;
    return true;
}

// Refused with an empty list while the track records. The returned maps follow ascending clip
// index and hold source and position only; clipSnapshot is the one that also holds fades, gain,
// mute state and envelope.
QVariantList TrackModel::removeClips(int trackIndex, const QVariantList& clipIndices, bool rippleClose)
{
    if (!validIndex(trackIndex))
        return {};
    // A clip named twice is removed once: removing "it" again would take
    // whichever clip has moved into its place.
    QList<int> indices = distinctIndices(clipIndices);
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    QVariantList removed;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (t->isRecording())
            return {};
        const double r = referenceRate(*t);
        // One pass over the list whatever the number removed. With ripple,
        // every remaining clip moves earlier by the lengths of the removed
        // clips that start at or before it (never before frame 0).
        QList<bool> gone(t->clips.size(), false);
        QList<std::pair<qint64, qint64>> closed; // start and length of each removed clip
        // The indices are in descending order, so walking them backwards visits the clips in
        // ascending order. Nothing is erased yet, so every index still means the clip the caller
        // named.
        for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
            const int i = *it;
            if (i < 0 || i >= t->clips.size())
                continue;
            const Clip& c = t->clips[i];
            gone[i] = true;
            closed.append({c.timelineStart, c.length});
            removed.append(QVariantMap{
                {"sourceIdx", c.sourceIdx},
                {"timelineStart", c.timelineStart},
                {"sourceOffset", c.sourceOffset},
                {"length", c.length},
                {"startSec", double(c.timelineStart) / r},
                {"sourceOffsetSec", double(c.sourceOffset) / r},
                {"lengthSec", double(c.length) / r},
            });
        }
        // The binary search below needs the removed clips ordered by start.
        std::sort(closed.begin(), closed.end());
        // Removed clips (100, 50) and (300, 20), as start and length, give 0, 50, 70. A remaining
        // clip at 200 has one removed start at or before it and moves to 150; one at 400 has two
        // and moves to 330.
        QList<qint64> before(closed.size() + 1, 0); // lengths of the first k removed clips
        for (qsizetype k = 0; k < closed.size(); ++k)
            before[k + 1] = before[k] + closed[k].second;
        QList<Clip> kept;
        kept.reserve(t->clips.size() - closed.size());
        for (qsizetype i = 0; i < t->clips.size(); ++i) {
            if (gone[i])
                continue;
            Clip& o = t->clips[i];
            if (rippleClose) {
                // Pairing the start with the largest length makes removed clips with the same
                // start count as at or before this one.
                const auto upTo = std::upper_bound(closed.cbegin(), closed.cend(), std::pair{o.timelineStart, std::numeric_limits<qint64>::max()});
                // Overlapping removed clips can add up to more than the start. Removing (0, 100)
                // and (10, 100) would take a clip at 150 to -50, so it stops at 0.
                o.timelineStart = std::max<qint64>(0, o.timelineStart - before[upTo - closed.cbegin()]);
            }
            kept.append(std::move(o));
        }
        t->clips = std::move(kept);
        // The shifts differ from clip to clip, so order can change. If (150, 200) is removed, a
        // clip at 100 stays while one at 160 goes to 0, ahead of it. Without ripple no start
        // changes and the order holds.
        if (rippleClose)
            std::stable_sort(t->clips.begin(), t->clips.end(),
                             [](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; });
        invalidateFlatCache(*t);
    }
    emitClipSignals(trackIndex);
    return removed;
}

// True means the snapshots were processed, not that a clip was added: it is returned even if every
// one was refused. False means an invalid track, an empty list or a recording in progress, and
// nothing has changed.
bool TrackModel::insertClipSnapshots(int trackIndex, const QVariantList& snapshots, bool ripple)
{
    if (!validIndex(trackIndex) || snapshots.isEmpty())
        return false;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (t->isRecording())
            return false;
        // Read and checked first, so a refused snapshot moves nothing.
        QList<Clip> accepted;
        accepted.reserve(snapshots.size());
        // These extremes mark an empty span. If no snapshot counts, maxEnd minus minStart is
        // negative and the ripple is skipped.
        qint64 minStart = std::numeric_limits<qint64>::max();
        qint64 maxEnd = 0;
        for (const QVariant& v : snapshots) {
            const QVariantMap m = v.toMap();
            Clip c;
            c.sourceIdx = m.value("sourceIdx", -1).toInt();
            c.timelineStart = m.value("timelineStart", 0).toLongLong();
            c.sourceOffset = m.value("sourceOffset", 0).toLongLong();
            c.length = m.value("length", 0).toLongLong();
            c.fadeInLen = m.value("fadeInLen", 0).toLongLong();
            c.fadeOutLen = m.value("fadeOutLen", 0).toLongLong();
            c.gain = m.value("gain", 1.0f).toFloat();
            // Restoring snapshots (undo) must bring back muted clips muted.
            c.muted = m.value("muted", false).toBool();
            c.envelope = envelopeFromList(m.value("envelope").toList());
            // A snapshot naming no source still counts for the ripple's span;
            // one that does not fit its source counts for nothing.
            const bool playable = c.sourceIdx >= 0 && c.sourceIdx < t->sources.size() && c.length > 0;
            if (playable && !clipFitsSource(c, t->sources[c.sourceIdx]))
                continue;
            minStart = std::min(minStart, c.timelineStart);
            maxEnd = std::max(maxEnd, c.timelineStart + c.length);
            if (playable)
                accepted.append(std::move(c));
        }
        // The gap is opened before the new clips are appended, otherwise they would be shifted
        // too. Snapshots covering 100 to 150 and 200 to 300 open 200 frames at 100, including the
        // space between them.
        if (ripple && maxEnd - minStart > 0)
            rippleOpenLocked(trackIndex, minStart, maxEnd - minStart);
        t->clips.append(accepted);
        // Appended clips come after existing ones with the same start, because the sort is stable.
        std::stable_sort(t->clips.begin(), t->clips.end(),
                         [](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; });
        invalidateFlatCache(*t);
    }
    emitClipSignals(trackIndex);
    return true;
}

void TrackModel::sortClips(int trackIndex)
{
    if (!validIndex(trackIndex))
        return;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        sortTrackClips(*t);
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
}

// Orders the clips by start and returns the new index of the clip that was at follow, or -1 if
// follow names none. Callers hold m_mutex. Starts 300, 100, 200 give the order 1, 2, 0, so follow
// 0 returns 2 and a recording index of 1 becomes 0.
int TrackModel::sortTrackClips(Track& t, int follow)
{
    const auto byStart = [](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; };
    if (std::is_sorted(t.clips.cbegin(), t.clips.cend(), byStart))
        return follow >= 0 && follow < t.clips.size() ? follow : -1;
    // Sort a permutation so that the recording clip index can follow its clip.
    QList<int> order(t.clips.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&t, &byStart](int a, int b) { return byStart(t.clips[a], t.clips[b]); });
    QList<Clip> sorted;
    sorted.reserve(t.clips.size());
    int recording = -1, followed = -1;
    for (int k = 0; k < order.size(); ++k) {
        // Clips are moved out only after the sort is finished, since its comparison reads their
        // starts through t.clips.
        sorted.append(std::move(t.clips[order[k]]));
        if (order[k] == t.recordingClipIndex)
            recording = k;
        if (order[k] == follow)
            followed = k;
    }
    t.clips = std::move(sorted);
    t.recordingClipIndex = recording;
    return followed;
}

// Looks at clip starts and ends on all tracks and returns timeSec unchanged if none is closer than
// the threshold. For time 10.0 and threshold 0.1, an edge at 10.06 is taken, then replaced by one
// at 9.96. An edge exactly at the threshold does not count, and on a tie the first one found
// stays.
double TrackModel::findNearestClipEdge(double timeSec, double thresholdSec) const
{
    QMutexLocker lock(&m_mutex);
    double result = timeSec;
    double best = thresholdSec;
    for (const auto& t : m_tracks) {
        if (!t->sources.isEmpty() && t->sources.first().sampleRate < 1)
            continue;
        const double r = referenceRate(*t);
        for (const Clip& c : t->clips) {
            const double s = double(c.timelineStart) / r;
            const double e = double(c.timelineStart + c.length) / r;
            if (std::abs(s - timeSec) < best) {
                result = s;
                best = std::abs(s - timeSec);
            }
            if (std::abs(e - timeSec) < best) {
                result = e;
                best = std::abs(e - timeSec);
            }
        }
    }
    return result;
}

// Opens d frames at p: what spans p is cut there, and everything from p on
// moves d later.
void TrackModel::rippleOpenLocked(int index, qint64 p, qint64 d)
{
    splitClipsAtLocked(index, p);
    if (Track* t = track(index))
        for (Clip& c : t->clips)
            if (c.timelineStart >= p)
                c.timelineStart += d;
}

// Cuts every clip that strictly spans the frame; one that starts or ends exactly there stays
// whole. The caller holds m_mutex.
void TrackModel::splitClipsAtLocked(int index, qint64 at)
{
    Track* t = track(index);
    if (!t)
        return;
    QList<Clip> out;
    out.reserve(t->clips.size() + 4);
    bool cut = false;
    // Cutting changes list positions, so the recording clip is remembered by its end frame and
    // looked up again afterwards. -1 means no recording.
    qint64 recordingEnd = -1;
    if (t->isRecording()) {
        const Clip& rc = t->clips[t->recordingClipIndex];
        recordingEnd = rc.timelineStart + rc.length;
    }
    for (const Clip& c : t->clips) {
        if (!(c.timelineStart < at && at < c.timelineStart + c.length)) {
            out.append(c);
            continue;
        }
        cut = true;
        // A clip at 1000 with length 500 and source offset 200, cut at 1200, gives f = 200. The
        // left piece keeps 1000 and offset 200 with length 200; the right one starts at 1200 with
        // offset 400 and length 300, so the sound runs on across the cut.
        const qint64 f = at - c.timelineStart;
        Clip left = c;
        left.length = f;
        // Each piece keeps only the fade at its outer end, shortened to fit the piece. The inner
        // ends get none, so the cut itself adds no fade.
        left.fadeInLen = std::min(c.fadeInLen, f);
        left.fadeOutLen = 0;
        Clip right = c;
        right.timelineStart = at;
        right.sourceOffset = c.sourceOffset + f;
        right.length = c.length - f;
        right.fadeInLen = 0;
        right.fadeOutLen = std::min(c.fadeOutLen, c.length - f);
        // Frames become envelope seconds at the rate of the clip's own source, with 48000 standing
        // in when the source index or its rate is unusable.
        const double rate = (c.sourceIdx >= 0 && c.sourceIdx < t->sources.size() && t->sources[c.sourceIdx].sampleRate > 0)
                                ? double(t->sources[c.sourceIdx].sampleRate)
                                : 48000.0;
        const double splitSec = double(f) / rate;
        left.envelope.clear();
        right.envelope.clear();
        // A node exactly at the cut goes to both pieces. Times in the right piece are rebased to
        // its new start: with the cut at 2 s, a node at 5 s moves to 3 s.
        for (const EnvelopeNode& n : c.envelope) {
            if (n.timeSec <= splitSec)
                left.envelope.append(n);
            if (n.timeSec >= splitSec)
                right.envelope.append({n.timeSec - splitSec, n.gain});
        }
        out.append(std::move(left));
        out.append(std::move(right));
    }
    // With no cut, the list, the recording index and the cache stay as they were.
    if (!cut)
        return;
    int recording = -1;
    if (recordingEnd >= 0) {
        for (qsizetype i = 0; i < out.size(); ++i) {
            // If a recording clip spanning 0 to 480 is cut at 200, its end 480 lies outside the
            // left piece and selects the right one, which holds the end of the recording.
            if (out[i].timelineStart <= recordingEnd && recordingEnd <= out[i].timelineStart + out[i].length) {
                recording = int(i);
                break;
            }
        }
    }
    // Set before the sort, which carries this index along if the pieces change places.
    t->recordingClipIndex = recording;
    t->clips = std::move(out);
    // A right piece lands after clips that overlap its clip and start before
    // the cut.
    sortTrackClips(*t);
    invalidateFlatCache(*t);
}

// An unchanged state returns early, so the flat cache is kept and no signal goes out. A real
// change is announced through clipGainChanged, after the lock is released.
void TrackModel::setClipMuted(int trackIndex, int clipIndex, bool muted)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size() || t->clips[clipIndex].muted == muted)
            return;
        t->clips[clipIndex].muted = muted;
        invalidateFlatCache(*t);
    }
    emit clipGainChanged(trackIndex, clipIndex);
}

// A track or clip index that does not exist reads as not muted.
bool TrackModel::clipMuted(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    return t && clipIndex >= 0 && clipIndex < t->clips.size() && t->clips[clipIndex].muted;
}
