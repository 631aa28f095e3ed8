// Commands on whole tracks.
#include "UndoManager.h"

#include "LambdaCommand.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QColor>
#include <QJsonObject>
#include <QPointer>

#include <cmath>
#include <memory>

void UndoManager::renameTrack(int trackIndex, const QString& newName)
{
    if (!m_trackModel)
        return;
    const QVariantMap data = m_trackModel->getTrackData(trackIndex);
    // Without a name in the data there is nothing for undo to put back, so no step is made.
    if (!data.contains("name"))
        return;
    const QString oldName = data.value("name").toString();
    if (oldName == newName)
        return;
    Applying scope(this);
    auto* cmd = new LambdaCommand(
        tr("Renombrar pista"),
        [this, trackIndex, newName] {
            if (m_trackModel)
                m_trackModel->updateTrackName(trackIndex, newName);
        },
        [this, trackIndex, oldName] {
            if (m_trackModel)
                m_trackModel->updateTrackName(trackIndex, oldName);
        },
        MergeRenameTrack);
    // The kind of change with the row, so renames of different tracks carry different keys.
    cmd->setMergeKeys({MergeRenameTrack, trackIndex});
    push(cmd);
}

// Takes the gain the model holds now as the value for undo, so it has to be read before push
// applies the new one.
void UndoManager::setGain(int trackIndex, float newGain)
{
    if (refuseBusy({trackIndex}))
        return;
    if (!m_trackModel)
        return;
    const QVariantMap data = m_trackModel->getTrackData(trackIndex);
    // A missing gain would read as 0, and undo would then set the track to that.
    if (!data.contains("gain"))
        return;
    const float oldGain = data.value("gain").toFloat();
    // Too small a change makes no step: 0.5 to 0.5000001 is dropped.
    if (std::abs(oldGain - newGain) < 1e-6f)
        return;
    Applying scope(this);
    auto* cmd = new LambdaCommand(
        tr("Cambiar volumen"),
        [this, trackIndex, newGain] {
            if (m_trackModel)
                m_trackModel->updateGain(trackIndex, newGain);
        },
        [this, trackIndex, oldGain] {
            if (m_trackModel)
                m_trackModel->updateGain(trackIndex, oldGain);
        },
        MergeSetGain);
    cmd->setMergeKeys({MergeSetGain, trackIndex});
    push(cmd);
}

void UndoManager::setPan(int trackIndex, float newPan)
{
    if (!m_trackModel)
        return;
    const float oldPan = m_trackModel->getTrackPan(trackIndex);
    // Coarser than the limit for the gain: a move from 0.25 to 0.25005 makes no step.
    if (std::abs(oldPan - newPan) < 1e-4f)
        return;
    Applying scope(this);
    auto* cmd = new LambdaCommand(
        tr("Cambiar panorama"),
        [this, trackIndex, newPan] {
            if (m_trackModel)
                m_trackModel->updatePan(trackIndex, newPan);
        },
        [this, trackIndex, oldPan] {
            if (m_trackModel)
                m_trackModel->updatePan(trackIndex, oldPan);
        },
        MergeSetPan);
    cmd->setMergeKeys({MergeSetPan, trackIndex});
    push(cmd);
}

// Undo is the same call with the two rows exchanged, which needs both to be valid rows and the
// track list to be as the move left it.
void UndoManager::moveTrack(int from, int to)
{
    if (refuseWhileBusy())
        return;
    if (!m_trackModel || from == to)
        return;
    // A move the model refuses (bad index, a take in progress) is no step: its
    // undo would move two tracks that never moved.
    const int n = m_trackModel->count();
    if (from < 0 || from >= n || to < 0 || to >= n || anyRecording())
        return;
    Applying scope(this);
    auto* cmd = new LambdaCommand(
        tr("Mover pista"),
        [this, from, to] {
            if (m_trackModel)
                m_trackModel->moveTrack(from, to);
        },
        [this, from, to] {
            if (m_trackModel)
                m_trackModel->moveTrack(to, from);
        });
    push(cmd);
}

// A toggle undoes itself, so one function serves as both redo and undo. No old value is kept: each
// run flips whatever the flag is at that moment.
void UndoManager::toggleMute(int trackIndex)
{
    if (!m_trackModel)
        return;
    Applying scope(this);
    const auto flip = [this, trackIndex] {
        if (m_trackModel)
            m_trackModel->toggleMute(trackIndex);
    };
    push(new LambdaCommand(tr("Mute"), flip, flip));
}

void UndoManager::toggleSolo(int trackIndex)
{
    if (!m_trackModel)
        return;
    Applying scope(this);
    const auto flip = [this, trackIndex] {
        if (m_trackModel)
            m_trackModel->toggleSolo(trackIndex);
    };
    push(new LambdaCommand(tr("Solo"), flip, flip));
}

// Built like toggleMute, but refused while the track is busy.
void UndoManager::toggleArmed(int trackIndex)
{
    if (refuseBusy({trackIndex}))
        return;
    if (!m_trackModel)
        return;
    Applying scope(this);
    const auto flip = [this, trackIndex] {
        if (m_trackModel)
            m_trackModel->toggleArmed(trackIndex);
    };
    push(new LambdaCommand(tr("Armar"), flip, flip));
}

