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
std::optional<float> clipLoudnessFactor(const TrackModel::AudioSnapshot& snap, int track, int clip,
                                        double targetLufs)
{
    const double l = snap.clipLoudnessLufs(track, clip);
    if (l <= -99.0 || std::abs(targetLufs - l) < 0.01)
        return std::nullopt;
    double factor = std::clamp(std::pow(10.0, (targetLufs - l) / 20.0), 0.05, 8.0);
    const double p = snap.clipPeakDb(track, clip);
    if (p > -120.0) {
        const double ceiling = std::pow(10.0, (-1.0 - p) / 20.0);
        if (ceiling < factor && ceiling > 0.05)
            factor = ceiling;
    }
    return float(factor);
}

// The factor bringing a track's RMS level to the target; 1 when it cannot be
// measured or is there already.
float trackLevelFactor(const TrackModel::AudioSnapshot& snap, int track, double targetDb)
{
    const double l = snap.trackLoudnessDb(track);
    if (l <= -119.0)
        return 1.0f;
    const float factor = clampedFactor(targetDb, l);
    return std::abs(factor - 1.0f) < 1e-6f ? 1.0f : factor;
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
    if (refuseBusy(tracks))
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
    adjustUndoLimit();
    if (trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return 0;
    const TrackModel::OfflineEditPtr edit =
        m_trackModel->silenceEdit(trackIndex, thresholdDb, minDurationSec, truncateToSec);
    if (!edit)
        return 0;
    const bool asJob = m_jobRunner;
    const Land land = [this, trackIndex, edit, asJob](const std::function<bool()>& install) {
        const QVariant saved = m_trackModel->saveTrackAudioState(trackIndex);
        const bool done = install();
        const int count = done ? int(edit->result) : 0;
        if (count > 0) {
            // The redo puts back the layout the first run made: running the
            // truncation again could measure differently and leave another one.
            const QVariant after = m_trackModel->saveTrackAudioState(trackIndex);
            push(new LambdaCommand(tr("Truncar silencio"), restoreStatesFn({{trackIndex, after}}),
                                   restoreStatesFn({{trackIndex, saved}}), -1, true));
        }
        if (asJob)
            emit silenceTruncated(trackIndex, count);
    };
    if (!runEdits(tr("Truncar silencio"), {edit}, land))
        return 0;
    return asJob ? -1 : int(edit->result);
}

bool UndoManager::noiseReduce(int trackIndex, int clipIndex, float reductionDb, float sensitivity)
{
    if (!m_trackModel)
        return false;
    Applying scope(this);
    adjustUndoLimit();
    if (trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return false;
    auto job = std::make_shared<NoiseJob>();
    job->track = trackIndex;
    {
        const TrackReadView t = m_trackModel->readTrack(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return false;
        job->trackRecord = quintptr(t.identity());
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

UndoManager::Land UndoManager::levelLand(const QString& text, const QList<int>& tracks,
                                         std::function<void()> announce, bool always)
{
    // Both sides of the step, each sharing the buffers of the model while it
    // shows them: undo and redo put back what was there before and what the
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
    return [this, text, tracks, announce, always](const std::function<bool()>& install) {
        const auto capture = [this, tracks](Side& side) {
            for (int t : tracks) {
                if (side.states.contains(t) || t < 0 || t >= m_trackModel->count())
                    continue;
                side.states.insert(t, m_trackModel->saveTrackAudioState(t));
                side.gains.insert(t, m_trackModel->getTrackData(t).value("gain", 1.0f).toFloat());
            }
        };
        const auto putBack = [this](const Side& side) {
            if (!m_trackModel)
                return;
            for (auto it = side.states.cbegin(); it != side.states.cend(); ++it) {
                m_trackModel->restoreTrackAudioState(it.key(), it.value());
                m_trackModel->updateGain(it.key(), side.gains.value(it.key(), 1.0f));
            }
        };
        auto saved = std::make_shared<Saved>();
        capture(saved->before);
        if (!install() && !always)
            return;
        capture(saved->after);
        push(new LambdaCommand(
            text,
            [saved, putBack, announce] {
                putBack(saved->after);
                if (announce)
                    announce();
            },
            [saved, putBack] { putBack(saved->before); }, -1, true));
        if (announce)
            announce();
    };
}

void UndoManager::normalizeTrack(int trackIndex, double targetDb)
{
    if (!m_trackModel || trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return;
    const auto edit = m_trackModel->gainBakeEdit(trackIndex, [trackIndex, targetDb](const TrackModel::AudioSnapshot& s) {
        return trackLevelFactor(s, trackIndex, targetDb);
    });
    runEdits(tr("Normalizar pista"), {edit}, levelLand(tr("Normalizar pista"), {trackIndex}));
}

void UndoManager::autoLevelAllTracks(double targetDb)
{
    if (!m_trackModel || anyRecording())
        return;
    const int n = m_trackModel->count();
    QList<int> tracks;
    for (int t = 0; t < n; ++t)
        tracks << t;
    if (refuseBusy(tracks))
        return;
    QList<TrackModel::OfflineEditPtr> edits;
    for (int t : tracks)
        edits << m_trackModel->gainBakeEdit(t, [t, targetDb](const TrackModel::AudioSnapshot& s) {
            return trackLevelFactor(s, t, targetDb);
        });
    const Land land = levelLand(tr("Nivelar pistas"), tracks, {}, true);
    // The step is pushed even when there is no track to level.
    if (std::none_of(edits.cbegin(), edits.cend(), [](const TrackModel::OfflineEditPtr& e) { return bool(e); })) {
        Applying scope(this);
        land([] { return false; });
        return;
    }
    runEdits(tr("Nivelar pistas"), edits, land);
}

void UndoManager::normalizeClipPeak(int trackIndex, int clipIndex, double targetDb)
{
    if (!m_trackModel || trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return;
    const auto edit = m_trackModel->clipBakesEdit(
        {trackIndex}, [trackIndex, clipIndex, targetDb](const TrackModel::AudioSnapshot& s) -> QList<LevelEntry> {
            const double p = s.clipPeakDb(trackIndex, clipIndex);
            if (p <= -119.0 || std::abs(targetDb - p) < 1e-4)
                return {};
            return {{trackIndex, clipIndex, clampedFactor(targetDb, p)}};
        });
    runEdits(tr("Normalizar clip a pico"), {edit}, levelLand(tr("Normalizar clip a pico"), {trackIndex}));
}

void UndoManager::normalizeTrackPeak(int trackIndex, double targetDb)
{
    if (!m_trackModel || trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return;
    if (clipCount(trackIndex) == 0)
        return;
    const auto edit = m_trackModel->clipBakesEdit(
        {trackIndex}, [trackIndex, targetDb](const TrackModel::AudioSnapshot& s) -> QList<LevelEntry> {
            const int n = s.clipCount(trackIndex);
            double p = -120.0;
            for (int c = 0; c < n; ++c)
                p = std::max(p, s.clipPeakDb(trackIndex, c));
            if (p <= -119.0 || std::abs(targetDb - p) < 1e-4)
                return {};
            const float factor = clampedFactor(targetDb, p);
            QList<LevelEntry> entries;
            for (int c = 0; c < n; ++c)
                entries.append({trackIndex, c, factor});
            return entries;
        });
    runEdits(tr("Normalizar pista a pico"), {edit}, levelLand(tr("Normalizar pista a pico"), {trackIndex}));
}

void UndoManager::pushClipEntries(const QString& text, const QList<int>& tracks,
                                  std::function<QList<LevelEntry>(const TrackModel::AudioSnapshot&)> plan)
{
    if (refuseBusy(tracks))
        return;
    // The entries are found by the job; the announce of every application
    // reads them from there.
    auto entries = std::make_shared<QList<LevelEntry>>();
    const auto edit = m_trackModel->clipBakesEdit(tracks, [plan, entries](const TrackModel::AudioSnapshot& s) {
        *entries = plan(s);
        return *entries;
    });
    runEdits(text, {edit}, levelLand(text, tracks, [this, entries] {
                 for (const LevelEntry& e : std::as_const(*entries))
                     emit dynNormClipApplied(e.track, e.clip,
                                             20.0 * std::log10(std::max(double(e.factor), 1e-8)));
             }));
}

namespace {

void appendClipEntries(const TrackModel::AudioSnapshot& s, int track, double targetLufs,
                       QList<TrackModel::ClipGain>& out)
{
    const int n = s.clipCount(track);
    for (int c = 0; c < n; ++c)
        if (const std::optional<float> f = clipLoudnessFactor(s, track, c, targetLufs))
            out.append({track, c, *f});
}

} // namespace

void UndoManager::dynamicNormalizeClip(int trackIndex, int clipIndex, double targetLufs)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    pushClipEntries(tr("Normalización dinámica de clip"), {trackIndex},
                    [trackIndex, clipIndex, targetLufs](const TrackModel::AudioSnapshot& s) -> QList<LevelEntry> {
                        if (const std::optional<float> f = clipLoudnessFactor(s, trackIndex, clipIndex, targetLufs))
                            return {{trackIndex, clipIndex, *f}};
                        return {};
                    });
}

void UndoManager::dynamicNormalizeTrack(int trackIndex, double targetLufs)
{
    if (!m_trackModel || trackRecording(trackIndex))
        return;
    pushClipEntries(tr("Normalización dinámica"), {trackIndex},
                    [trackIndex, targetLufs](const TrackModel::AudioSnapshot& s) {
                        QList<LevelEntry> entries;
                        appendClipEntries(s, trackIndex, targetLufs, entries);
                        return entries;
                    });
}

void UndoManager::dynamicNormalizeTracks(const QVariantList& tracks, double targetLufs)
{
    if (!m_trackModel || tracks.isEmpty())
        return;
    const int count = m_trackModel->count();
    // In list order, repeats included: a track listed twice is measured, and
    // scaled, twice.
    QList<int> order;
    for (const QVariant& v : tracks) {
        bool ok = false;
        const int t = v.toInt(&ok);
        if (!ok || t < 0 || t >= count)
            continue;
        if (trackRecording(t))
            return;
        order << t;
    }
    if (order.isEmpty())
        return;
    QList<int> distinct;
    for (int t : order)
        if (!distinct.contains(t))
            distinct << t;
    pushClipEntries(tr("Normalización dinámica"), distinct, [order, targetLufs](const TrackModel::AudioSnapshot& s) {
        QList<LevelEntry> entries;
        for (int t : order)
            appendClipEntries(s, t, targetLufs, entries);
        return entries;
    });
}

void UndoManager::dynamicNormalizeAllTracks(double targetLufs)
{
    if (!m_trackModel || anyRecording())
        return;
    QList<int> all;
    for (int t = 0; t < m_trackModel->count(); ++t)
        all << t;
    if (all.isEmpty())
        return;
    pushClipEntries(tr("Normalización dinámica"), all, [all, targetLufs](const TrackModel::AudioSnapshot& s) {
        QList<LevelEntry> entries;
        for (int t : all)
            appendClipEntries(s, t, targetLufs, entries);
        return entries;
    });
}
