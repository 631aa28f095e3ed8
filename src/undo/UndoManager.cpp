// The frame every command shares: the stack, its limit, the watch over the
// track model, and the captured forms of tracks and clips.
#include "UndoManager.h"

#include "ChapterModel.h"
#include "JobRunner.h"
#include "LambdaCommand.h"
#include "TrackModel.h"

#include <QDebug>
#include <QJSValue>

#include <cmath>
#include <utility>

namespace {
// 600 s at 48000 Hz: above this, summed over all tracks, the history keeps
// fewer steps, since each may hold a track's audio.
constexpr qint64 kLargeProjectFrames = 28'800'000;
}

// Turns a loosely typed track argument into indexes. An invalid or null value, an empty list, -1
// or a value that is not a number stands for every track.
QList<int> parseTrackList(const QVariant& value, int trackCount)
{
    QVariant v = value;
    // A script value is unwrapped first, so that the null, list and number tests below see the
    // plain value inside it.
    if (QByteArray(v.typeName()) == "QJSValue")
        v = v.value<QJSValue>().toVariant();
    QList<int> all;
    for (int i = 0; i < trackCount; ++i)
        all << i;
    if (!v.isValid() || v.isNull())
        return all;
    if (v.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = v.toList();
        if (list.isEmpty())
            return all;
        // Out-of-range entries are dropped without falling back to all tracks: with 3 tracks, [0,
        // 5] gives [0] and [5] gives an empty list. Order and duplicates stay as given.
        QList<int> out;
        for (const QVariant& e : list) {
            const int i = e.toInt();
            if (i >= 0 && i < trackCount)
                out << i;
        }
        return out;
    }
    bool ok = false;
    const int i = v.toInt(&ok);
    if (!ok || i == -1)
        return all;
    // One index that names no track selects none: acting on every track
    // instead would turn a stale index into an edit of the whole document.
    if (i < 0 || i >= trackCount)
        return {};
    return {i};
}

// Converts a clip described in seconds into the frame-based map that insertClipSnapshots takes; at
// a rate of 48000, a fadeInSec of 1.5 becomes a fadeInLen of 72000.
QVariantMap clipMapToSnapshot(const QVariantMap& m, double rate)
{
    const auto frames = [&](const char* secKey) -> qint64 {
        const double f = m.value(QLatin1String(secKey), 0.0).toDouble() * rate;
        // Rounding a NaN or infinity to an integer has no defined result, so such a value becomes
        // 0, as a missing key does.
        return std::isfinite(f) ? qint64(std::llround(f)) : 0;
    };
    // Exact frame positions win over seconds when the map has both, which avoids a rounding step.
    const qint64 start = m.contains("startFrame") ? m.value("startFrame").toLongLong() : frames("startSec");
    const qint64 length = m.contains("lengthFrame") ? m.value("lengthFrame").toLongLong() : frames("lengthSec");
    QVariantMap s{
        {"sourceIdx", m.value("sourceIdx", -1).toInt()},
        {"timelineStart", start},
        {"sourceOffset", frames("sourceOffsetSec")},
        {"length", length},
        {"fadeInLen", frames("fadeInSec")},
        {"fadeOutLen", frames("fadeOutSec")},
        {"gain", m.value("gain", 1.0f).toFloat()},
        {"envelope", m.value("envelope")},
    };
    // The key is copied only when present, so a map without it yields a snapshot without it
    // instead of an explicit false.
    if (m.contains("muted"))
        s.insert("muted", m.value("muted").toBool());
    return s;
}

// Replaces the track's whole clip list with the snapshots, whatever clips it holds at that moment;
// an empty list leaves the track without clips.
void restoreTrackClips(TrackModel* model, int trackIndex, const QVariantList& snapshots)
{
    if (!model)
        return;
    QVariantList all;
    int n = 0;
    {
        // The read view ends with this statement, so none is held while the clips are removed and
        // inserted below.
        if (const TrackReadView t = model->readTrack(trackIndex))
            n = int(t->clips.size());
    }
    for (int i = 0; i < n; ++i)
        all << i;
    if (!all.isEmpty())
        model->removeClips(trackIndex, all, false);
    model->insertClipSnapshots(trackIndex, snapshots, false);
}

// ------------------------------------------------------------------ frame

UndoManager::Applying::Applying(UndoManager* m)
    : m_manager(m)
{
    // While the count is above zero, the model's change signals are taken as the manager's own
    // work and do not empty the history.
    ++m_manager->m_applying;
}

UndoManager::Applying::~Applying()
{
    // Scopes nest: an edit that calls push() takes the count from 1 to 2 and back, and only the
    // outermost end records the new signatures as the baseline.
    if (--m_manager->m_applying == 0)
        m_manager->refreshSignatures();
}

