#include "PlaybackPlan.h"

#include "TrackFxChain.h"

#include <QThread>

#include <algorithm>
#include <cstring>

// ------------------------------------------------------------------ the plan

qint64 PlaybackPlan::Track::frameCount() const
{
    if (takeClip < 0 || takeClip >= clips.size())
        return frames;
    const ClipRecord& c = clips[takeClip];
    const qint64 grown = std::min(live->takeFrames.load(std::memory_order_acquire), takeLimit);
    return std::max(frames, c.timelineStart + grown);
}

void PlaybackPlan::Track::readSegment(qint64 start, int count, float* out) const
{
    if (count <= 0 || !out)
        return;
    std::memset(out, 0, size_t(count) * 2 * sizeof(float));
    if (clips.isEmpty() || sources.empty())
        return;
    // The denoised blend follows the chain's setting as it is now, as the
    // effect's other values do.
    float reduction = 0.0f;
    if (chain && chain->deNoiser && chain->deNoiser->isEnabled())
        reduction = std::max(chain->deNoiser->reduction(), 0.0f);
    const qint64 windowEnd = start + count;
    for (qsizetype k = 0; k < clips.size(); ++k) {
        const ClipRecord& c = clips[k];
        if (c.sourceIdx < 0 || size_t(c.sourceIdx) >= sources.size())
            continue;
        ClipMixer::Source src = sources[size_t(c.sourceIdx)];
        if (reduction > 0.0f && src.denoised)
            src.reduction = reduction;
        else
            src.denoised = nullptr;
        if (k == takeClip) {
            // The take grows past the plan: as far as its buffer holds
            // frames for certain. A copy of a record with no envelope
            // allocates nothing.
            ClipRecord grown = c;
            grown.length = std::min(live->takeFrames.load(std::memory_order_acquire), takeLimit);
            src.frames = std::min(src.frames, grown.sourceOffset + grown.length);
            if (grown.timelineStart >= windowEnd || grown.timelineStart + grown.length <= start)
                continue;
            ClipMixer::mixClip(grown, src, start, count, out, 2);
            continue;
        }
        if (c.timelineStart >= windowEnd || c.timelineStart + c.length <= start)
            continue;
        ClipMixer::mixClip(c, src, start, count, out, 2);
    }
}

bool PlaybackPlan::anySolo() const
{
    for (const auto& t : tracks)
        if (t->live->solo.load(std::memory_order_relaxed))
            return true;
    return false;
}

// ------------------------------------------------------------ the publisher

PlanPublisher::Reader::Reader(const PlanPublisher& publisher) : m_publisher(publisher)
{
    for (int i = 0; i < kReaderSlots; ++i) {
        Slot& s = publisher.m_slots[i];
        bool expected = false;
        if (!s.busy.load(std::memory_order_relaxed)
            && s.busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            m_slot = i;
            break;
        }
    }
    if (m_slot < 0)
        return;
    Slot& s = publisher.m_slots[m_slot];
    // A hazard pointer: announce the plan, then check it is still the current
    // one; a reclaim that runs after the announcement sees it and keeps it.
    const PlaybackPlan* p = publisher.m_current.load();
    for (;;) {
        s.hazard.store(p);
        const PlaybackPlan* q = publisher.m_current.load();
        if (q == p)
            break;
        p = q;
    }
    m_plan = p;
}

PlanPublisher::Reader::~Reader()
{
    if (m_slot < 0)
        return;
    Slot& s = m_publisher.m_slots[m_slot];
    s.hazard.store(nullptr);
    s.busy.store(false, std::memory_order_release);
}

PlanPublisher::~PlanPublisher()
{
    publish(nullptr);
    waitForReaders();
}

void PlanPublisher::publish(std::shared_ptr<const PlaybackPlan> plan)
{
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<const PlaybackPlan> old = std::exchange(m_owner, std::move(plan));
        m_current.store(m_owner.get());
        if (old)
            m_retired.push_back(std::move(old));
    }
    m_published.fetch_add(1, std::memory_order_relaxed);
}

int PlanPublisher::reclaim()
{
    std::vector<std::shared_ptr<const PlaybackPlan>> freed;
    int left = 0;
    {
        std::lock_guard lock(m_mutex);
        const PlaybackPlan* held[kReaderSlots];
        for (int i = 0; i < kReaderSlots; ++i)
            held[i] = m_slots[i].hazard.load();
        for (size_t i = 0; i < m_retired.size();) {
            const PlaybackPlan* p = m_retired[i].get();
            if (std::find(std::begin(held), std::end(held), p) == std::end(held)) {
                freed.push_back(std::move(m_retired[i]));
                m_retired[i] = std::move(m_retired.back());
                m_retired.pop_back();
            } else {
                ++i;
            }
        }
        left = int(m_retired.size());
    }
    // The plans (and perhaps the last hold on a buffer) go here, outside the
    // lock.
    freed.clear();
    return left;
}

void PlanPublisher::waitForReaders()
{
    while (reclaim() > 0)
        QThread::yieldCurrentThread();
}

int PlanPublisher::retiredCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_retired.size());
}

std::shared_ptr<const PlaybackPlan> PlanPublisher::current() const
{
    std::lock_guard lock(m_mutex);
    return m_owner;
}