void UndoManager::addTrack(const QString& name)
{
    if (!m_trackModel)
        return;
    Applying scope(this);
    // Shared by the two functions: redo writes the row, undo reads it. Until a redo has run it is
    // -1, which undo takes as nothing to remove.
    auto row = std::make_shared<int>(-1);
    auto* cmd = new LambdaCommand(
        tr("Añadir pista"),
        [this, name, row] {
            if (!m_trackModel)
                return;
            *row = m_trackModel->count();
            m_trackModel->addTrack(name, QColor());
        },
        [this, row] {
            // The track this step added; the history is cleared whenever the
            // track list changes beneath it, so it is still at that row.
            if (m_trackModel && *row >= 0 && *row < m_trackModel->count())
                m_trackModel->removeTrack(*row);
        });
    push(cmd);
}

namespace {
// A removed track's effect chain, kept by the step that removed it until the
// step is undone or deleted. Freed later, on the event loop, since an output
// block that fetched it before the removal may still be running it.
struct HeldChain
{
    // Turns null if the chain is deleted elsewhere, so the destructor does not delete it a second
    // time.
    QPointer<TrackFxChain> chain;
    ~HeldChain()
    {
        if (chain)
            chain->deleteLater();
    }
};
} // namespace

// Reads out everything undo needs before the track goes, because undo does not get the old track
// back: it inserts a new one at the same row and fills it in from these values.
void UndoManager::removeTrack(int trackIndex)
{
    if (refuseWhileBusy())
        return;
    // A removal that cannot happen must not become a step, as its undo would insert a track that
    // was never taken out.
    if (!m_trackModel || trackIndex < 0 || trackIndex >= m_trackModel->count() || anyRecording())
        return;
    Applying scope(this);
    const QVariantMap data = m_trackModel->getTrackData(trackIndex);
    const QVariant state = m_trackModel->saveTrackAudioState(trackIndex);
    const QString name = data.value("name").toString();
    const QColor color = data.value("color").value<QColor>();
    const bool muted = data.value("muted").toBool();
    const bool solo = data.value("solo").toBool();
    const bool armed = data.value("armed").toBool();
    TrackFxChain* chain = m_trackModel->trackFxChain(trackIndex);
    // Stays an empty object where the track has no chain.
    const QJsonObject effects = chain ? chain->toJson() : QJsonObject();
    // The outer pointer gives both functions the same slot; the inner one is filled when redo
    // removes the track and emptied by undo. If the step is deleted while the slot is full, the
    // last copy of the outer pointer releases the chain.
    auto held = std::make_shared<std::unique_ptr<HeldChain>>();
    auto* cmd = new LambdaCommand(
        tr("Eliminar pista"),
        [this, trackIndex, held] {
            if (!m_trackModel || trackIndex >= m_trackModel->count())
                return;
            // Fetched on each run, since a track brought back by undo may have another chain, and
            // before the removal, after which the row no longer leads to it. It is held only if
            // the model did remove the track.
            TrackFxChain* c = m_trackModel->trackFxChain(trackIndex);
            if (m_trackModel->removeTrack(trackIndex)) {
                *held = std::make_unique<HeldChain>();
                (*held)->chain = c;
            }
        },
        [this, trackIndex, data, state, name, color, muted, solo, armed, effects, held] {
            // If the insertion fails, nothing more may be written: trackIndex would then name some
            // other track.
            if (!m_trackModel || !m_trackModel->insertTrackAt(trackIndex, name))
                return;
            m_trackModel->updateTrackColor(trackIndex, color);
            // Applied only if the data had the key, so a missing value leaves the new track's
            // default rather than an empty string. The blocks below do the same.
            if (data.contains("inputDevice"))
                m_trackModel->updateInputDevice(trackIndex, data.value("inputDevice").toString(),
                                                data.value("inputDeviceName").toString());
            if (data.contains("inputMode"))
                m_trackModel->updateInputChannel(trackIndex, data.value("inputMode").toInt(),
                                                 data.value("inputChannelIndex").toInt());
            if (data.contains("gain"))
                m_trackModel->updateGain(trackIndex, data.value("gain").toFloat());
            if (data.contains("pan"))
                m_trackModel->updatePan(trackIndex, data.value("pan").toFloat());
            m_trackModel->restoreTrackAudioState(trackIndex, state);
            // Mute and solo are set by toggles alone here, so the new track's flags are read back
            // and flipped only where they differ from the old ones.
            const QVariantMap now = m_trackModel->getTrackData(trackIndex);
            if (now.value("muted").toBool() != muted)
                m_trackModel->toggleMute(trackIndex);
            if (now.value("solo").toBool() != solo)
                m_trackModel->toggleSolo(trackIndex);
            m_trackModel->setArmed(trackIndex, armed);
            // The effects are rebuilt from the saved JSON in the new track's own chain; the held
            // chain is not put back.
            if (TrackFxChain* c = m_trackModel->trackFxChain(trackIndex))
                c->fromJson(effects);
            // Lets the old chain go and leaves the slot empty for the next redo.
            held->reset();
        });
    push(cmd);
}
