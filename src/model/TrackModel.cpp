/*
 * Keeps the track list behind the Qt list model, with each row's names, input device, mixer values
 * and effect chain. The list changes on the GUI thread: the views are told, the vector and its
 * published count change together under m_mutex, and the remaining signals follow once the lock is
 * free. Letting that lock go runs the hooks set in the constructor, which refresh the playback
 * plan and reclaim retired ones. Mixer values are atomics, stored without the lock. An effect
 * chain may outlive its track: it is retired first and deleted from the event loop when nothing
 * holds it any more.
 */
#include "TrackModel.h"

#include "RNNoiseWorker.h"
#include "RecoveryWorker.h"
#include "TrackFxChain.h"

#include <QDebug>
#include <QMetaObject>
#include <QTimer>

namespace {

const char* const kPalette[8] = {"#e74c3c", "#3498db", "#2ecc71", "#f39c12", "#9b59b6", "#1abc9c", "#e67e22", "#34495e"};

} // namespace

TrackModel::TrackModel(QObject* parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<TrackModel::TrackAudioState>("TrackModel::TrackAudioState");
    m_plan = std::make_shared<PlaybackPlan>();
    // Published by hand because the release hook is not set yet; the publisher thus has a plan
    // before the first unlock.
    m_plans->publish(m_plan);
    m_mutex.setBeforeRelease([this] { refreshPlan(); });
    // The exchange takes the flag in one step, so when several threads release in turn only one of
    // them reclaims for each time it was set. This part runs with the lock already free, so other
    // threads do not wait for plans being freed.
    m_mutex.setAfterRelease([this] {
        if (m_planReclaimDue.exchange(false, std::memory_order_relaxed) && m_plans->reclaim() > 0)
            schedulePlanSweep();
    });
    m_recoveryWorker = new RecoveryWorker(this);
    ++m_recoveryGeneration;
}

TrackModel::~TrackModel()
{
    // Workers cancel and wait for their tasks; the recovery writer drains its
    // queue. Both happen before the tracks they refer to are released.
    qDeleteAll(m_rnnoiseWorkers);
    m_rnnoiseWorkers.clear();
    stopRecoveryWorker();
    {
        // The release publishes an empty plan; the ones before it are freed
        // once no output block holds them, before the chains go.
        QMutexLocker lock(&m_mutex);
        m_tracks.clear();
        m_trackCount.store(0, std::memory_order_relaxed);
    }
    // The hooks capture this, and the release just above still needed them. They go only now, so
    // that no later unlock calls into a model being torn down.
    m_mutex.setBeforeRelease({});
    m_mutex.setAfterRelease({});
    m_plans->waitForReaders();
}

// Takes no lock. Off the GUI thread the caller must hold m_mutex for as long as it uses the
// pointer, or the track may be removed under it.
TrackModel::Track* TrackModel::track(int index) const
{
    return validIndex(index) ? m_tracks[size_t(index)].get() : nullptr;
}

TrackReadView TrackModel::readTrack(int index) const
{
    // The lookup is passed as a function, not as a finished pointer, so that it can run under the
    // lock the view holds.
    return TrackReadView(m_mutex, [&] { return static_cast<const Track*>(track(index)); });
}

// The first source decides for the whole track, even when later ones have another rate.
double TrackModel::referenceRate(const Track& t)
{
    // A source loaded with no rate must not turn every time into a division by zero.
    return t.sources.isEmpty() || t.sources.first().sampleRate < 1 ? 48000.0 : double(t.sources.first().sampleRate);
}

int TrackModel::referenceChannels(const Track& t)
{
    // The channels of the track's rendered mix: a first source wider than
    // stereo is folded into two.
    return t.sources.isEmpty() ? 2 : std::min(t.sources.first().channels, 2);
}

// Looks at every clip because the last to start need not be the last to end: a clip at 0 of length
// 500 and one at 100 of length 50 give 500, not 150. Without clips the end is 0.
qint64 TrackModel::trackEnd(const Track& t)
{
    qint64 end = 0;
    for (const Clip& c : t.clips)
        end = std::max(end, c.timelineStart + c.length);
    return end;
}

// The lock is free again on return. The editing methods can still rely on the answer because takes
// are opened on the GUI thread, where they run themselves.
bool TrackModel::isAnyTrackRecording() const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& t : m_tracks)
        if (t->isRecording())
            return true;
    return false;
}

