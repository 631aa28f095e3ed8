// Copy and paste commands.
#include "UndoManager.h"

#include "LambdaCommand.h"
#include "TrackModel.h"

#include <QColor>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The tracks a multi-track paste adds and the saved states of the tracks it
// writes into; undo restores the states, then removes the added tracks.
struct PastePlan
{
    // Track count before the paste. Rows below it exist already and may have a state saved; rows
    // from it up are the ones the paste adds.
    int startCount = 0;
    // Track count the paste needs, one more than the highest row it writes to. With a base of 2
    // and sources 1 and 4 the rows are 2 and 5, so this is 6.
    int required = 0;
    // Audio state by row, for rows below startCount only, read before the paste writes anything.
    QMap<int, QVariant> saved;
};

void removeAddedTracks(TrackModel* model, int startCount)
{
    // From the last row down, so a removal does not shift a row still to go. With 5 tracks and a
    // startCount of 3, rows 4 and 3 go; a count already at 3 removes nothing.
    for (int i = model->count() - 1; i >= startCount; --i)
        model->removeTrack(i);
}

} // namespace

// Undo puts back the track's whole audio state from before the paste, so the step needs no record
// of which clips went in or where.
void UndoManager::pasteClips(int trackIndex, const QVariantList& snapshots, bool ripple)
{
    if (refuseBusy({trackIndex}))
        return;
    // An empty list would leave a step in the history that changes nothing.
    if (!m_trackModel || snapshots.isEmpty() || trackRecording(trackIndex))
        return;
    // Lives until the function returns, so it covers both the reading of the saved state and the
    // push.
    Applying scope(this);
    // Read before push, because the insertion is done by the step's redo function.
    const QVariant saved = m_trackModel->saveTrackAudioState(trackIndex);
    auto* cmd = new LambdaCommand(
        ripple ? tr("Pegar clips (ripple)") : tr("Pegar clips"),
        [this, trackIndex, snapshots, ripple] {
            // Tested again on each run: the step stays in the history long after the check above.
            if (m_trackModel)
                m_trackModel->insertClipSnapshots(trackIndex, snapshots, ripple);
        },
        restoreStatesFn({{trackIndex, saved}}));
    push(cmd);
}

// The step keeps clip indices, not the clips, so a redo reads the source track again. That holds
// because steps replay in order, which leaves the same clips at those indices.
void UndoManager::copyClipToTrack(int srcTrackIndex, const QVariantList& clipIndices, int dstTrackIndex,
                                  double timelineStartSec, bool ripple)
{
    if (refuseBusy({srcTrackIndex, dstTrackIndex}))
        return;
    // Recording is tested on the destination, the track whose state undo replaces.
    if (!m_trackModel || clipIndices.isEmpty() || trackRecording(dstTrackIndex))
        return;
    Applying scope(this);
    const QVariant saved = m_trackModel->saveTrackAudioState(dstTrackIndex);
    auto* cmd = new LambdaCommand(
        ripple ? tr("Copiar y pegar clips (ripple)") : tr("Copiar y pegar clips"),
        [this, srcTrackIndex, clipIndices, dstTrackIndex, timelineStartSec, ripple] {
            if (m_trackModel)
                m_trackModel->copyClipToTrack(srcTrackIndex, clipIndices, dstTrackIndex, timelineStartSec, ripple);
        },
        restoreStatesFn({{dstTrackIndex, saved}}));
    push(cmd);
}

