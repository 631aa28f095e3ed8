// Commands that cut, delete, move, merge, paste and shape clips.
#include "UndoManager.h"

#include "ChapterModel.h"
#include "LambdaCommand.h"
#include "TrackModel.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Clip indices grouped by track, each clip once: a selection that names a
// clip twice still means that one clip.
QMap<int, QVariantList> groupByTrack(const QVariantList& selection, const char* trackKey, const char* clipKey)
{
    // A QMap keeps its keys sorted, so callers walk the tracks in ascending order, while the clips
    // of one track stay in selection order. The picks (track 1, clip 4), (track 0, clip 2), (track
    // 1, clip 4) give track 0 with [2] and track 1 with [4]. An entry without one of the keys
    // reads as index 0.
    QMap<int, QVariantList> out;
    QMap<int, QSet<int>> seen;
    for (const QVariant& v : selection) {
        const QVariantMap m = v.toMap();
        const int t = m.value(QLatin1String(trackKey)).toInt();
        const int c = m.value(QLatin1String(clipKey)).toInt();
        if (seen[t].contains(c))
            continue;
        seen[t].insert(c);
        out[t] << c;
    }
    return out;
}

// The first occurrence wins and order is kept: [3, 1, 3] becomes [3, 1].
QVariantList distinct(const QVariantList& indices)
{
    QVariantList out;
    QSet<int> seen;
    for (const QVariant& v : indices) {
        const int i = v.toInt();
        if (!seen.contains(i)) {
            seen.insert(i);
            out << i;
        }
    }
    return out;
}

} // namespace

// ------------------------------------------------------ split, region, move

void UndoManager::splitAt(double atSec, const QVariant& trackVal)
{
    // The list has to exist before openEdit, which takes it as its argument. Without a model there
    // is no track count to parse against, so the list stays empty.
    const QList<int> tracks = m_trackModel ? parseTrackList(trackVal, m_trackModel->count()) : QList<int>();
    // The scope lives until the method returns, so both the snapshot and the push happen inside
    // it. An empty scope ends the edit before anything is saved.
    const auto scope = openEdit(tracks);
    if (!scope)
        return;
    QMap<int, QVariantList> saved;
    // This must come before the push, because redo overwrites the clip lists that undo needs. If
    // the snapshots can't be taken, no command is made.
    if (!saveTrackSnapshots(tracks, saved))
        return;
    // Only the label is rounded to two decimals, so a split at 12.3456 reads 12.35. The lambda
    // keeps the full value.
    auto* cmd = new LambdaCommand(
        tr("Dividir en %1 s").arg(QString::number(atSec, 'f', 2)),
        [this, tracks, atSec] {
            // The command outlives this call on the undo stack, so the model is checked again on
            // each run.
            if (m_trackModel)
                for (int t : tracks)
                    m_trackModel->splitClipsAt(t, atSec);
        },
        [this, saved] {
            // Undo puts back whole clip lists instead of joining halves, so it needn't know which
            // clips the split actually cut.
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                restoreTrackClips(m_trackModel, it.key(), it.value());
        });
    push(cmd);
}

void UndoManager::deleteRegion(double startSec, double endSec, bool rippleClose, const QVariant& tracksVal)
{
    const QList<int> tracks = m_trackModel ? parseTrackList(tracksVal, m_trackModel->count()) : QList<int>();
    const auto scope = openEdit(tracks);
    if (!scope)
        return;
    QMap<int, QVariantList> saved;
    if (!saveTrackSnapshots(tracks, saved))
        return;
    auto* cmd = new LambdaCommand(
        tr("Eliminar región"),
        [this, tracks, startSec, endSec, rippleClose] {
            if (!m_trackModel)
                return;
            // The same time range is cut from each listed track. The flag is captured with the
            // command, so a redo treats the gap as the first run did.
            for (int t : tracks) {
                if (rippleClose)
                    m_trackModel->deleteRegion(t, startSec, endSec);
                else
                    m_trackModel->deleteRegionNoRipple(t, startSec, endSec);
            }
        },
        [this, saved] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                restoreTrackClips(m_trackModel, it.key(), it.value());
        });
    push(cmd);
}