// ---------------------------------------------------------------- list model

int TrackModel::rowCount(const QModelIndex&) const
{
    // Reads the atomic count instead of the vector, so it needs no lock.
    return m_trackCount.load(std::memory_order_relaxed);
}

QHash<int, QByteArray> TrackModel::roleNames() const
{
    // Views bind to these strings, so renaming one breaks them without a compile error.
    return {
        {NameRole, "name"},
        {ColorRole, "color"},
        {InputDeviceRole, "inputDevice"},
        {InputDeviceNameRole, "inputDeviceName"},
        {InputChannelIndexRole, "inputChannelIndex"},
        {InputModeRole, "inputMode"},
        {GainRole, "gain"},
        {PanRole, "pan"},
        {MutedRole, "muted"},
        {SoloRole, "solo"},
        {ArmedRole, "armed"},
        {DurationRole, "duration"},
        {HasAudioRole, "hasAudio"},
    };
}

QVariant TrackModel::data(const QModelIndex& index, int role) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index.row());
    if (!t)
        return {};
    switch (role) {
    case NameRole: return t->name;
    case ColorRole: return t->color;
    case InputDeviceRole: return t->inputDevice;
    case InputDeviceNameRole: return t->inputDeviceName;
    case InputChannelIndexRole: return t->inputChannelIndex;
    case InputModeRole: return t->inputMode;
    case GainRole: return t->gain.load(std::memory_order_relaxed);
    case PanRole: return t->pan.load(std::memory_order_relaxed);
    case MutedRole: return t->muted.load(std::memory_order_relaxed);
    case SoloRole: return t->solo.load(std::memory_order_relaxed);
    case ArmedRole: return t->armed.load(std::memory_order_relaxed);
    // The end of the last clip in seconds, measured from timeline 0, so a gap before the first
    // clip counts: 96000 frames at 48000 give 2.0.
    case DurationRole: {
        if (t->clips.isEmpty())
            return 0.0;
        return double(trackEnd(*t)) / referenceRate(*t);
    }
    case HasAudioRole: return !t->clips.isEmpty();
    default: return {};
    }
}

bool TrackModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Track* t = track(index.row());
    if (!t)
        return false;
    switch (role) {
    case NameRole: {
        // The lock ends with this block, so dataChanged below runs view code without keeping other
        // threads waiting.
        QMutexLocker lock(&m_mutex);
        t->name = value.toString();
        break;
    }
    case ColorRole: {
        QMutexLocker lock(&m_mutex);
        // A QColor is taken as it is; anything else is read as text, such as "#e74c3c".
        t->color = value.metaType() == QMetaType::fromType<QColor>() ? value.value<QColor>() : QColor(value.toString());
        break;
    }
    case GainRole: t->gain.store(value.toFloat(), std::memory_order_relaxed); break;
    case PanRole: t->pan.store(std::clamp(value.toFloat(), -1.0f, 1.0f), std::memory_order_relaxed); break;
    case MutedRole: t->muted.store(value.toBool(), std::memory_order_relaxed); break;
    case SoloRole: t->solo.store(value.toBool(), std::memory_order_relaxed); break;
    case ArmedRole: t->armed.store(value.toBool(), std::memory_order_relaxed); break;
    default: return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

void TrackModel::emitRowChanged(int row, const QList<int>& roles)
{
    if (!validIndex(row))
        return;
    const QModelIndex i = this->index(row);
    emit dataChanged(i, i, roles);
}

// Walks the list without the lock and so belongs to the GUI thread; armedTrackIndices is the
// locked way to ask.
int TrackModel::armedCount() const
{
    int n = 0;
    for (const auto& t : m_tracks)
        n += t->armed.load(std::memory_order_relaxed) ? 1 : 0;
    return n;
}

QVariantList TrackModel::noiseProfileMagnitudes() const
{
    // The profile holds every bin; the interface shows every fourth.
    QVariantList out;
    // Ten bins give three values, those at 0, 4 and 8.
    for (qsizetype i = 0; i < m_noiseProfile.size(); i += 4)
        out << m_noiseProfile[i];
    return out;
}

// -------------------------------------------------------------------- tracks

std::unique_ptr<TrackModel::Track> TrackModel::makeTrack(const QString& name, const QColor& color)
{
    // The track is complete, chain included, before addTrack or insertTrackAt takes the lock to
    // put it in the list.
    auto t = std::make_unique<Track>();
    t->name = name;
    t->color = color;
    giveChain(*t);
    return t;
}

void TrackModel::giveChain(Track& t)
{
    auto* chain = new TrackFxChain(this);
    t.fxChain = chain;
    // The char itself means nothing, only its reference count does: whoever may run the chain
    // shares it, and sweepRetiredChains sees through a weak reference when the last holder has
    // gone.
    t.chainHold = std::make_shared<char>();
    // The row is looked up when the change arrives, so the queued check names
    // the chain's current track even after tracks were moved or removed.
    connect(chain, &TrackFxChain::changed, this, [this, chain] {
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            if (m_tracks[i]->fxChain == chain) {
                // Queued, so the check does not run inside the chain's own change, while
                // trackFxChanged goes out at once.
                QMetaObject::invokeMethod(this, "checkRNNoiseProcessing", Qt::QueuedConnection, Q_ARG(int, int(i)));
                emit trackFxChanged(int(i));
                return;
            }
        }
    });
}

