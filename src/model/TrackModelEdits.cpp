// Splitting, trimming, range deletion, moving and copying clips, and the clip
// level shape (gain, fades, mute, envelope).
#include "TrackModel.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Nearest frame, halves away from zero (splits, moves, trims).
qint64 nearestFrame(double sec, double rate)
{
    return qint64(std::llround(sec * rate));
}

// Truncation toward zero (deletes, clears, copies).
qint64 truncFrame(double sec, double rate)
{
    return qint64(sec * rate);
}

} // namespace

void TrackModel::sortByStart(QList<Clip>& clips)
{
    std::stable_sort(clips.begin(), clips.end(),
                     [](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; });
}

double TrackModel::clipSourceRate(const Track& t, const Clip& c)
{
    if (c.sourceIdx >= 0 && c.sourceIdx < t.sources.size() && t.sources[c.sourceIdx].sampleRate >= 1)
        return double(t.sources[c.sourceIdx].sampleRate);
    return 48000.0;
}

// Envelope times count from the clip's first frame: when the start moves
// within the source, the points move with the audio, and those that now fall
// before the start go, as a split's right piece does.
void TrackModel::shiftEnvelopeStart(Clip& c, qint64 frames, double rate)
{
    if (frames == 0 || c.envelope.isEmpty())
        return;
    const double shift = double(frames) / rate;
    QList<EnvelopeNode> kept;
    kept.reserve(c.envelope.size());
    for (const EnvelopeNode& n : c.envelope)
        if (n.timeSec >= shift)
            kept.append({n.timeSec - shift, n.gain});
    c.envelope = std::move(kept);
}

QList<int> TrackModel::distinctIndices(const QVariantList& list)
{
    QList<int> out;
    QSet<int> seen;
    for (const QVariant& v : list) {
        const int i = v.toInt();
        if (!seen.contains(i)) {
            seen.insert(i);
            out << i;
        }
    }
    return out;
}

// A fade longer than its clip (trims keep fades) leaves the other fade no
// room: 0, never a negative length.
void TrackModel::applyOverlapCrossfade(QList<Clip>& c)
{
    const qsizetype n = c.size();
    if (n < 2)
        return;
    auto end = [&](qsizetype i) { return c[i].timelineStart + c[i].length; };
    auto fadeOut = [&](qsizetype i) {
        const qint64 ov = end(i) - c[i + 1].timelineStart;
        if (ov > 0)
            c[i].fadeOutLen = ov + c[i].fadeInLen > c[i].length ? std::max<qint64>(0, c[i].length - c[i].fadeInLen) : ov;
    };
    fadeOut(0);
    for (qsizetype i = 1; i < n; ++i) {
        const qint64 ov = end(i - 1) - c[i].timelineStart;
        if (ov > 0)
            c[i].fadeInLen = ov + c[i].fadeOutLen > c[i].length ? std::max<qint64>(0, c[i].length - c[i].fadeOutLen) : ov;
        if (i < n - 1)
            fadeOut(i);
    }
}

// ------------------------------------------------------------------ splitting

void TrackModel::splitOne(int index, double atSec)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(index);
        if (!t || t->sources.isEmpty() || t->isRecording())
            return;
        splitClipsAtLocked(index, nearestFrame(atSec, referenceRate(*t)));
    }
    emitClipSignals(index);
}

void TrackModel::splitClipsAt(int index, double atSec)
{
    if (atSec < 0)
        return;
    if (index < 0) {
        for (int i = 0; i < rowCount(); ++i)
            splitOne(i, atSec);
        return;
    }
    splitOne(index, atSec);
}