void UndoManager::deleteTrackRegions(const QVariantList& regions, bool rippleClose)
{
    const auto scope = openEditAll(!regions.isEmpty());
    if (!scope)
        return;
    QMap<int, QVariantList> saved;
    for (const QVariant& v : regions) {
        const int t = v.toMap().value("track").toInt();
        // One recording track cancels the whole edit, including regions on other tracks. This loop
        // only reads, so returning halfway through leaves no partial change.
        if (trackRecording(t))
            return;
        // Several regions may name one track. One snapshot per track is enough, since nothing has
        // been cut yet.
        if (!saved.contains(t))
            saved.insert(t, trackSnapshots(t));
    }
    auto* cmd = new LambdaCommand(
        tr("Borrar regiones"),
        [this, regions, rippleClose] {
            if (!m_trackModel)
                return;
            // Regions run in the order of the list, each on the track as the earlier ones left it.
            // That order therefore matters when several regions share a track and gaps are closed.
            for (const QVariant& v : regions) {
                const QVariantMap r = v.toMap();
                const int t = r.value("track").toInt();
                const double s = r.value("start").toDouble(), e = r.value("end").toDouble();
                if (rippleClose)
                    m_trackModel->deleteRegion(t, s, e);
                else
                    m_trackModel->deleteRegionNoRipple(t, s, e);
            }
        },
        [this, saved] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                restoreTrackClips(m_trackModel, it.key(), it.value());
        });
    push(cmd);
}

void UndoManager::deleteClipsInTrack(int trackIndex, const QVariantList& clipIndices, bool rippleClose)
{
    // An empty selection or a recording track turns the condition false, and no step is recorded.
    const auto scope = openEdit({trackIndex}, !(clipIndices.isEmpty() || trackRecording(trackIndex)));
    if (!scope)
        return;
    // The whole track, in frames: restoring only the listed clips would bring
    // a clip named twice back twice.
    const QVariantList saved = trackSnapshots(trackIndex);
    // Redo can reuse these indices because undo restores the full list, so each index names the
    // same clip again.
    const QVariantList indices = distinct(clipIndices);
    auto* cmd = new LambdaCommand(
        rippleClose ? tr("Eliminar clips (ripple)") : tr("Eliminar clips"),
        [this, trackIndex, indices, rippleClose] {
            // The indices go over in one call because they all refer to the list before any
            // removal. One call per clip would renumber the clips still waiting.
            if (m_trackModel)
                m_trackModel->removeClips(trackIndex, indices, rippleClose);
        },
        [this, trackIndex, saved] { restoreTrackClips(m_trackModel, trackIndex, saved); });
    push(cmd);
}

void UndoManager::moveClips(int srcTrackIndex, const QVariantList& clipIndices, double deltaSec, int dstTrackIndex)
{
    // A negative destination means the source track. From here on, dst is a real index that can be
    // compared, checked for recording and used as a key.
    const int dst = dstTrackIndex < 0 ? srcTrackIndex : dstTrackIndex;
    const bool sameTrack = dst == srcTrackIndex;
    // A zero time offset is still an edit when the clips change track; only a zero offset on the
    // same track is dropped. Both ends are checked for recording, since both lists may change.
    const auto scope = openEdit({srcTrackIndex, dstTrackIndex}, !clipIndices.isEmpty() && !(deltaSec == 0.0 && sameTrack)
                                                                     && !trackRecording(srcTrackIndex) && !trackRecording(dst));
    if (!scope)
        return;
    // Audio states, not clip lists: a move to another track also gives that
    // track the source records its new clips play.
    QMap<int, QVariant> saved;
    saved.insert(srcTrackIndex, m_trackModel->saveTrackAudioState(srcTrackIndex));
    if (!sameTrack)
        saved.insert(dst, m_trackModel->saveTrackAudioState(dst));
    // These start values form an inverted span, so if no index is valid, earliest stays above
    // latest and the redo leaves the chapters alone.
    double earliest = std::numeric_limits<double>::max();
    double latest = 0.0;
    // The span is measured before the move and captured by value. Clips at 2–5 s and 8–10 s give
    // 2–10 s, so a chapter at 6 s, in the gap between them, is in range too. Redo can use the same
    // numbers because undo has put the clips back there.
    const QVariantList maps = m_trackModel->clipsOf(srcTrackIndex);
    const QVariantList indices = distinct(clipIndices);
    for (const QVariant& v : indices) {
        const int i = v.toInt();
        if (i < 0 || i >= maps.size())
            continue;
        const QVariantMap m = maps[i].toMap();
        earliest = std::min(earliest, m.value("startSec").toDouble());
        latest = std::max(latest, m.value("endSec").toDouble());
    }
    // The chapters this step moved, by identity; undo moves back these and no
    // other, to exactly where they were.
    auto shifted = std::make_shared<QList<ChapterModel::Shift>>();
    const auto restoreClips = restoreStatesFn(saved);
    auto* cmd = new LambdaCommand(
        sameTrack ? tr("Mover clips") : tr("Mover clips a otra pista"),
        [this, srcTrackIndex, indices, deltaSec, dstTrackIndex, earliest, latest, shifted] {
            if (m_trackModel)
                m_trackModel->moveClips(srcTrackIndex, indices, deltaSec, dstTrackIndex);
            // Each redo records its own shifts, replacing the earlier list. The shared pointer is
            // what lets the undo lambda read what this one wrote.
            if (m_chapterModel && earliest < latest)
                *shifted = m_chapterModel->shiftChapterIdsInRange(earliest, latest, deltaSec);
        },
        [this, restoreClips, shifted] {
            if (!m_trackModel)
                return;
            if (m_chapterModel)
                m_chapterModel->restoreShifts(*shifted);
            // The record belongs to the run just undone. Emptying it means that a redo which finds
            // no chapter model leaves nothing for the next undo to move.
            shifted->clear();
            restoreClips();
        });
    push(cmd);
}

