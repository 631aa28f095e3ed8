// Commands that process a track's audio: clearing, silence truncation, noise
// reduction, and the level bakes.
//
// Every undo here puts back a saved audio state (sources and clips) rather
// than applying an inverse: a saved state shares the track's buffers, and the
// model copies a shared buffer before it writes into it, so the state keeps
// exactly the samples of the moment it was taken. An inverse bake could not
// bring back the peaks a boost clipped at -1 dBFS.
#include "UndoManager.h"

#include "LambdaCommand.h"
#include "TrackModel.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

float clampedFactor(double targetDb, double measuredDb)
{
    const double f = std::pow(10.0, (targetDb - measuredDb) / 20.0);
    return float(std::clamp(f, 0.05, 8.0));
}

// Loudness factor of one clip, lowered so its peak ends no higher than
// -1 dBFS; nothing when the clip cannot be measured or is at the target.
std::optional<float> clipLoudnessFactor(TrackModel* m, int track, int clip, double targetLufs)
{
    const double l = m->computeClipLoudnessLufs(track, clip);
    if (l <= -99.0 || std::abs(targetLufs - l) < 0.01)
        return std::nullopt;
    double factor = std::clamp(std::pow(10.0, (targetLufs - l) / 20.0), 0.05, 8.0);
    const double p = m->computeClipPeakDb(track, clip);
    if (p > -120.0) {
        const double ceiling = std::pow(10.0, (-1.0 - p) / 20.0);
        if (ceiling < factor && ceiling > 0.05)
            factor = ceiling;
    }
    return float(factor);
}

int clipsIn(TrackModel* m, int track)
{
    QMutexLocker lock(m->mutex());
    const TrackModel::Track* t = m->trackAt(track);
    return t ? int(t->clips.size()) : 0;
}

} // namespace

// What a noise-reduction step needs to follow its background job: the state
// before, the source the job works on, and whether the step is applied.
struct UndoManager::NoiseJob
{
    int track = -1;
    quintptr trackRecord = 0;
    int sourceIdx = -1;
    QVariant before;
    QVariant after; // before, with the job's result in place of its source
    bool pending = true;
    bool applied = true;
};

// ------------------------------------------------------------ processing

void UndoManager::clearAudio(const QVariant& trackVal)
{
    if (!m_trackModel)
        return;
    const QList<int> tracks = parseTrackList(trackVal, m_trackModel->count());
    for (int t : tracks)
        if (trackRecording(t))
            return;
    Applying scope(this);
    QMap<int, QVariant> saved;
    for (int t : tracks)
        if (!saved.contains(t))
            saved.insert(t, m_trackModel->saveTrackAudioState(t));
    for (int t : tracks)
        m_trackModel->clearAudio(t);
    auto* cmd = new LambdaCommand(
        tr("Limpiar audio"),
        [this, tracks] {
            if (m_trackModel)
                for (int t : tracks)
                    m_trackModel->clearAudio(t);
        },
        restoreStatesFn(saved), -1, true);
    push(cmd);
}

int UndoManager::truncateSilence(int trackIndex, float thresholdDb, double minDurationSec, double truncateToSec)
{
    if (!m_trackModel)
        return 0;
    Applying scope(this);
    adjustUndoLimit();
    if (trackRecording(trackIndex))
        return 0;
    const QVariant saved = m_trackModel->saveTrackAudioState(trackIndex);
    const int count = m_trackModel->truncateSilence(trackIndex, thresholdDb, minDurationSec, truncateToSec);
    if (count == 0)
        return 0;
    // The redo puts back the layout the first run made: running the
    // truncation again could measure differently and leave another one.
    const QVariant after = m_trackModel->saveTrackAudioState(trackIndex);
    auto* cmd = new LambdaCommand(tr("Truncar silencio"), restoreStatesFn({{trackIndex, after}}),
                                  restoreStatesFn({{trackIndex, saved}}), -1, true);
    push(cmd);
    return count;
}