bool TrackModel::trimClip(int trackIndex, int clipIndex, double deltaStartSec, double deltaEndSec, bool live)
{
    if (!validIndex(trackIndex))
        return false;
    qint64 start = 0, length = 0;
    double r = 48000.0;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (clipIndex < 0 || clipIndex >= t->clips.size() || t->isRecording())
            return false;
        Clip& c = t->clips[clipIndex];
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
            return false;
        r = clipSourceRate(*t, c);
        const qint64 F = t->sources[c.sourceIdx].frameCount();
        const qint64 dS = nearestFrame(deltaStartSec, r);
        const qint64 dE = nearestFrame(deltaEndSec, r);
        bool changed = false;
        if (dS != 0) {
            const qint64 o = c.sourceOffset, L = c.length;
            const qint64 l = o + dS >= 0 ? dS : -o;
            const qint64 n = L - l;
            const qint64 moved = n > 0 ? l : L - 1;
            if (moved != 0) {
                c.sourceOffset = o + moved;
                c.timelineStart += moved;
                c.length = n > 0 ? n : 1;
                shiftEnvelopeStart(c, moved, r);
                changed = true;
            }
        }
        if (dE != 0) {
            const qint64 L = c.length;
            const qint64 nl = std::max<qint64>(1, std::min(L + dE, F - c.sourceOffset));
            if (nl != L) {
                c.length = nl;
                changed = true;
            }
        }
        // A start change the clamp absorbed entirely is no change either.
        if (!changed)
            return false;
        start = c.timelineStart;
        length = c.length;
        // A start moved past a neighbour's takes the clip to its new place.
        clipIndex = sortTrackClips(*t, clipIndex);
        invalidateFlatCache(*t);
    }
    if (live)
        emit clipTrimmed(trackIndex, clipIndex, double(start) / r, double(length) / r);
    else
        emit clipsChanged(trackIndex);
    emitRowChanged(trackIndex, {DurationRole, HasAudioRole});
    emit trackPeaksUpdated(trackIndex);
    return true;
}

// ----------------------------------------------------------- range deletion

qint64 TrackModel::deleteRegionOne(int index, double startSec, double endSec, bool ripple)
{
    qint64 deleted = 0;
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(index);
        if (!t || t->clips.isEmpty() || t->sources.isEmpty() || t->isRecording())
            return 0;
        const double rate = referenceRate(*t);
        // Nothing lies before the timeline's start: a range reaching before it
        // deletes from frame 0, or the ripple would shift clips below 0.
        const qint64 g = std::max<qint64>(0, truncFrame(startSec, rate));
        const qint64 f = truncFrame(endSec, rate);
        if (g >= f)
            return 0;
        QList<Clip> out;
        out.reserve(t->clips.size() + 1);
        for (const Clip& c : t->clips) {
            const qint64 l = c.timelineStart;
            const qint64 m = c.timelineStart + c.length;
            if (m <= g || (!ripple && l >= f)) {
                out.append(c);
                continue;
            }
            if (l >= f) { // after the range: moves left
                Clip moved = c;
                moved.timelineStart = l - (f - g);
                out.append(std::move(moved));
                continue;
            }
            if (l < g) {
                Clip left = c;
                left.length = g - l;
                out.append(std::move(left));
            }
            if (m > f) {
                Clip right = c;
                right.timelineStart = ripple ? g : f;
                right.sourceOffset = c.sourceOffset + (f - l);
                right.length = m - f;
                shiftEnvelopeStart(right, f - l, clipSourceRate(*t, c));
                out.append(std::move(right));
            }
        }
        t->clips = std::move(out);
        // A right piece (and, with ripple, a moved clip) can land before a
        // clip that overlapped its clip from the left.
        sortTrackClips(*t);
        invalidateFlatCache(*t);
        deleted = f - g;
    }
    emitClipSignals(index);
    return deleted;
}

// A negative index deletes on every unmuted track and reports the most.
qint64 TrackModel::deleteRegionAny(int index, double startSec, double endSec, bool ripple)
{
    if (startSec >= endSec)
        return 0;
    if (index < 0) {
        qint64 most = 0;
        for (int i = 0; i < rowCount(); ++i)
            if (!m_tracks[size_t(i)]->muted.load(std::memory_order_relaxed))
                most = std::max(most, deleteRegionOne(i, startSec, endSec, ripple));
        return most;
    }
    return deleteRegionOne(index, startSec, endSec, ripple);
}

qint64 TrackModel::deleteRegion(int index, double startSec, double endSec)
{
    return deleteRegionAny(index, startSec, endSec, true);
}

qint64 TrackModel::deleteRegionNoRipple(int index, double startSec, double endSec)
{
    return deleteRegionAny(index, startSec, endSec, false);
}