void UndoManager::trimClip(int trackIndex, int clipIndex, double deltaStartSec, double deltaEndSec)
{
    const auto scope = openEdit({trackIndex}, !trackRecording(trackIndex));
    if (!scope)
        return;
    const QVariant saved = m_trackModel->saveTrackAudioState(trackIndex);
    auto* cmd = new LambdaCommand(
        tr("Recortar clip"),
        [this, trackIndex, clipIndex, deltaStartSec, deltaEndSec] {
            // Both values are offsets, not target positions. Redo gives the same result only
            // because undo has restored the starting state first; two runs in a row would trim
            // twice.
            if (m_trackModel)
                m_trackModel->trimClip(trackIndex, clipIndex, deltaStartSec, deltaEndSec, false);
        },
        restoreStatesFn({{trackIndex, saved}}));
    push(cmd);
}

// ---------------------------------------------------------- merge and gaps

void UndoManager::removeGaps(const QVariant& trackVal)
{
    const QList<int> tracks = m_trackModel ? parseTrackList(trackVal, m_trackModel->count()) : QList<int>();
    const auto scope = openEdit(tracks);
    if (!scope)
        return;
    // Closing gaps can move many clips by different amounts, so undo relies on stored lists and
    // not on reversing each move.
    QMap<int, QVariantList> saved;
    if (!saveTrackSnapshots(tracks, saved))
        return;
    auto* cmd = new LambdaCommand(
        tr("Eliminar silencios"),
        [this, tracks] {
            if (m_trackModel)
                for (int t : tracks)
                    m_trackModel->removeGaps(t);
        },
        [this, saved] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                restoreTrackClips(m_trackModel, it.key(), it.value());
        });
    push(cmd);
}

namespace {

// Unlike distinct, this keeps repeats and only converts the element type.
QList<int> clipIndexList(const QVariantList& list)
{
    QList<int> out;
    for (const QVariant& v : list)
        out << v.toInt();
    return out;
}

} // namespace