void TrackModel::retireChain(Track& t)
{
    if (!t.fxChain)
        return;
    disconnect(t.fxChain, nullptr, this, nullptr);
    // Must come before the reset below. The list keeps a weak reference, and one taken from an
    // already empty hold would count as expired at once, letting the sweep delete a chain that a
    // plan still uses.
    m_retiredChains.append({t.fxChain, t.chainHold});
    t.fxChain = nullptr;
    t.chainHold.reset();
}

void TrackModel::retireChains(const std::vector<std::unique_ptr<Track>>& gone)
{
    for (const auto& t : gone)
        retireChain(*t);
    scheduleChainSweep(0);
}

// At most one timer is pending. A request made meanwhile adds nothing, even with a shorter delay:
// a chain retired during a 250 ms wait is looked at when that wait ends.
void TrackModel::scheduleChainSweep(int delayMs)
{
    if (m_chainSweepQueued || m_retiredChains.isEmpty())
        return;
    m_chainSweepQueued = true;
    QTimer::singleShot(delayMs, this, &TrackModel::sweepRetiredChains);
}

void TrackModel::sweepRetiredChains()
{
    // From the event loop: whatever asked for the change (a view, a script
    // holding the chain for the rest of its function) is done with it. A
    // chain a mix copy (an export under way) or a playback plan (an output
    // block may be inside it) holds waits for them to go.
    m_chainSweepQueued = false;
    QList<TrackFxChain*> free;
    // The index moves on only when an entry stays, since removeAt shifts the next one into its
    // place.
    for (qsizetype i = 0; i < m_retiredChains.size();) {
        if (!m_retiredChains[i].chain || m_retiredChains[i].hold.expired()) {
            // A chain deleted elsewhere has left a null pointer here: its entry is dropped with
            // nothing to free.
            if (TrackFxChain* c = m_retiredChains[i].chain)
                free.append(c);
            m_retiredChains.removeAt(i);
        } else {
            ++i;
        }
    }
    // Deleted after the walk, so no destructor runs while the list is being changed.
    qDeleteAll(free);
    // Nothing reports that a hold has expired, so chains still held are looked at again later.
    // With an empty list this does nothing.
    scheduleChainSweep(250);
}

void TrackModel::addTrack(const QString& name, const QColor& color)
{
    const int row = int(m_tracks.size());
    // The palette repeats: row 9 takes entry 9 % 8 = 1, the colour row 1 got.
    const QColor c = color.isValid() ? color : QColor(kPalette[row % 8]);
    auto t = makeTrack(name, c);
    // Qt wants this call before the change and endInsertRows after it. The lock covers only the
    // change between them, so views react without holding it.
    beginInsertRows(QModelIndex(), row, row);
    {
        QMutexLocker lock(&m_mutex);
        m_tracks.push_back(std::move(t));
        // Stored under the same lock as the insertion, so a thread holding it finds count and
        // vector in agreement.
        m_trackCount.store(int(m_tracks.size()), std::memory_order_relaxed);
    }
    endInsertRows();
    emit countChanged();
    qDebug() << "[TrackModel] Pista añadida:" << name;
}