void TrackModel::clearRegionOne(int index, double startSec, double endSec)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(index);
        if (!t || t->clips.isEmpty() || t->sources.isEmpty() || t->isRecording())
            return;
        const double rate = referenceRate(*t);
        const qint64 sf = truncFrame(startSec, rate);
        const qint64 ef = truncFrame(endSec, rate);
        // The frames written per source, so that its pyramid is rebuilt once
        // however many of its clips the range crosses.
        QMap<int, std::pair<qint64, qint64>> written;
        for (const Clip& c : t->clips) {
            if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
                continue;
            const qint64 a = std::max(sf, c.timelineStart);
            const qint64 b = std::min(c.timelineStart + c.length, ef);
            if (a >= b)
                continue;
            AudioSource& s = t->sources[c.sourceIdx];
            const qint64 from = c.sourceOffset + (a - c.timelineStart);
            const qint64 to = c.sourceOffset + (b - c.timelineStart);
            if (from < 0 || to * s.channels > s.sampleCount() || s.channels < 1)
                continue;
            // Other tracks, the clipboard and saved states that share the
            // buffer keep their audio; the clips of this track that play the
            // same record hear the silence.
            float* d = writableSamples(s);
            if (!d)
                continue;
            std::fill(d + from * s.channels, d + to * s.channels, 0.0f);
            const auto it = written.constFind(c.sourceIdx);
            written.insert(c.sourceIdx, it == written.constEnd()
                                            ? std::pair{from, to}
                                            : std::pair{std::min(from, it->first), std::max(to, it->second)});
        }
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            samplesChanged(t->sources[it.key()], it->first, it->second);
        invalidateFlatCache(*t);
    }
    emitRowChanged(index, {DurationRole, HasAudioRole});
    emit trackPeaksUpdated(index);
}

void TrackModel::clearRegion(int index, double startSec, double endSec)
{
    if (startSec >= endSec)
        return;
    if (index < 0) {
        for (int i = 0; i < rowCount(); ++i)
            if (!m_tracks[size_t(i)]->muted.load(std::memory_order_relaxed))
                clearRegionOne(i, startSec, endSec);
        return;
    }
    clearRegionOne(index, startSec, endSec);
}

// ------------------------------------------------------ moving and copying

// The destination's record for a source, reused when the destination already
// holds the same buffer: each record is saved as a file of its own, so one
// per clip would multiply them.
int TrackModel::shareSource(QList<AudioSource>& dst, const AudioSource& src, QHash<const void*, int>& memo)
{
    // The memo learns the destination's records once, so a call handing over
    // many sources costs one pass over them, not one per source.
    if (memo.isEmpty()) {
        memo.insert(nullptr, -1);
        for (qsizetype i = 0; i < dst.size(); ++i)
            if (dst[i].version && !memo.contains(dst[i].version.get()))
                memo.insert(dst[i].version.get(), int(i));
    }
    const void* id = src.version.get();
    if (auto it = memo.constFind(id); id && it != memo.constEnd())
        return *it;
    AudioSource copy = src;
    copy.dirty = true;
    const int at = placeSource(dst, std::move(copy));
    memo.insert(id, at);
    return at;
}