// Groups the clips by source track, gives each source a destination row, and makes one step of all
// the copies and of the tracks added for them.
void UndoManager::copyMultipleClipsToTrack(const QVariantList& clipsToCopy, int targetTrackIndex,
                                           double timelineStartSec, bool ripple)
{
    if (refuseWhileBusy())
        return;
    if (!m_trackModel || clipsToCopy.isEmpty())
        return;
    Applying scope(this);
    // A negative target counts as the first track.
    const int base = std::max(0, targetTrackIndex);
    QMap<int, QVariantList> bySource;
    QMap<int, QSet<int>> seen;
    for (const QVariant& v : clipsToCopy) {
        const QVariantMap m = v.toMap();
        // A missing key reads as 0, so such an entry stands for track 0 or clip 0.
        const int s = m.value("sourceTrack").toInt();
        const int c = m.value("clipIndex").toInt();
        // A clip listed twice is copied once, in the place of its first mention.
        if (!seen[s].contains(c)) {
            seen[s].insert(c);
            bySource[s] << c;
        }
    }
    // QMap sorts its keys, so the first is the lowest source. The list is not empty here and its
    // first entry always adds a key, which firstKey relies on.
    const int lowest = bySource.firstKey();
    PastePlan plan;
    plan.startCount = m_trackModel->count();
    plan.required = base + 1;
    QMap<int, int> dest;
    for (auto it = bySource.cbegin(); it != bySource.cend(); ++it) {
        // Keeps the gaps between the source tracks: sources 2, 3 and 5 pasted at base 1 go to rows
        // 1, 2 and 4.
        const int d = base + (it.key() - lowest);
        dest.insert(it.key(), d);
        plan.required = std::max(plan.required, d + 1);
        // A row that does not exist yet has no state to save; undo removes it instead.
        if (d < plan.startCount && !plan.saved.contains(d)) {
            // One recording destination refuses the whole paste. No track has been changed and no
            // command made by now, so leaving here needs no clean-up.
            if (trackRecording(d))
                return;
            plan.saved.insert(d, m_trackModel->saveTrackAudioState(d));
        }
    }
    const auto restore = restoreStatesFn(plan.saved);
    const int startCount = plan.startCount, required = plan.required;
    auto* cmd = new LambdaCommand(
        ripple ? tr("Copiar y pegar múltiples clips (ripple)") : tr("Copiar y pegar múltiples clips"),
        [this, bySource, dest, required, timelineStartSec, ripple] {
            if (!m_trackModel)
                return;
            // Must come before the copies, which write to rows up to required - 1. Undo cuts the
            // list back to startCount, so a redo adds the same number of tracks again.
            while (m_trackModel->count() < required)
                m_trackModel->addTrack(tr("Pista %1").arg(m_trackModel->count() + 1), QColor());
            for (auto it = bySource.cbegin(); it != bySource.cend(); ++it)
                m_trackModel->copyClipToTrack(it.key(), it.value(), dest.value(it.key()), timelineStartSec, ripple);
        },
        [this, restore, startCount] {
            if (!m_trackModel)
                return;
            restore();
            removeAddedTracks(m_trackModel, startCount);
        });
    push(cmd);
}

// Carries the snapshots in the step, so unlike copyMultipleClipsToTrack a redo does not read the
// source tracks.
void UndoManager::pasteMultipleClipSnapshots(int targetTrackIndex, const QVariantList& snapshotsWithTrack,
                                             double timelineStartSec, bool ripple)
{
    if (refuseWhileBusy())
        return;
    if (!m_trackModel || snapshotsWithTrack.isEmpty())
        return;
    Applying scope(this);
    const int base = std::max(0, targetTrackIndex);
    // Starts at the largest int so the first entry replaces it; the list is not empty here.
    int lowest = std::numeric_limits<int>::max();
    for (const QVariant& v : snapshotsWithTrack)
        lowest = std::min(lowest, v.toMap().value("sourceTrack").toInt());
    QMap<int, QVariantList> byDest;
    PastePlan plan;
    plan.startCount = m_trackModel->count();
    plan.required = base + 1;
    for (const QVariant& v : snapshotsWithTrack) {
        const QVariantMap m = v.toMap();
        const int d = base + (m.value("sourceTrack").toInt() - lowest);
        byDest[d] << m.value("snapshot").toMap();
        plan.required = std::max(plan.required, d + 1);
    }
    // Destinations are the map's keys, so each row comes up once and needs no test for a state
    // already saved.
    for (auto it = byDest.cbegin(); it != byDest.cend(); ++it) {
        if (it.key() < plan.startCount) {
            if (trackRecording(it.key()))
                return;
            plan.saved.insert(it.key(), m_trackModel->saveTrackAudioState(it.key()));
        }
    }
    const auto restore = restoreStatesFn(plan.saved);
    const int startCount = plan.startCount, required = plan.required;
    auto* cmd = new LambdaCommand(
        ripple ? tr("Pegar múltiples clips (ripple)") : tr("Pegar múltiples clips"),
        [this, byDest, required, timelineStartSec, ripple] {
            if (!m_trackModel)
                return;
            while (m_trackModel->count() < required)
                m_trackModel->addTrack(tr("Pista %1").arg(m_trackModel->count() + 1), QColor());
            for (auto it = byDest.cbegin(); it != byDest.cend(); ++it) {
                qint64 earliest = std::numeric_limits<qint64>::max();
                for (const QVariant& s : it.value())
                    earliest = std::min(earliest, s.toMap().value("timelineStart").toLongLong());
                // Asked for when the step runs, since the track may have been added just above.
                const int r = m_trackModel->trackSampleRate(it.key());
                const double rate = r > 0 ? double(r) : 48000.0;
                // Moves the track's earliest clip to the paste position and the others by the same
                // distance. For 2 s at 48000 and clips at 10000 and 34000 the offset is 86000, so
                // they land at 96000 and 120000.
                const qint64 offset = qint64(std::llround(timelineStartSec * rate)) - earliest;
                QVariantList shifted;
                for (const QVariant& s : it.value()) {
                    // Shifts a copy: the snapshots the step holds keep their old starts, so a redo
                    // works out the offset afresh from them.
                    QVariantMap m = s.toMap();
                    m.insert("timelineStart", m.value("timelineStart").toLongLong() + offset);
                    shifted << m;
                }
                m_trackModel->insertClipSnapshots(it.key(), shifted, ripple);
            }
        },
        [this, restore, startCount] {
            if (!m_trackModel)
                return;
            restore();
            removeAddedTracks(m_trackModel, startCount);
        });
    push(cmd);
}