bool UndoManager::noiseReduce(int trackIndex, int clipIndex, float reductionDb, float sensitivity)
{
    if (!m_trackModel)
        return false;
    Applying scope(this);
    adjustUndoLimit();
    if (trackRecording(trackIndex))
        return false;
    auto job = std::make_shared<NoiseJob>();
    job->track = trackIndex;
    {
        QMutexLocker lock(m_trackModel->mutex());
        const TrackModel::Track* t = m_trackModel->trackAt(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return false;
        job->trackRecord = quintptr(t);
        job->sourceIdx = t->clips[clipIndex].sourceIdx;
    }
    job->before = m_trackModel->saveTrackAudioState(trackIndex);
    if (!m_trackModel->noiseReduce(trackIndex, clipIndex, reductionDb, sensitivity))
        return false;
    m_noiseJobs << job;
    // Undo and redo switch between the state before and the job's own
    // result; neither starts a new job, so a redo gives back what was heard.
    auto* cmd = new LambdaCommand(
        tr("Noise Reduction"),
        [this, job] {
            job->applied = true;
            if (m_trackModel && !job->pending)
                m_trackModel->restoreTrackAudioState(job->track, job->after);
        },
        [this, job] {
            job->applied = false;
            if (m_trackModel)
                m_trackModel->restoreTrackAudioState(job->track, job->before);
        },
        -1, true);
    push(cmd);
    return true;
}

bool UndoManager::takeNoiseResult(int trackIndex, const QList<quintptr>& signature)
{
    const QList<quintptr>& old = m_signatures[trackIndex];
    for (int i = 0; i < m_noiseJobs.size(); ++i) {
        const std::shared_ptr<NoiseJob> job = m_noiseJobs[i];
        if (job->track != trackIndex || !job->pending)
            continue;
        // A result replaces the buffer of its one source and nothing else.
        if (signature.size() != old.size() || signature.value(0) != job->trackRecord)
            continue;
        const qsizetype at = 2 + 2 * qsizetype(job->sourceIdx);
        bool onlyThatSource = at + 1 < signature.size();
        for (qsizetype k = 0; k < signature.size() && onlyThatSource; ++k)
            if (k != at && k != at + 1 && signature[k] != old[k])
                onlyThatSource = false;
        if (!onlyThatSource)
            continue;
        m_noiseJobs.removeAt(i);
        job->pending = false;
        const QVariant now = m_trackModel->saveTrackAudioState(trackIndex);
        auto result = now.value<TrackModel::TrackAudioState>();
        auto before = job->before.value<TrackModel::TrackAudioState>();
        if (job->sourceIdx < before.sources.size() && job->sourceIdx < result.sources.size()) {
            auto after = before;
            after.sources[job->sourceIdx] = result.sources[job->sourceIdx];
            job->after = QVariant::fromValue(after);
            if (!job->applied) {
                // The step was undone while the job ran: its result must
                // change nothing, so the source goes back, clips untouched.
                Applying scope(this);
                result.sources[job->sourceIdx] = before.sources[job->sourceIdx];
                m_trackModel->restoreTrackAudioState(trackIndex, QVariant::fromValue(result));
            }
        }
        refreshSignatures();
        return true;
    }
    return false;
}

// ------------------------------------------------------------ levels

void UndoManager::pushLevelStep(const QString& text, const QList<int>& tracks, std::function<void()> bake,
                                std::function<void()> announce)
{
    // Both sides of the step, each sharing the buffers of the model while it
    // shows them: the first redo bakes, every later one puts back what that
    // bake made, which costs no pass over the audio and gives the same samples.
    struct Side
    {
        QMap<int, QVariant> states;
        QMap<int, float> gains;
    };
    struct Saved
    {
        Side before;
        Side after;
    };
    auto saved = std::make_shared<Saved>();
    const auto capture = [this, tracks](Side& side) {
        for (int t : tracks) {
            if (side.states.contains(t))
                continue;
            side.states.insert(t, m_trackModel->saveTrackAudioState(t));
            side.gains.insert(t, m_trackModel->getTrackData(t).value("gain", 1.0f).toFloat());
        }
    };
    const auto putBack = [this](const Side& side) {
        for (auto it = side.states.cbegin(); it != side.states.cend(); ++it) {
            m_trackModel->restoreTrackAudioState(it.key(), it.value());
            m_trackModel->updateGain(it.key(), side.gains.value(it.key(), 1.0f));
        }
    };
    auto* cmd = new LambdaCommand(
        text,
        [this, saved, capture, putBack, bake, announce] {
            if (!m_trackModel)
                return;
            if (saved->after.states.isEmpty()) {
                capture(saved->before);
                bake();
                capture(saved->after);
            } else {
                putBack(saved->after);
            }
            if (announce)
                announce();
        },
        [this, saved, putBack] {
            if (m_trackModel)
                putBack(saved->before);
        });
    push(cmd);
}

void UndoManager::normalizeTrack(int trackIndex, double targetDb)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    const double l = m_trackModel->computeTrackLoudnessDb(trackIndex);
    if (l <= -119.0)
        return;
    const float factor = clampedFactor(targetDb, l);
    if (std::abs(factor - 1.0f) < 1e-6f)
        return;
    Applying scope(this);
    pushLevelStep(tr("Normalizar pista"), {trackIndex}, [this, trackIndex, factor] {
        const float gain = m_trackModel->getTrackData(trackIndex).value("gain", 1.0f).toFloat();
        m_trackModel->updateGain(trackIndex, gain * factor);
        m_trackModel->bakeGainIntoSamples(trackIndex);
    });
}