QList<int> TrackModel::moveClips(int srcTrackIndex, const QVariantList& clipIndices, double deltaSec, int dstTrackIndex)
{
    if (!validIndex(srcTrackIndex) || clipIndices.isEmpty())
        return {};
    const int dstIndex = dstTrackIndex < 0 ? srcTrackIndex : dstTrackIndex;
    if (!validIndex(dstIndex))
        return {};
    const bool same = dstIndex == srcTrackIndex;
    if (same && std::abs(deltaSec) < 0.001)
        return {};
    QList<int> indices = distinctIndices(clipIndices);
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    QList<int> result;
    {
        QMutexLocker lock(&m_mutex);
        Track* src = track(srcTrackIndex);
        Track* dst = track(dstIndex);
        if (src->isRecording() || dst->isRecording())
            return {};
        // Taken out in one pass: removing them one by one costs a shift of
        // the list per clip.
        QList<Clip> moved;
        QList<AudioSource> carried;
        QList<bool> taken(src->clips.size(), false);
        for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
            const int i = *it;
            if (i < 0 || i >= src->clips.size())
                continue;
            taken[i] = true;
            moved.append(src->clips[i]);
            if (!same) {
                const int si = src->clips[i].sourceIdx;
                carried.append(si >= 0 && si < src->sources.size() ? src->sources[si] : AudioSource());
            }
        }
        QList<Clip> kept;
        kept.reserve(src->clips.size() - moved.size());
        for (qsizetype i = 0; i < src->clips.size(); ++i)
            if (!taken[i])
                kept.append(std::move(src->clips[i]));
        src->clips = std::move(kept);
        invalidateFlatCache(*src);
        const double rate = !dst->sources.isEmpty() ? referenceRate(*dst)
                            : !src->sources.isEmpty() ? referenceRate(*src)
                                                      : 48000.0;
        const qint64 dF = nearestFrame(deltaSec, rate);
        QHash<const void*, int> memo;
        for (qsizetype k = 0; k < moved.size(); ++k) {
            Clip& c = moved[k];
            c.timelineStart = std::max<qint64>(0, c.timelineStart + dF);
            if (!same) {
                if (!carried[k].version) // the clip named no source: it cannot play anywhere
                    continue;
                c.sourceIdx = shareSource(dst->sources.edit(), carried[k], memo);
            }
            dst->clips.append(c);
        }
        sortByStart(dst->clips.edit());
        applyOverlapCrossfade(dst->clips.edit());
        invalidateFlatCache(*dst);
        // The list is sorted by start: each moved clip is looked up among the
        // clips that start where it does.
        for (const Clip& c : moved) {
            auto d = std::lower_bound(dst->clips.cbegin(), dst->clips.cend(), c.timelineStart,
                                      [](const Clip& x, qint64 s) { return x.timelineStart < s; });
            for (; d != dst->clips.cend() && d->timelineStart == c.timelineStart; ++d) {
                if (d->length == c.length && d->sourceOffset == c.sourceOffset) {
                    result << int(d - dst->clips.cbegin());
                    break;
                }
            }
        }
    }
    emit clipsChanged(srcTrackIndex);
    if (!same)
        emit clipsChanged(dstIndex);
    emitRowChanged(srcTrackIndex, {DurationRole, HasAudioRole});
    if (!same)
        emitRowChanged(dstIndex, {DurationRole, HasAudioRole});
    emit trackPeaksUpdated(srcTrackIndex);
    if (!same)
        emit trackPeaksUpdated(dstIndex);
    return result;
}

int TrackModel::copyClipToTrack(int srcTrackIndex, const QVariantList& clipIndices, int dstTrackIndex,
                                double timelineStartSec, bool ripple)
{
    if (!validIndex(srcTrackIndex) || !validIndex(dstTrackIndex) || clipIndices.isEmpty())
        return 0;
    const QList<int> indices = distinctIndices(clipIndices);
    int copied = 0;
    {
        QMutexLocker lock(&m_mutex);
        Track* src = track(srcTrackIndex);
        Track* dst = track(dstTrackIndex);
        if (src->sources.isEmpty() || dst->isRecording())
            return 0;
        const double rate = !dst->sources.isEmpty() ? referenceRate(*dst) : referenceRate(*src);
        qint64 e = std::numeric_limits<qint64>::max(), d = 0;
        for (int i : indices) {
            if (i < 0 || i >= src->clips.size())
                continue;
            e = std::min(e, src->clips[i].timelineStart);
            d = std::max(d, src->clips[i].timelineStart + src->clips[i].length);
        }
        if (e == std::numeric_limits<qint64>::max())
            return 0;
        const qint64 g = truncFrame(std::max(0.0, timelineStartSec), rate);
        // Take the clips before the ripple: src may be dst, and the ripple
        // re-times and re-indexes its clips.
        QList<Clip> picks;
        for (int i : indices)
            if (i >= 0 && i < src->clips.size() && src->clips[i].sourceIdx >= 0
                && src->clips[i].sourceIdx < src->sources.size())
                picks << src->clips[i];
        const QList<AudioSource> srcSources = src->sources;
        if (ripple && d - e > 0)
            rippleOpenLocked(dstTrackIndex, g, d - e);
        QHash<const void*, int> memo;
        for (const Clip& c : picks) {
            Clip copy = c;
            copy.sourceIdx = shareSource(dst->sources.edit(), srcSources[c.sourceIdx], memo);
            copy.timelineStart = c.timelineStart + (g - e);
            copy.muted = false;
            dst->clips.append(std::move(copy));
            ++copied;
        }
        sortByStart(dst->clips.edit());
        applyOverlapCrossfade(dst->clips.edit());
        invalidateFlatCache(*dst);
    }
    if (copied > 0)
        emitClipSignals(dstTrackIndex);
    return copied;
}

// ------------------------------------------------------- level shape