void UndoManager::mergeClips(int trackIndex, const QVariantList& clipIndices)
{
    if (!m_trackModel || clipIndices.size() < 2)
        return;
    // No edit scope is opened here. The limit and the refusals are handled directly, and the edit
    // itself goes through runEdits, which is handed the lambda in runMerge.
    adjustUndoLimit();
    if (trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return;
    runMerge(tr("Unir clips"), trackIndex, clipIndexList(clipIndices));
}

void UndoManager::mergeAllClips(int trackIndex)
{
    if (!m_trackModel)
        return;
    adjustUndoLimit();
    if (trackRecording(trackIndex) || refuseBusy({trackIndex}))
        return;
    // Three clips give the indices 0, 1 and 2. With fewer than two there is nothing to join, and
    // no step is recorded.
    const int n = clipCount(trackIndex);
    if (n < 2)
        return;
    QList<int> all;
    for (int i = 0; i < n; ++i)
        all << i;
    runMerge(tr("Unir toda la pista"), trackIndex, all);
}

// The model is used here without a check, so callers must have made sure it exists, as mergeClips
// and mergeAllClips do.
void UndoManager::runMerge(const QString& text, int trackIndex, const QList<int>& clipIndices)
{
    runEdits(text, {m_trackModel->mergeEdit(trackIndex, clipIndices)},
             [this, trackIndex, text](const std::function<bool()>& install) {
                 // The order matters: the state before is read first, then install changes the
                 // track, then the state after is read. If install returns false, nothing is
                 // pushed and the undo history gets no empty step.
                 const QVariant saved = m_trackModel->saveTrackAudioState(trackIndex);
                 if (!install())
                     return;
                 // The redo puts back the merged take the first run made,
                 // without rendering it again.
                 const QVariant after = m_trackModel->saveTrackAudioState(trackIndex);
                 // The merge is already in place when this is pushed. Undo and redo are mirror
                 // images that swap two stored audio states, so neither depends on the clip
                 // indices any more.
                 push(new LambdaCommand(text, restoreStatesFn({{trackIndex, after}}),
                                        restoreStatesFn({{trackIndex, saved}}), -1, true));
             });
}

// ------------------------------------------------------ selections

void UndoManager::moveMultipleClips(const QVariantList& selectedClips, double deltaSec, int deltaTrack)
{
    // A move needs a selection and a change in time or track; either kind of change is enough.
    const auto scope = openEditAll(!(selectedClips.isEmpty() || (deltaSec == 0.0 && deltaTrack == 0)));
    if (!scope)
        return;
    const QMap<int, QVariantList> byTrack = groupByTrack(selectedClips, "track", "clip");
    const int count = m_trackModel->count();
    QMap<int, int> mapping;
    QMap<int, QVariant> saved;
    for (auto it = byTrack.cbegin(); it != byTrack.cend(); ++it) {
        const int s = it.key();
        // The destination is clamped to existing tracks. With 4 tracks and an offset of 2, track 1
        // goes to 3, and track 3 would go to 5 but stays at 3. Several sources can therefore share
        // one destination.
        const int d = std::max(0, std::min(s + deltaTrack, count - 1));
        mapping.insert(s, d);
        // Both ends must be free of recording and saved for undo. They can be the same track, or a
        // track can be the source of one move and the destination of another; the contains check
        // then keeps a single state.
        for (int t : {s, d}) {
            if (trackRecording(t))
                return;
            if (!saved.contains(t))
                saved.insert(t, m_trackModel->saveTrackAudioState(t));
        }
    }
    // A destination may itself be a source still waiting its turn. Moving tracks 0 and 1 down by
    // one, 1 to 2 must run before 0 to 1; otherwise the arriving clips would join track 1 while
    // its stored indices still refer to the old list. Keys come out ascending, which suits upward
    // moves, so only downward ones are reversed.
    QList<int> order = byTrack.keys();
    if (deltaTrack > 0)
        std::reverse(order.begin(), order.end());
    auto* cmd = new LambdaCommand(
        deltaTrack != 0 ? tr("Mover múltiples clips a otras pistas") : tr("Mover múltiples clips"),
        [this, order, byTrack, mapping, deltaSec] {
            if (m_trackModel)
                for (int s : order)
                    m_trackModel->moveClips(s, byTrack.value(s), deltaSec, mapping.value(s));
        },
        restoreStatesFn(saved));
    push(cmd);
}

void UndoManager::deleteMultipleClips(const QVariantList& selectedClips, bool rippleClose)
{
    const auto scope = openEditAll(!selectedClips.isEmpty());
    if (!scope)
        return;
    const QMap<int, QVariantList> byTrack = groupByTrack(selectedClips, "track", "clip");
    QMap<int, QVariantList> saved;
    for (auto it = byTrack.cbegin(); it != byTrack.cend(); ++it) {
        // As with moves, one recording track cancels the deletion on all the selected tracks,
        // before anything has changed.
        if (trackRecording(it.key()))
            return;
        saved.insert(it.key(), trackSnapshots(it.key()));
    }
    auto* cmd = new LambdaCommand(
        rippleClose ? tr("Eliminar múltiples clips (ripple)") : tr("Eliminar múltiples clips"),
        [this, byTrack, rippleClose] {
            if (m_trackModel)
                for (auto it = byTrack.cbegin(); it != byTrack.cend(); ++it)
                    m_trackModel->removeClips(it.key(), it.value(), rippleClose);
        },
        [this, saved] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                restoreTrackClips(m_trackModel, it.key(), it.value());
        });
    push(cmd);
}