void TrackModel::addTrack(const QString& name)
{
    // A default QColor is invalid, which makes the other overload choose from the palette.
    addTrack(name, QColor());
}

bool TrackModel::insertTrackAt(int index, const QString& name)
{
    if (isAnyTrackRecording())
        return false;
    // An index out of range lands at the nearest end: with three tracks, -1 gives row 0 and 10
    // gives row 3.
    const int row = std::clamp(index, 0, int(m_tracks.size()));
    auto t = makeTrack(name, QColor(kPalette[row % 8]));
    beginInsertRows(QModelIndex(), row, row);
    {
        QMutexLocker lock(&m_mutex);
        m_tracks.insert(m_tracks.begin() + row, std::move(t));
        m_trackCount.store(int(m_tracks.size()), std::memory_order_relaxed);
    }
    endInsertRows();
    emit countChanged();
    return true;
}

bool TrackModel::removeTrack(int index)
{
    if (!validIndex(index) || isAnyTrackRecording())
        return false;
    std::unique_ptr<Track> gone;
    beginRemoveRows(QModelIndex(), index, index);
    {
        QMutexLocker lock(&m_mutex);
        gone = std::move(m_tracks[size_t(index)]);
        m_tracks.erase(m_tracks.begin() + index);
        m_trackCount.store(int(m_tracks.size()), std::memory_order_relaxed);
    }
    endRemoveRows();
    // Comes after the views were told the row is gone, and before the track is freed, because the
    // chain and its hold are read from it.
    retireChain(*gone);
    scheduleChainSweep(0);
    gone.reset(); // sample buffers go here, outside the lock
    emit countChanged();
    // The removed track may have been armed, which changes armedCount.
    emit armedChanged();
    return true;
}

bool TrackModel::moveTrack(int from, int to)
{
    if (!validIndex(from) || !validIndex(to) || from == to || isAnyTrackRecording())
        return false;
    // Qt counts the destination with the moved row still in place: moving 1 to 3 passes 4, moving
    // 3 to 1 passes 1.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), from < to ? to + 1 : to))
        return false;
    {
        QMutexLocker lock(&m_mutex);
        auto moved = std::move(m_tracks[size_t(from)]);
        m_tracks.erase(m_tracks.begin() + from);
        // Here the row is already out, so `to` is used unchanged: for A B C D, moving 1 to 3
        // leaves A C D, and inserting at 3 gives A C D B.
        m_tracks.insert(m_tracks.begin() + to, std::move(moved));
    }
    endMoveRows();
    emit countChanged();
    return true;
}

void TrackModel::updateTrackName(int index, const QString& name)
{
    Track* t = track(index);
    if (!t)
        return;
    {
        QMutexLocker lock(&m_mutex);
        t->name = name;
    }
    emitRowChanged(index, {NameRole});
}

void TrackModel::updateTrackColor(int index, const QColor& color)
{
    Track* t = track(index);
    if (!t)
        return;
    {
        QMutexLocker lock(&m_mutex);
        t->color = color;
    }
    emitRowChanged(index, {ColorRole});
}

void TrackModel::updateInputDevice(int index, const QString& deviceId, const QString& deviceName)
{
    Track* t = track(index);
    // Choosing the same device again stops here, so trackDeviceChanged is sent from here only for
    // a real change.
    if (!t || (t->inputDevice == deviceId && t->inputDeviceName == deviceName))
        return;
    {
        QMutexLocker lock(&m_mutex);
        t->inputDevice = deviceId;
        t->inputDeviceName = deviceName;
    }
    emitRowChanged(index, {InputDeviceRole, InputDeviceNameRole});
    emit trackDeviceChanged(index, deviceId);
}

void TrackModel::updateInputChannel(int index, int mode, int channelIndex)
{
    Track* t = track(index);
    if (!t)
        return;
    {
        QMutexLocker lock(&m_mutex);
        t->inputMode = mode;
        t->inputChannelIndex = channelIndex;
    }
    emitRowChanged(index, {InputModeRole, InputChannelIndexRole});
    // Sent although the device is the same, so its listeners also hear of a new mode or channel.
    emit trackDeviceChanged(index, t->inputDevice);
}