// The rows worked out here only plan the step: pasteClipboardInternal is given base alone. Its
// choice of rows has to agree with base + (sourceTrack - lowest), or the states saved here would
// belong to the wrong tracks.
void UndoManager::pasteClipboard(int targetTrackIndex, double timelineStartSec, bool ripple)
{
    if (refuseWhileBusy())
        return;
    if (!m_trackModel || m_trackModel->clipboard().isEmpty())
        return;
    Applying scope(this);
    // A reference into the model, used only while the step is being built; the step's functions
    // must not capture it.
    const QList<TrackModel::ClipboardTrack>& board = m_trackModel->clipboard();
    const int base = std::max(0, targetTrackIndex);
    int lowest = std::numeric_limits<int>::max();
    for (const auto& e : board)
        lowest = std::min(lowest, e.sourceTrack);
    PastePlan plan;
    plan.startCount = m_trackModel->count();
    plan.required = base + 1;
    // In the order of the clipboard, so an index in this list is also an index in board.
    QList<int> dests;
    for (const auto& e : board) {
        const int d = base + (e.sourceTrack - lowest);
        dests << d;
        plan.required = std::max(plan.required, d + 1);
    }
    struct NewTrack
    {
        QString name;
        QColor color;
    };
    // Includes rows that no clipboard track lands on. With 2 tracks and destinations 2 and 4, rows
    // 2, 3 and 4 are added, and row 3 gets the numbered name and no colour.
    QMap<int, NewTrack> added;
    for (int i = plan.startCount; i < plan.required; ++i) {
        NewTrack n{tr("Pista %1").arg(i + 1), QColor()};
        const int k = int(dests.indexOf(i));
        if (k >= 0) {
            n.color = board[k].color;
            if (!board[k].name.isEmpty())
                n.name = board[k].name;
        }
        added.insert(i, n);
    }
    for (int d : std::as_const(dests)) {
        // Two clipboard entries may share a source track and so a row, whose state is saved once.
        if (d < plan.startCount && !plan.saved.contains(d)) {
            if (trackRecording(d))
                return;
            plan.saved.insert(d, m_trackModel->saveTrackAudioState(d));
        }
    }
    // The first redo pastes the clipboard and keeps what the paste produced;
    // every later redo puts that back, so a redo never pastes whatever the
    // clipboard holds by then.
    auto after = std::make_shared<QMap<int, QVariant>>();
    QList<int> touched = plan.saved.keys();
    for (int i = plan.startCount; i < plan.required; ++i)
        touched << i;
    const auto restore = restoreStatesFn(plan.saved);
    const int startCount = plan.startCount;
    auto* cmd = new LambdaCommand(
        ripple ? tr("Pegar portapapeles (ripple)") : tr("Pegar portapapeles"),
        [this, added, base, timelineStartSec, ripple, after, touched] {
            if (!m_trackModel)
                return;
            // Rows come in ascending order and each is added only if it is the next free one, so a
            // track already there is not added twice.
            for (auto it = added.cbegin(); it != added.cend(); ++it)
                if (m_trackModel->count() == it.key())
                    m_trackModel->addTrack(it.value().name, it.value().color);
            // Empty only before the first run: the row at base is in touched whether it existed or
            // was added, so that run stores at least one state.
            if (after->isEmpty()) {
                m_trackModel->pasteClipboardInternal(base, timelineStartSec, ripple);
                for (int t : touched)
                    after->insert(t, m_trackModel->saveTrackAudioState(t));
            } else {
                for (auto it = after->cbegin(); it != after->cend(); ++it)
                    m_trackModel->restoreTrackAudioState(it.key(), it.value());
            }
        },
        [this, restore, startCount] {
            if (!m_trackModel)
                return;
            restore();
            removeAddedTracks(m_trackModel, startCount);
        });
    push(cmd);
}