// ------------------------------------------------------ clip level shape

void UndoManager::setClipFades(int trackIndex, int clipIndex, double fadeInSec, double fadeOutSec)
{
    // The old fades are read before openEdit because its condition needs them. The edit is skipped
    // only if both are within 1e-6 s of the new values; changing just one still counts.
    const double oldIn = m_trackModel ? m_trackModel->clipFadeInSec(trackIndex, clipIndex) : 0.0;
    const double oldOut = m_trackModel ? m_trackModel->clipFadeOutSec(trackIndex, clipIndex) : 0.0;
    const auto scope =
        openEdit({trackIndex}, !(std::abs(oldIn - fadeInSec) < 1e-6 && std::abs(oldOut - fadeOutSec) < 1e-6));
    if (!scope)
        return;
    // The clip list in frames: fades given back as seconds would come back a
    // frame short for some lengths.
    const QVariantList saved = trackSnapshots(trackIndex);
    auto* cmd = new LambdaCommand(
        tr("Cambiar fades"),
        [this, trackIndex, clipIndex, fadeInSec, fadeOutSec] {
            if (m_trackModel)
                m_trackModel->setClipFades(trackIndex, clipIndex, fadeInSec, fadeOutSec);
        },
        [this, trackIndex, saved] { restoreTrackClips(m_trackModel, trackIndex, saved); }, MergeClipFades);
    // Track and clip are part of the key, so successive fade changes to one clip can fold into a
    // single step while a change to another clip starts its own.
    cmd->setMergeKeys({MergeClipFades, trackIndex, clipIndex});
    push(cmd);
}

void UndoManager::setClipGain(int trackIndex, int clipIndex, float gain)
{
    // An empty snapshot, from a missing model or a clip the model can't describe, refuses the
    // edit. A snapshot without a gain entry counts as 1.0. Differences below 1e-4 are dropped:
    // going from 0.8 to 0.80005 records nothing.
    const QVariantMap snap = m_trackModel ? m_trackModel->clipSnapshot(trackIndex, clipIndex) : QVariantMap();
    const float oldGain = snap.value("gain", 1.0f).toFloat();
    const auto scope = openEdit({trackIndex}, !snap.isEmpty() && !(std::abs(oldGain - gain) < 1e-4f));
    if (!scope)
        return;
    auto* cmd = new LambdaCommand(
        tr("Ganancia de clip"),
        [this, trackIndex, clipIndex, gain] {
            if (m_trackModel)
                m_trackModel->setClipGain(trackIndex, clipIndex, gain);
        },
        [this, trackIndex, clipIndex, oldGain] {
            // Gain is a single value, so undo sets the old number again and needs no track
            // snapshot.
            if (m_trackModel)
                m_trackModel->setClipGain(trackIndex, clipIndex, oldGain);
        },
        MergeClipGain);
    cmd->setMergeKeys({MergeClipGain, trackIndex, clipIndex});
    push(cmd);
}

void UndoManager::addEnvelopeNode(int trackIndex, int clipIndex, double timeSec, float gain)
{
    const auto scope = openEdit({trackIndex});
    if (!scope)
        return;
    // Undo restores the list instead of removing the node, so it never has to work out which index
    // the new node received.
    const QVariantList saved = trackSnapshots(trackIndex);
    auto* cmd = new LambdaCommand(
        tr("Añadir nodo de envolvente"),
        [this, trackIndex, clipIndex, timeSec, gain] {
            if (m_trackModel)
                m_trackModel->addEnvelopeNode(trackIndex, clipIndex, timeSec, gain, true);
        },
        [this, trackIndex, saved] { restoreTrackClips(m_trackModel, trackIndex, saved); });
    push(cmd);
}