void TrackModel::updateGain(int index, float gain)
{
    Track* t = track(index);
    if (!t)
        return;
    // Negative gains become 0; there is no upper limit, so values above 1 amplify.
    t->gain.store(std::max(gain, 0.0f), std::memory_order_relaxed);
    emitRowChanged(index, {GainRole});
}

void TrackModel::updatePan(int index, float pan)
{
    Track* t = track(index);
    if (!t)
        return;
    t->pan.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
    emitRowChanged(index, {PanRole});
}

void TrackModel::toggleMute(int index)
{
    Track* t = track(index);
    if (!t)
        return;
    // Load and store are two separate steps, which is right only while a single thread toggles.
    t->muted.store(!t->muted.load(std::memory_order_relaxed), std::memory_order_relaxed);
    emitRowChanged(index, {MutedRole});
}

void TrackModel::toggleSolo(int index)
{
    Track* t = track(index);
    if (!t)
        return;
    t->solo.store(!t->solo.load(std::memory_order_relaxed), std::memory_order_relaxed);
    emitRowChanged(index, {SoloRole});
}

void TrackModel::setArmed(int index, bool armed)
{
    Track* t = track(index);
    // Leaving early on an unchanged state keeps both signals below to real changes.
    if (!t || t->armed.load(std::memory_order_relaxed) == armed)
        return;
    t->armed.store(armed, std::memory_order_relaxed);
    emitRowChanged(index, {ArmedRole});
    emit armedChanged();
    emit trackArmedChanged(index, armed);
}

void TrackModel::toggleArmed(int index)
{
    Track* t = track(index);
    if (t)
        setArmed(index, !t->armed.load(std::memory_order_relaxed));
}

TrackFxChain* TrackModel::trackFxChain(int index)
{
    QMutexLocker lock(&m_mutex);
    Track* t = track(index);
    if (!t)
        return nullptr;
    // A track without a chain gets one now, so a valid index does not yield null.
    if (!t->fxChain)
        giveChain(*t);
    return t->fxChain;
}

int TrackModel::indexOfFxChain(QObject* chain) const
{
    // Null is turned away first, as it would otherwise match a track that holds no chain.
    if (!chain)
        return -1;
    for (size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i]->fxChain == chain)
            return int(i);
    return -1;
}

// The indices are right for the moment of the call; a later insertion, removal or move shifts
// them.
QList<int> TrackModel::armedTrackIndices() const
{
    QMutexLocker lock(&m_mutex);
    QList<int> out;
    for (size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i]->armed.load(std::memory_order_relaxed))
            out << int(i);
    return out;
}

QString TrackModel::trackDeviceId(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? t->inputDevice : QString();
}

float TrackModel::getTrackPan(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? t->pan.load(std::memory_order_relaxed) : 0.0f;
}

TrackModel::MixerSnapshot TrackModel::mixerSnapshot(int index) const
{
    // The lock only pins the track list; the values themselves are atomics.
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    if (!t)
        return {};
    // The values are given by position, and muted, solo and armed are all bools, so a changed
    // order would still compile. The leading true tells a real track from the default returned for
    // a bad index. Each value is read on its own, so a change made meanwhile may show in some and
    // not in others.
    return {true, t->muted.load(std::memory_order_relaxed), t->solo.load(std::memory_order_relaxed),
            t->armed.load(std::memory_order_relaxed), t->gain.load(std::memory_order_relaxed),
            t->pan.load(std::memory_order_relaxed)};
}

bool TrackModel::anyTrackInSolo() const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& t : m_tracks)
        if (t->solo.load(std::memory_order_relaxed))
            return true;
    return false;
}

// This is the timeline end of the track, gaps included, not the number of frames its sources hold.
qint64 TrackModel::trackFrameCount(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? trackEnd(*t) : 0;
}

// A bad index answers 48000, the same as a track without sources.
int TrackModel::trackSampleRate(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    return t ? int(referenceRate(*t)) : 48000;
}

int TrackModel::trackChannels(int index) const
{
    QMutexLocker lock(&m_mutex);
    const Track* t = track(index);
    // The channels the track's first source holds, as recorded or imported;
    // only its rendered mix (referenceChannels) is folded to stereo.
    return !t || t->sources.isEmpty() ? 2 : t->sources.first().channels;
}
