// Recorded takes and imported files as steps of the history. Neither is made
// by a command: the engine records while the user may go on editing, and an
// import lands when its file is decoded. The history follows both and pushes
// each as a step already performed, whose undo and redo put back the audio
// state of its track from just before and just after it, so the steps below
// it find the document they were made on.
#include "UndoManager.h"

#include "LambdaCommand.h"
#include "TrackModel.h"

#include <QColor>

#include <utility>

namespace {

quintptr trackRecord(TrackModel* model, int trackIndex)
{
    return quintptr(model->readTrack(trackIndex).identity());
}

} // namespace

// A take on a track record (tracks cannot move while one records): the
// track's state from before the take, and from when it closed.
struct UndoManager::TakeStart
{
    quintptr record = 0;
    QVariant before;
    QVariant after;
    int track = -1;
    bool closed = false;
};

// A track added for an import, with the step that added it. The imported
// audio joins that step when it lands while the step is still the newest;
// record is 0 once the track the import was started on is gone.
struct UndoManager::ImportTrack
{
    quintptr record = 0;
    const QUndoCommand* command = nullptr;
    QString name;
    QColor color;
    QVariant after;
};

bool UndoManager::followTake(int trackIndex, const QList<quintptr>& signature)
{
    const QList<quintptr>& old = m_signatures[trackIndex];
    if (signature.size() < 2 || old.size() < 2 || signature[0] != old[0])
        return false;
    if (old[1] == 0 && signature[1] != 0) {
        // Opened: the take's source came last, the others are untouched.
        if (signature.size() != old.size() + 2 || signature.mid(2, old.size() - 2) != old.mid(2))
            return false;
        auto state = m_trackModel->saveTrackAudioState(trackIndex).value<TrackModel::TrackAudioState>();
        const int take = int(state.sources.size()) - 1;
        if (take < 0)
            return false;
        state.sources.removeLast();
        state.clips.removeIf([take](const TrackModel::Clip& c) { return c.sourceIdx == take; });
        auto start = std::make_shared<TakeStart>();
        start->record = signature[0];
        start->before = QVariant::fromValue(state);
        // A start left open on this record can no longer close.
        m_takes.removeIf([record = start->record](const std::shared_ptr<TakeStart>& s) {
            return s->record == record && !s->closed;
        });
        m_takes << start;
        m_signatures[trackIndex] = signature;
        return true;
    }
    if (old[1] != 0 && signature[1] == 0 && signature.mid(2) == old.mid(2)) {
        for (const std::shared_ptr<TakeStart>& start : std::as_const(m_takes)) {
            if (start->record != signature[0] || start->closed)
                continue;
            start->closed = true;
            start->track = trackIndex;
            start->after = m_trackModel->saveTrackAudioState(trackIndex);
            m_signatures[trackIndex] = signature;
            // Every track of one press of record stops together: one step.
            if (!anyRecording())
                pushTakes();
            return true;
        }
    }
    return false;
}

void UndoManager::pushTakes()
{
    QMap<int, QVariant> before, after;
    for (const std::shared_ptr<TakeStart>& start : std::as_const(m_takes)) {
        if (start->closed && !before.contains(start->track)) {
            before.insert(start->track, start->before);
            after.insert(start->track, start->after);
        }
    }
    m_takes.removeIf([](const std::shared_ptr<TakeStart>& s) { return s->closed; });
    if (before.isEmpty())
        return;
    push(new LambdaCommand(tr("Grabar toma"), restoreStatesFn(after), restoreStatesFn(before), -1, true));
}

bool UndoManager::importAudioFile(int trackIndex, const QString& filePath, double timelineStartSec)
{
    if (!m_trackModel)
        return false;
    if (trackIndex >= 0)
        return m_trackModel->importAudioFile(trackIndex, filePath, timelineStartSec);
    Applying scope(this);
    const int row = m_trackModel->count();
    m_trackModel->addTrack(QString());
    const bool started = m_trackModel->importAudioFile(row, filePath, timelineStartSec);
    // A track that stays (it cannot go while a take records) is a step too.
    if (!started && m_trackModel->removeTrack(row))
        return false;
    auto made = std::make_shared<ImportTrack>();
    const QVariantMap data = m_trackModel->getTrackData(row);
    made->name = data.value("name").toString();
    made->color = data.value("color").value<QColor>();
    made->record = trackRecord(m_trackModel, row);
    auto* cmd = new LambdaCommand(
        tr("Importar audio"),
        [this, made, row] {
            // The track comes back as a new record: audio still decoding was
            // dropped with the one it was started for.
            made->record = 0;
            if (!m_trackModel)
                return;
            m_trackModel->addTrack(made->name, made->color);
            if (made->after.isValid())
                m_trackModel->restoreTrackAudioState(row, made->after);
        },
        [this, made, row] {
            made->record = 0;
            // Steps replay in order, so the track added is still the last.
            if (m_trackModel && row < m_trackModel->count())
                m_trackModel->removeTrack(row);
        },
        -1, true);
    made->command = cmd;
    m_importTracks.removeIf([](const std::weak_ptr<ImportTrack>& w) { return w.expired(); });
    m_importTracks << made;
    push(cmd);
    return started;
}

void UndoManager::onImportLanding(int trackIndex)
{
    if (!m_trackModel)
        return;
    ++m_applying;
    m_landingTrack = trackIndex;
    m_landingBefore = m_trackModel->saveTrackAudioState(trackIndex);
}

void UndoManager::onImportLanded(int trackIndex, int sourceIdx)
{
    if (m_landingTrack < 0 || m_landingTrack != trackIndex)
        return;
    m_landingTrack = -1;
    const QVariant before = std::exchange(m_landingBefore, QVariant());
    if (sourceIdx >= 0 && m_trackModel) {
        const QVariant after = m_trackModel->saveTrackAudioState(trackIndex);
        const quintptr record = trackRecord(m_trackModel, trackIndex);
        bool joined = false;
        for (qsizetype i = 0; i < m_importTracks.size(); ++i) {
            const std::shared_ptr<ImportTrack> made = m_importTracks[i].lock();
            if (!made || made->record != record)
                continue;
            m_importTracks.removeAt(i);
            const int top = m_stack.index();
            if (top > 0 && m_stack.command(top - 1) == made->command) {
                made->after = after;
                joined = true;
            }
            break;
        }
        if (!joined)
            push(new LambdaCommand(tr("Importar audio"), restoreStatesFn({{trackIndex, after}}),
                                   restoreStatesFn({{trackIndex, before}}), -1, true));
    }
    if (--m_applying == 0)
        refreshSignatures();
}