void UndoManager::removeEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex)
{
    const auto scope = openEdit({trackIndex});
    if (!scope)
        return;
    // The snapshot holds the node's time and gain, so neither is read separately. After an undo
    // the nodes are back in the same order, and redo can use nodeIndex again.
    const QVariantList saved = trackSnapshots(trackIndex);
    auto* cmd = new LambdaCommand(
        tr("Eliminar nodo envolvente"),
        [this, trackIndex, clipIndex, nodeIndex] {
            if (m_trackModel)
                m_trackModel->removeEnvelopeNode(trackIndex, clipIndex, nodeIndex);
        },
        [this, trackIndex, saved] { restoreTrackClips(m_trackModel, trackIndex, saved); });
    push(cmd);
}

void UndoManager::setEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex, double timeSec, float gain)
{
    const auto scope = openEdit({trackIndex});
    if (!scope)
        return;
    const QVariantList saved = trackSnapshots(trackIndex);
    // Where the dragged point lands once the model re-sorts the envelope (a
    // stable sort by time): the next drag of this point names that index.
    const QVariantList nodes = m_trackModel->getEnvelopeNodes(trackIndex, clipIndex);
    // With nodes at 1, 2 and 3 s, dragging node 0 to 2.5 s gives the order 2, 2.5, 3, so it lands
    // at index 1. An index outside the envelope skips the search and keeps its own value.
    int landed = nodeIndex;
    if (nodeIndex >= 0 && nodeIndex < nodes.size()) {
        // Each time is paired with its index before the sort, with the new time standing in for
        // the dragged node. That index is how the node is found again afterwards.
        QList<std::pair<double, int>> order;
        for (int i = 0; i < nodes.size(); ++i)
            order.append({i == nodeIndex ? timeSec : nodes[i].toMap().value("x").toDouble(), i});
        // Only times are compared, so equal times keep their former order. Node 0 dragged exactly
        // onto node 1 stays at index 0; comparing whole pairs or using an unstable sort could
        // predict a different place than the model's.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int k = 0; k < order.size(); ++k)
            if (order[k].second == nodeIndex)
                landed = k;
    }
    auto* cmd = new LambdaCommand(
        tr("Modificar envolvente"),
        [this, trackIndex, clipIndex, nodeIndex, timeSec, gain] {
            if (m_trackModel)
                m_trackModel->setEnvelopeNode(trackIndex, clipIndex, nodeIndex, timeSec, gain);
        },
        [this, trackIndex, saved] { restoreTrackClips(m_trackModel, trackIndex, saved); }, MergeEnvelopeNode);
    // The first key names the node as this step found it, the second as it leaves it. In the
    // example above they end in 0 and 1, and the next drag of that point starts with 1, so the
    // chain holds even when the point passes a neighbour.
    cmd->setMergeKeys({MergeEnvelopeNode, trackIndex, clipIndex, nodeIndex},
                      {MergeEnvelopeNode, trackIndex, clipIndex, landed});
    push(cmd);
}

void UndoManager::clearClipEnvelope(int trackIndex, int clipIndex)
{
    // The model is tested first because this argument is evaluated before openEdit can refuse. A
    // clip without nodes records no step.
    const auto scope = openEdit({trackIndex}, m_trackModel && !m_trackModel->getEnvelopeNodes(trackIndex, clipIndex).isEmpty());
    if (!scope)
        return;
    const QVariantList saved = trackSnapshots(trackIndex);
    auto* cmd = new LambdaCommand(
        tr("Quitar automatización de volumen"),
        [this, trackIndex, clipIndex] {
            if (!m_trackModel)
                return;
            // Nodes go from last to first, since removing a low index would renumber those above
            // it: three nodes are removed as 2, 1, 0. The count is read on each run, and an empty
            // envelope starts at -1, so the loop is skipped.
            for (int i = int(m_trackModel->getEnvelopeNodes(trackIndex, clipIndex).size()) - 1; i >= 0; --i)
                m_trackModel->removeEnvelopeNode(trackIndex, clipIndex, i);
        },
        [this, trackIndex, saved] { restoreTrackClips(m_trackModel, trackIndex, saved); });
    push(cmd);
}