UndoManager::UndoManager(QObject* parent)
    : QObject(parent)
{
    m_stack.setUndoLimit(30);
    connect(&m_stack, &QUndoStack::canUndoChanged, this, &UndoManager::stackChanged);
    connect(&m_stack, &QUndoStack::canRedoChanged, this, &UndoManager::stackChanged);
    connect(&m_stack, &QUndoStack::undoTextChanged, this, &UndoManager::stackChanged);
    connect(&m_stack, &QUndoStack::redoTextChanged, this, &UndoManager::stackChanged);
}

UndoManager::~UndoManager()
{
    // The commands go before the QObject base, and with them every held state.
    m_stack.clear();
}

void UndoManager::setTrackModel(TrackModel* model)
{
    if (m_trackModel)
        disconnect(m_trackModel, nullptr, this, nullptr);
    m_trackModel = model;
    m_takes.clear();
    m_importTracks.clear();
    // A landing import holds one count of m_applying. The old model is disconnected and can no
    // longer report the end, so the count is given back here; otherwise later outside changes
    // would go unnoticed.
    if (std::exchange(m_landingTrack, -1) >= 0)
        --m_applying;
    watchModel();
    refreshSignatures();
}

void UndoManager::setChapterModel(ChapterModel* model)
{
    m_chapterModel = model;
}

void UndoManager::setJobRunner(JobRunner* runner)
{
    m_jobRunner = runner;
}

// Returns true when the edit must not go ahead. Only the first busy track is reported, numbered
// from 1 for the user, so index 0 reads as 1.
bool UndoManager::refuseBusy(const QList<int>& tracks)
{
    if (!m_jobRunner)
        return false;
    for (int t : tracks) {
        if (!m_jobRunner->isTrackBusy(t))
            continue;
        const QString message = tr("La pista %1 está ocupada: espera a que termine la operación en curso.").arg(t + 1);
        qDebug().noquote() << "[UndoManager] edición rechazada:" << message;
        emit editRefused(message);
        return true;
    }
    return false;
}

bool UndoManager::refuseWhileBusy()
{
    if (!m_jobRunner || !m_jobRunner->editsBlocked())
        return false;
    // The job that blocks may be queued behind one that does not (a backup).
    const QString message = tr("Espera a que termine «%1».").arg(m_jobRunner->editsBlockedBy());
    qDebug().noquote() << "[UndoManager] edición rechazada:" << message;
    emit editRefused(message);
    return true;
}

// The caller must keep the returned scope alive for the whole edit; an empty optional means no
// edit. The busy check comes first, so its message is sent even when ready is false.
std::optional<UndoManager::Applying> UndoManager::openEdit(const QList<int>& tracks, bool ready)
{
    if (refuseBusy(tracks) || !m_trackModel || !ready)
        return std::nullopt;
    // Built in place, so that one constructor and one destructor account for exactly one count.
    return std::optional<Applying>(std::in_place, this);
}

std::optional<UndoManager::Applying> UndoManager::openEditAll(bool ready)
{
    if (refuseWhileBusy() || !m_trackModel || !ready)
        return std::nullopt;
    return std::optional<Applying>(std::in_place, this);
}

// Computes the edits, then hands land a function that installs them. With a job runner, true only
// means that the job was accepted, and land runs later from its finish step; without one,
// everything is done on return. False also covers a list with no usable edit.
bool UndoManager::runEdits(const QString& label, const QList<TrackModel::OfflineEditPtr>& edits, Land land)
{
    QList<TrackModel::OfflineEditPtr> run;
    QList<int> tracks;
    for (const TrackModel::OfflineEditPtr& e : edits) {
        if (!e)
            continue;
        run << e;
        for (int t : e->tracks)
            if (!tracks.contains(t))
                tracks << t;
    }
    if (run.isEmpty())
        return false;
    const auto installAll = [run] {
        bool any = false;
        // install() stands on the left of the || so that it runs for every edit; the other way
        // round, the first success would skip the rest.
        for (const TrackModel::OfflineEditPtr& e : run)
            any = e->install() || any;
        return any;
    };
    if (!m_jobRunner) {
        for (const TrackModel::OfflineEditPtr& e : run)
            e->compute({});
        Applying scope(this);
        land(installAll);
        return true;
    }
    JobRunner::Job job;
    job.label = label;
    job.tracks = tracks;
    // Cancelling is checked between edits. Each edit fills an equal share of the progress: the
    // second of four, half done, reports (1 + 0.5) / 4 = 0.375.
    job.work = [run](JobContext& ctx) {
        for (qsizetype k = 0; k < run.size() && !ctx.cancelRequested(); ++k)
            run[k]->compute([&ctx, k, n = run.size()](double f) { ctx.setProgress((double(k) + f) / double(n)); });
    };
    // The manager or its model may be gone by the time the job finishes, hence the guarded pointer
    // and the check before anything is installed.
    job.finish = [self = QPointer<UndoManager>(this), land, installAll] {
        if (!self || !self->m_trackModel)
            return;
        Applying scope(self.data());
        land(installAll);
    };
    return m_jobRunner->start(std::move(job));
}