void TrackModel::setClipFades(int trackIndex, int clipIndex, double fadeInSec, double fadeOutSec)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return;
        const double r = referenceRate(*t);
        Clip& c = t->clips[clipIndex];
        const qint64 e = truncFrame(std::max(fadeInSec, 0.0), r);
        const qint64 f = truncFrame(std::max(fadeOutSec, 0.0), r);
        if (e + f > c.length) {
            c.fadeInLen = std::min(e, c.length);
            c.fadeOutLen = std::max<qint64>(0, c.length - c.fadeInLen);
        } else {
            c.fadeInLen = e;
            c.fadeOutLen = f;
        }
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
    emit trackPeaksUpdated(trackIndex);
}

double TrackModel::clipFadeInSec(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return 0.0;
    return double(t->clips[clipIndex].fadeInLen) / referenceRate(*t);
}

double TrackModel::clipFadeOutSec(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return 0.0;
    return double(t->clips[clipIndex].fadeOutLen) / referenceRate(*t);
}

void TrackModel::setClipGain(int trackIndex, int clipIndex, float gain)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return;
        const float g = std::max(gain, 0.0f);
        if (std::abs(g - t->clips[clipIndex].gain) <= 0.0001f)
            return;
        t->clips[clipIndex].gain = g;
        invalidateFlatCache(*t);
    }
    emit clipGainChanged(trackIndex, clipIndex);
}

void TrackModel::addEnvelopeNode(int trackIndex, int clipIndex, double timeSec, float gain, bool autoAnchors)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return;
        Clip& c = t->clips[clipIndex];
        if (autoAnchors && c.envelope.isEmpty()) {
            // Keep the clip sounding as it did: its gain and fades become
            // points. Fades kept through trims and cuts may together exceed
            // the clip; the mix then plays the fade-in up to its end and the
            // rest of the fade-out from there, so the points follow that shape
            // and stay inside the clip, in order.
            const double r = clipSourceRate(*t, c);
            const double g = c.gain;
            const qint64 fiF = std::min(c.fadeInLen, c.length);
            const qint64 foF = std::min(c.fadeOutLen, c.length);
            // Times from whole frames, so that points at equal frames get equal times.
            const double fi = double(fiF) / r, outFrom = double(c.length - foF) / r, L = double(c.length) / r;
            if (fiF > 0)
                c.envelope << EnvelopeNode{0.0, 0.0} << EnvelopeNode{fi, g};
            else
                c.envelope << EnvelopeNode{0.0, g};
            if (fiF >= c.length) {
                // all fade-in: it ends on the clip's last point already
            } else if (foF <= 0) {
                c.envelope << EnvelopeNode{L, g};
            } else if (c.length - foF >= fiF) {
                c.envelope << EnvelopeNode{outFrom, g} << EnvelopeNode{L, 0.0};
            } else {
                c.envelope << EnvelopeNode{fi, g * double(c.length - fiF) / double(foF)} << EnvelopeNode{L, 0.0};
            }
            c.fadeInLen = 0;
            c.fadeOutLen = 0;
        }
        const auto at = std::lower_bound(c.envelope.begin(), c.envelope.end(), timeSec,
                                         [](const EnvelopeNode& n, double t) { return n.timeSec < t; });
        c.envelope.insert(at, EnvelopeNode{timeSec, double(gain)});
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
}

void TrackModel::removeEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return;
        Clip& c = t->clips[clipIndex];
        if (nodeIndex < 0 || nodeIndex >= c.envelope.size())
            return;
        c.envelope.removeAt(nodeIndex);
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
}

void TrackModel::setEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex, double timeSec, float gain)
{
    {
        QMutexLocker lock(&m_mutex);
        Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return;
        Clip& c = t->clips[clipIndex];
        if (nodeIndex < 0 || nodeIndex >= c.envelope.size())
            return;
        c.envelope[nodeIndex] = EnvelopeNode{timeSec, double(gain)};
        std::stable_sort(c.envelope.begin(), c.envelope.end(),
                         [](const EnvelopeNode& a, const EnvelopeNode& b) { return a.timeSec < b.timeSec; });
        invalidateFlatCache(*t);
    }
    emit clipsChanged(trackIndex);
}

QVariantList TrackModel::getEnvelopeNodes(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return {};
    return envelopeToList(t->clips[clipIndex].envelope);
}
