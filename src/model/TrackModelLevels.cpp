// Level measurement of clips and tracks, and the bakes that write gains into
// the samples; plus the staging shared by every offline write.
#include "TrackModel.h"

#include "LevelMath.h"
#include "Loudness.h"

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

double TrackModel::computeTrackLoudnessDb(int trackIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t)
        return level::kSilentDb;
    double sum = 0.0;
    qint64 count = 0;
    for (const Clip& c : t->clips) {
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
            continue;
        const AudioSource& s = t->sources[c.sourceIdx];
        if (s.channels < 1 || !s.data())
            continue;
        const auto [first, end] = clipRange(c, s);
        sum += level::sumOfSquares(s.data() + first * s.channels, (end - first) * s.channels);
        count += (end - first) * s.channels;
    }
    return level::rmsDb(sum, count);
}

double TrackModel::computeClipLoudnessLufs(int trackIndex, int clipIndex) const
{
    StagedSource st;
    qint64 first = 0, end = 0;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return loudness::kNoLoudness;
        const Clip& c = t->clips[clipIndex];
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size() || t->sources[c.sourceIdx].channels < 1)
            return loudness::kNoLoudness;
        std::tie(first, end) = clipRange(c, t->sources[c.sourceIdx]);
        st = stageSource(*t, c.sourceIdx);
    }
    // A source with no rate has no blocks: the kernel gives no loudness for it.
    if (!st.data() || end <= first)
        return loudness::kNoLoudness;
    return loudness::integratedLufs(st.data() + first * st.channels, end - first, st.channels, st.sampleRate);
}

double TrackModel::computeClipPeakDb(int trackIndex, int clipIndex) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(trackIndex);
    if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
        return level::kSilentDb;
    const Clip& c = t->clips[clipIndex];
    if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
        return level::kSilentDb;
    const AudioSource& s = t->sources[c.sourceIdx];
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

// -------------------------------------------------------------------- bakes

float TrackModel::bakeClipGain(int trackIndex, int clipIndex, float gainFactor)
{
    if (!validIndex(trackIndex) || level::isUnityGain(gainFactor) || !std::isfinite(gainFactor))
        return 1.0f;
    StagedSource st;
    qint64 first = 0, end = 0;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || t->isRecording() || clipIndex < 0 || clipIndex >= t->clips.size())
            return 1.0f;
        const Clip& c = t->clips[clipIndex];
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size() || t->sources[c.sourceIdx].channels < 1)
            return 1.0f;
        std::tie(first, end) = clipRange(c, t->sources[c.sourceIdx]);
        st = stageSource(*t, c.sourceIdx);
    }
    if (!st.data())
        return 1.0f;
    const qint64 ch = st.channels;
    QList<float> out(st.data() + first * ch, st.data() + end * ch);
    const level::GainResult r = level::applyGain(out.data(), out.size(), gainFactor);
    st.release();
    if (!installFrames(st, first, out.constData(), end - first, "[DynNorm]"))
        return 1.0f;
    if (r.clipped)
        qDebug() << "[DynNorm] Hard clip at the ceiling (not a limiter) aplicado al clip" << clipIndex << "de pista"
                 << trackIndex << "peak=" << r.peak << "-> ceiling=" << level::kPeakCeiling;
    emit trackPeaksUpdated(trackIndex);
    emit clipsChanged(trackIndex);
    return gainFactor;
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
    Track* t = nullptr;
    float g = 1.0f;
    QList<StagedSource> staged;
    {
        QMutexLocker lock(&m_mutex);
        t = track(trackIndex);
        if (!t || t->isRecording())
            return 1.0f;
        g = t->gain.load(std::memory_order_relaxed);
        if (level::isUnityGain(g))
            return 1.0f;
        // A released slot has nothing to scale, nor an identity to find again.
        for (int i = 0; i < t->sources.size(); ++i)
            if (!t->sources.at(i).isReleased())
                staged.append(stageSource(*t, i));
    }
    // Each source record is scaled once, however many clips show it.
    QList<QList<float>> scaled;
    for (const StagedSource& st : staged) {
        QList<float> out(st.data(), st.data() + st.sampleCount());
        level::scale(out.data(), out.size(), g);
        scaled.append(std::move(out));
    }
    for (StagedSource& st : staged)
        st.release();
    {
        QMutexLocker lock(&m_mutex);
        // All or nothing: the gain moves into the samples only when every
        // source can take it, else the track would play some of them twice.
        for (const StagedSource& st : staged)
            if (st.channels > 0 && !stagedTarget(st, nullptr)) {
                qDebug() << "[TrackModel] Gain bake dropped: a source changed while it was computed";
                return 1.0f;
            }
        for (qsizetype i = 0; i < staged.size(); ++i) {
            const StagedSource& st = staged[i];
            if (scaled[i].isEmpty() || st.channels < 1)
                continue;
            AudioSource* s = stagedTarget(st, nullptr);
            s->peaks.clear();
            installFrames(st, 0, scaled[i].constData(), scaled[i].size() / st.channels, "[TrackModel]");
        }
        t->gain.store(1.0f, std::memory_order_relaxed);
        invalidateFlatCache(*t);
    }
    emitRowChanged(trackIndex, {GainRole});
    emit trackPeaksUpdated(trackIndex);
    emit clipsChanged(trackIndex);
    return g;
}