void UndoManager::watchModel()
{
    if (!m_trackModel)
        return;
    connect(m_trackModel, &QAbstractItemModel::rowsInserted, this, &UndoManager::onTrackListChanged);
    connect(m_trackModel, &QAbstractItemModel::rowsRemoved, this, &UndoManager::onTrackListChanged);
    connect(m_trackModel, &QAbstractItemModel::rowsMoved, this, &UndoManager::onTrackListChanged);
    connect(m_trackModel, &QAbstractItemModel::modelReset, this, &UndoManager::onTrackListChanged);
    connect(m_trackModel, &TrackModel::clipsChanged, this, &UndoManager::onTrackContentChanged);
    connect(m_trackModel, &TrackModel::trackPeaksUpdated, this, &UndoManager::onTrackContentChanged);
    connect(m_trackModel, &TrackModel::importLanding, this, &UndoManager::onImportLanding);
    connect(m_trackModel, &TrackModel::importLanded, this, &UndoManager::onImportLanded);
    // The steps act on this model, so they go with it, and the cleared pointer makes the null
    // checks in the other methods take effect.
    connect(m_trackModel, &QObject::destroyed, this, [this] {
        m_stack.clear();
        m_trackModel = nullptr;
        m_signatures.clear();
    });
}

// Identifies a track by its identity, its recording flag and the addresses of its sources' sample
// buffers; two sources give 2 + 2 * 2 = 6 values. Clips are left out, so moving one does not
// change the result. Without a model or such a track it is empty.
QList<quintptr> UndoManager::signatureOf(int trackIndex) const
{
    QList<quintptr> sig;
    if (!m_trackModel)
        return sig;
    const TrackReadView t = m_trackModel->readTrack(trackIndex);
    if (!t)
        return sig;
    sig << quintptr(t.identity()) << quintptr(t->isRecording());
    for (const TrackModel::AudioSource& s : t->sources)
        sig << quintptr(s.samples.get()) << quintptr(s.mappedSamples.get());
    return sig;
}

void UndoManager::refreshSignatures()
{
    m_signatures.clear();
    if (!m_trackModel)
        return;
    const int n = m_trackModel->count();
    for (int i = 0; i < n; ++i)
        m_signatures << signatureOf(i);
}

// Empties the history because its steps may no longer fit the tracks. The signal is sent only if
// there were steps to lose, but the signatures are renewed either way, so the same change is not
// reported again.
void UndoManager::invalidate(const char* why)
{
    if (m_stack.count() > 0) {
        qDebug() << "[UndoManager] historial vaciado:" << why;
        m_stack.clear();
        emit historyInvalidated();
    }
    refreshSignatures();
}

void UndoManager::onTrackListChanged()
{
    // Steps address tracks by index, so a row added, removed or moved outside an edit would make
    // them act on the wrong track.
    if (m_applying == 0)
        invalidate("la lista de pistas cambió fuera del historial");
}

void UndoManager::onTrackContentChanged(int trackIndex)
{
    if (m_applying > 0)
        return;
    // Clip edits made elsewhere leave every step applicable; a track whose
    // sources changed (other than by a take or an import) does not.
    if (trackIndex < 0 || trackIndex >= m_signatures.size())
        return invalidate("las fuentes de una pista cambiaron fuera del historial");
    const QList<quintptr> sig = signatureOf(trackIndex);
    // The two handlers are asked only when the signature differs, the second only if the first
    // declines; either one accepting the change keeps the history.
    if (sig != m_signatures[trackIndex] && !takeNoiseResult(trackIndex, sig) && !followTake(trackIndex, sig))
        invalidate("las fuentes de una pista cambiaron fuera del historial");
}

bool UndoManager::anyRecording() const
{
    return m_trackModel && m_trackModel->isAnyTrackRecording();
}

bool UndoManager::trackRecording(int trackIndex) const
{
    return m_trackModel && m_trackModel->recordingClipIndex(trackIndex) >= 0;
}

int UndoManager::clipCount(int trackIndex) const
{
    if (!m_trackModel)
        return 0;
    const TrackReadView t = m_trackModel->readTrack(trackIndex);
    return t ? int(t->clips.size()) : 0;
}

QVariantList UndoManager::trackSnapshots(int trackIndex) const
{
    QVariantList out;
    const int n = clipCount(trackIndex);
    for (int i = 0; i < n; ++i)
        out << m_trackModel->clipSnapshot(trackIndex, i);
    return out;
}

