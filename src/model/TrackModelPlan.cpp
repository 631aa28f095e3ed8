// The playback plan of TrackModel: what the output thread plays, published
// whenever the document changed, when the outermost holder lets the model
// lock go.
#include "TrackModel.h"

#include "TrackFxChain.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <utility>

namespace {

// What a track's plan holds beside its records (which, held, make a write
// made meanwhile go to a copy of its own): an open take's list as it was (a
// list take grows in place; with this copy held it detaches instead), and
// the chain, kept from being deleted.
struct PlanHold
{
    QList<float> takeList;
    std::shared_ptr<const void> chainHold;
};

// Retired plans that a reader still held are looked at again this much later.
constexpr int kPlanSweepMs = 20;

// Track records of every document of the process draw from one count, so no
// two are ever numbered alike.
std::atomic<quint64> g_planGenerations{0};

} // namespace

bool TrackModel::trackPlanCurrent(const Track& t)
{
    const PlaybackPlan::Track* p = t.plan.get();
    if (!p || t.planStale || p->recordingClip != t.recordingClipIndex || p->chain != t.fxChain
        || p->chainHold != t.chainHold.get())
        return false;
    // A take's growth writes into its clip and record at every block, and
    // reaches the plan through the track's live length instead; any other
    // write to the lists of a track not recording marked them.
    return t.isRecording() || (!t.clips.changed() && !t.sources.changed());
}

std::shared_ptr<const PlaybackPlan::Track> TrackModel::makeTrackPlan(const Track& t)
{
    auto p = std::make_shared<PlaybackPlan::Track>();
    auto hold = std::make_shared<PlanHold>();
    if (t.isRecording()) {
        // Lists of the plan's own: the input's writes into the open take's
        // clip and record must not find them shared, which would copy them
        // on the input thread at every block.
        p->clips = QList<Clip>(t.clips.cbegin(), t.clips.cend());
        p->records = QList<AudioSource>(t.sources.cbegin(), t.sources.cend());
    } else {
        p->clips = t.clips.list();
        p->records = t.sources.list();
    }
    p->sources.resize(size_t(p->records.size()));
    for (qsizetype i = 0; i < p->records.size(); ++i) {
        // Read through a const list: a write access would detach the plan's
        // list from the track's, and the track's writes would no longer show.
        const AudioSource& s = std::as_const(p->records)[i];
        ClipMixer::Source& m = p->sources[size_t(i)];
        m.data = s.data();
        m.channels = s.channels;
        m.frames = s.frameCount();
        m.sampleRate = s.sampleRate;
        if (s.denoisedCurrent())
            m.denoised = s.denoisedSamples->constData();
    }
    if (t.isRecording()) {
        p->takeClip = t.recordingClipIndex;
        const Clip& c = t.clips[t.recordingClipIndex];
        if (c.sourceIdx >= 0 && c.sourceIdx < p->records.size()) {
            const AudioSource& s = std::as_const(p->records)[c.sourceIdx];
            ClipMixer::Source& m = p->sources[size_t(c.sourceIdx)];
            m.denoised = nullptr;
            if (s.mappedSamples && s.mappedSamples->isGrowable() && s.channels > 0) {
                // Appending never moves a growable mapping.
                m.data = s.mappedSamples->data();
                p->takeLimit = s.mappedSamples->capacity() / s.channels;
            } else {
                if (s.samples)
                    hold->takeList = *s.samples;
                m.data = hold->takeList.isEmpty() ? nullptr : hold->takeList.constData();
                p->takeLimit = s.channels > 0 ? hold->takeList.size() / s.channels : 0;
            }
            m.frames = p->takeLimit;
        }
    }
    p->frames = trackEnd(t);
    p->channels = referenceChannels(t);
    p->live = t.live;
    p->chain = t.fxChain;
    hold->chainHold = t.chainHold;
    p->chainHold = t.chainHold.get();
    p->generation = g_planGenerations.fetch_add(1, std::memory_order_relaxed) + 1;
    p->lineage = t.plan ? t.plan->lineage : p->generation;
    p->record = &t;
    p->recordingClip = t.recordingClipIndex;
    p->keep = std::move(hold);
    return p;
}

std::shared_ptr<const PlaybackPlan::Track> TrackModel::trackSnapshot(const Track& t)
{
    return trackPlanCurrent(t) ? t.plan : makeTrackPlan(t);
}

void TrackModel::refreshPlan()
{
    // The lock is held (this is its release), so the list cannot change
    // under the comparison; only what changed is planned anew.
    const PlaybackPlan* old = m_plan.get();
    bool changed = !old || old->tracks.size() != m_tracks.size();
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        Track& t = *m_tracks[i];
        if (!trackPlanCurrent(t)) {
            t.plan = makeTrackPlan(t);
            t.planStale = false;
            t.clips.planned();
            t.sources.planned();
            changed = true;
        } else if (!changed && old->tracks[i] != t.plan) {
            changed = true;
        }
    }
    if (!changed)
        return;
    auto plan = std::make_shared<PlaybackPlan>();
    plan->tracks.reserve(m_tracks.size());
    for (const auto& t : m_tracks)
        plan->tracks.push_back(t->plan);
    m_plan = plan;
    m_plans->publish(std::move(plan));
    // Freed just after the release: the plan replaced may hold the last
    // reference to a long source.
    m_planReclaimDue.store(true, std::memory_order_relaxed);
}

void TrackModel::schedulePlanSweep()
{
    if (m_planSweepQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTimer::singleShot(kPlanSweepMs, this, [this] {
                m_planSweepQueued.store(false);
                if (m_plans->reclaim() > 0)
                    schedulePlanSweep();
            });
        },
        Qt::QueuedConnection);
}

const PlanPublisher& TrackModel::planPublisher() const { return *m_plans; }

std::shared_ptr<const PlaybackPlan> TrackModel::playbackPlan() const
{
    QMutexLocker lock(&m_mutex);
    return m_plan;
}