void UndoManager::autoLevelAllTracks(double targetDb)
{
    if (!m_trackModel || anyRecording())
        return;
    const int n = m_trackModel->count();
    QList<float> factors(n, 1.0f);
    QList<int> tracks;
    for (int t = 0; t < n; ++t) {
        const double l = m_trackModel->computeTrackLoudnessDb(t);
        if (l > -119.0)
            factors[t] = clampedFactor(targetDb, l);
        if (std::abs(factors[t] - 1.0f) >= 1e-6f)
            tracks << t;
    }
    Applying scope(this);
    pushLevelStep(tr("Nivelar pistas"), tracks, [this, tracks, factors] {
        for (int t : tracks) {
            if (t >= m_trackModel->count())
                continue;
            const float gain = m_trackModel->getTrackData(t).value("gain", 1.0f).toFloat();
            m_trackModel->updateGain(t, gain * factors[t]);
            m_trackModel->bakeGainIntoSamples(t);
        }
    });
}

void UndoManager::normalizeClipPeak(int trackIndex, int clipIndex, double targetDb)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    const double p = m_trackModel->computeClipPeakDb(trackIndex, clipIndex);
    if (p <= -119.0 || std::abs(targetDb - p) < 1e-4)
        return;
    const float factor = clampedFactor(targetDb, p);
    Applying scope(this);
    pushLevelStep(tr("Normalizar clip a pico"), {trackIndex}, [this, trackIndex, clipIndex, factor] {
        m_trackModel->bakeClipGain(trackIndex, clipIndex, factor);
    });
}

void UndoManager::normalizeTrackPeak(int trackIndex, double targetDb)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    const int n = clipsIn(m_trackModel, trackIndex);
    if (n == 0)
        return;
    double p = -120.0;
    for (int c = 0; c < n; ++c)
        p = std::max(p, m_trackModel->computeClipPeakDb(trackIndex, c));
    if (p <= -119.0 || std::abs(targetDb - p) < 1e-4)
        return;
    const float factor = clampedFactor(targetDb, p);
    Applying scope(this);
    pushLevelStep(tr("Normalizar pista a pico"), {trackIndex}, [this, trackIndex, factor] {
        const int count = clipsIn(m_trackModel, trackIndex);
        for (int c = 0; c < count; ++c)
            m_trackModel->bakeClipGain(trackIndex, c, factor);
    });
}

void UndoManager::pushClipEntries(const QString& text, const QList<LevelEntry>& entries)
{
    QList<int> tracks;
    for (const LevelEntry& e : entries)
        if (!tracks.contains(e.track))
            tracks << e.track;
    Applying scope(this);
    pushLevelStep(
        text, tracks,
        [this, entries] {
            for (const LevelEntry& e : entries)
                m_trackModel->bakeClipGain(e.track, e.clip, e.factor);
        },
        [this, entries] {
            for (const LevelEntry& e : entries)
                emit dynNormClipApplied(e.track, e.clip, 20.0 * std::log10(std::max(double(e.factor), 1e-8)));
        });
}

void UndoManager::dynamicNormalizeClip(int trackIndex, int clipIndex, double targetLufs)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    const std::optional<float> f = clipLoudnessFactor(m_trackModel, trackIndex, clipIndex, targetLufs);
    if (!f)
        return;
    pushClipEntries(tr("Normalización dinámica de clip"), {{trackIndex, clipIndex, *f}});
}

void UndoManager::dynamicNormalizeTrack(int trackIndex, double targetLufs)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    QList<LevelEntry> entries;
    const int n = clipsIn(m_trackModel, trackIndex);
    for (int c = 0; c < n; ++c)
        if (const std::optional<float> f = clipLoudnessFactor(m_trackModel, trackIndex, c, targetLufs))
            entries.append({trackIndex, c, *f});
    if (!entries.isEmpty())
        pushClipEntries(tr("Normalización dinámica"), entries);
}

void UndoManager::dynamicNormalizeTracks(const QVariantList& tracks, double targetLufs)
{
    if (!m_trackModel || tracks.isEmpty())
        return;
    const int count = m_trackModel->count();
    QList<LevelEntry> entries;
    for (const QVariant& v : tracks) {
        bool ok = false;
        const int t = v.toInt(&ok);
        if (!ok || t < 0 || t >= count)
            continue;
        if (trackRecording(t))
            return;
        const int n = clipsIn(m_trackModel, t);
        for (int c = 0; c < n; ++c)
            if (const std::optional<float> f = clipLoudnessFactor(m_trackModel, t, c, targetLufs))
                entries.append({t, c, *f});
    }
    if (!entries.isEmpty())
        pushClipEntries(tr("Normalización dinámica"), entries);
}

void UndoManager::dynamicNormalizeAllTracks(double targetLufs)
{
    if (!m_trackModel || anyRecording())
        return;
    QList<LevelEntry> entries;
    const int count = m_trackModel->count();
    for (int t = 0; t < count; ++t) {
        const int n = clipsIn(m_trackModel, t);
        for (int c = 0; c < n; ++c)
            if (const std::optional<float> f = clipLoudnessFactor(m_trackModel, t, c, targetLufs))
                entries.append({t, c, *f});
    }
    if (!entries.isEmpty())
        pushClipEntries(tr("Normalización dinámica"), entries);
}