// Stops at the first recording track and returns false, leaving the tracks before it in saved: for
// [0, 1] with 1 recording, saved holds track 0. Use the map only after true.
bool UndoManager::saveTrackSnapshots(const QList<int>& tracks, QMap<int, QVariantList>& saved) const
{
    for (int t : tracks) {
        if (trackRecording(t))
            return false;
        saved.insert(t, trackSnapshots(t));
    }
    return true;
}

// The closure owns a copy of the states, keyed by track index, and checks for the model when it
// runs, not when it is made.
std::function<void()> UndoManager::restoreStatesFn(const QMap<int, QVariant>& states)
{
    return [this, states] {
        if (!m_trackModel)
            return;
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            m_trackModel->restoreTrackAudioState(it.key(), it.value());
    };
}

void UndoManager::push(LambdaCommand* command)
{
    // The stack calls the command's redo() from within push(), so the scope must already be open.
    Applying scope(this);
    // The stack takes ownership and deletes a command that merges into the previous one, so the
    // pointer must not be used after this line.
    m_stack.push(command);
    // The step on top: the pushed one, or the one it merged into.
    keepReleased(stepAt(m_stack.index() - 1), true);
}

// Null for an index outside the stack or a command of another class. The stack hands out const
// commands, but the kept sources are written through this pointer.
LambdaCommand* UndoManager::stepAt(int index) const
{
    if (index < 0 || index >= m_stack.count())
        return nullptr;
    return dynamic_cast<LambdaCommand*>(const_cast<QUndoCommand*>(m_stack.command(index)));
}

// Takes the sources the document no longer uses out of the model and stores them with the step
// that just ran, so that running it the other way can find them. Without a step they are let go.
void UndoManager::keepReleased(LambdaCommand* step, bool redone)
{
    if (!m_trackModel)
        return;
    TrackModel::ReleasedSources released = m_trackModel->releaseUnusedSources();
    if (!step || released.isEmpty())
        return;
    std::any& kept = step->keptAfter(redone);
    // A step that absorbed a merged one may already hold sources from its earlier push; the new
    // ones are added, not put in their place.
    if (auto* list = std::any_cast<TrackModel::ReleasedSources>(&kept))
        list->append(std::move(released));
    else
        kept = std::move(released);
}

// Counterpart of keepReleased, called before a step runs the other way, since its closure may need
// these sources in the model again.
void UndoManager::giveBackReleased(LambdaCommand* step, bool redone)
{
    if (!step)
        return;
    std::any& kept = step->keptAfter(redone);
    if (const auto* list = std::any_cast<TrackModel::ReleasedSources>(&kept); list && m_trackModel)
        m_trackModel->restoreReleasedSources(*list);
    // Emptied once handed over, so the next keepReleased for this direction starts afresh.
    kept.reset();
}

void UndoManager::undo()
{
    // A take in progress holds its track's positions; steps wait until it ends.
    if (anyRecording() || refuseWhileBusy())
        return;
    Applying scope(this);
    // The step is looked up before the stack moves its index. With three steps applied the index
    // is 3: undo takes step 2 and leaves the index at 2, which is where redo() then finds the same
    // step.
    LambdaCommand* step = stepAt(m_stack.index() - 1);
    giveBackReleased(step, true);
    m_stack.undo();
    keepReleased(step, false);
}

void UndoManager::redo()
{
    if (anyRecording() || refuseWhileBusy())
        return;
    Applying scope(this);
    LambdaCommand* step = stepAt(m_stack.index());
    // Mirror of undo(): what was released when the step was undone returns first, and what redoing
    // it releases is kept under the other direction.
    giveBackReleased(step, false);
    m_stack.redo();
    keepReleased(step, true);
}

// Unlike invalidate(), sends no historyInvalidated, for callers that drop the history on purpose.
void UndoManager::clear()
{
    m_stack.clear();
    refreshSignatures();
}

void UndoManager::adjustUndoLimit()
{
    if (!m_trackModel)
        return;
    int limit = 30;
    qint64 sum = 0;
    const int n = m_trackModel->count();
    for (int i = 0; i < n; ++i) {
        sum += m_trackModel->trackFrameCount(i);
        // The sum must exceed the threshold: three tracks of 10,000,000 frames give 15 steps,
        // while exactly 28,800,000 frames keep 30. Counting stops there, as further tracks cannot
        // lower the sum.
        if (sum > kLargeProjectFrames) {
            limit = 15;
            break;
        }
    }
    // The stack takes a new limit only while it is empty.
    if (limit != m_stack.undoLimit() && m_stack.count() == 0)
        m_stack.setUndoLimit(limit);
}
