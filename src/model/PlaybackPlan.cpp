/*
 * Mixes a track's clips out of an immutable plan and manages how long each plan lives. A reader
 * claims a slot, announces the plan it uses there and clears the slot when done; publish() swaps
 * in the next plan and retires the old one, and reclaim() frees the retired plans that no slot
 * announces. The mutex guards only the owning pointers, so readers do not touch it. A growing take
 * is the one clip whose length is read live while rendering.
 */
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
    // With a take starting at 1000, 600 frames recorded and a limit of 500, the end is 1500; a
    // planned end of 1800 would still win.
    const qint64 grown = std::min(live->takeFrames.load(std::memory_order_acquire), takeLimit);
    return std::max(frames, c.timelineStart + grown);
}

float PlaybackPlan::Track::blendShare() const
{
    if (!chain || !chain->deNoiser || !chain->deNoiser->isEnabled())
        return 0.0f;
    return std::max(chain->deNoiser->reduction(), 0.0f);
}

void PlaybackPlan::Track::render(qint64 start, qint64 count, float* out, int outChannels, float share,
                                 std::vector<float>* scratch) const
{
    if (count <= 0 || !out)
        return;
    // Cleared before the checks below, so a track without clips or sources gives silence rather
    // than old samples.
    std::fill(out, out + size_t(count) * size_t(outChannels), 0.0f);
    if (clips.isEmpty() || sources.empty())
        return;
    const qint64 windowEnd = start + count;
    const auto mix = [&](const ClipRecord& c, ClipMixer::Source src) {
        // Both ranges are half open: a clip covering 100 to 200 is skipped by a window that starts
        // at 200.
        if (c.timelineStart >= windowEnd || c.timelineStart + c.length <= start)
            return;
        const SourceRecord* record = c.sourceIdx < records.size() ? &records[c.sourceIdx] : nullptr;
        if (scratch && record && record->isMapped() && src.data) {
            qint64 from = 0, to = 0;
            if (!ClipMixer::sourceSpan(c, src.frames, src.channels, start, count, &from, &to))
                return;
            const qint64 n = (to - from) * src.channels;
            // The scratch only grows, so one buffer serves clip after clip without being allocated
            // again.
            if (scratch->size() < size_t(n))
                scratch->resize(size_t(n));
            // On a failed read the mapping itself is read: the same samples,
            // only held afterwards.
            if (record->mappedSamples->copyOut(from * src.channels, scratch->data(), n)) {
                // The scratch begins at source frame `from`, not at 0. The denoised copy stays
                // where it is, so its pointer moves by the same distance: for from = 100 in
                // stereo, 200 floats.
                src.data = scratch->data();
                src.first = from;
                if (src.denoised)
                    src.denoised += from * src.channels;
            }
        }
        ClipMixer::mixClip(c, src, start, count, out, outChannels);
    };
    for (qsizetype k = 0; k < clips.size(); ++k) {
        const ClipRecord& c = clips[k];
        if (c.sourceIdx < 0 || size_t(c.sourceIdx) >= sources.size())
            continue;
        ClipMixer::Source src = sources[size_t(c.sourceIdx)];
        if (share > 0.0f && src.denoised)
            src.reduction = share;
        else
            src.denoised = nullptr;
        if (k != takeClip) {
            mix(c, src);
            continue;
        }
        // The take grows past the plan: as far as its buffer holds frames
        // for certain. A copy of a record with no envelope allocates nothing.
        ClipRecord grown = c;
        grown.length = std::min(live->takeFrames.load(std::memory_order_acquire), takeLimit);
        // The source is cut to the same length: with an offset of 200 and 500 frames taken, no
        // more than 700 source frames are offered to the mixer.
        src.frames = std::min(src.frames, grown.sourceOffset + grown.length);
        mix(grown, src);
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
        // The plain load skips taken slots cheaply; the exchange settles a race between two
        // readers for a free one. With all slots busy m_slot stays -1 and the plan null, so a
        // caller has to check plan().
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
        // This store and the load after it keep the default sequentially consistent order, as do
        // the store in publish() and the hazard loads in reclaim(). With weaker orders a reader
        // could see the old plan as current while reclaim() misses its announcement.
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
    // The hazard goes first: once busy is false another reader may own the slot, and a late clear
    // would erase its announcement.
    s.hazard.store(nullptr);
    s.busy.store(false, std::memory_order_release);
}

PlanPublisher::~PlanPublisher()
{
    // Publishing null retires the last plan too, so the wait below covers it. Each Reader must
    // have ended by then, or the wait does not return.
    publish(nullptr);
    waitForReaders();
}

void PlanPublisher::publish(std::shared_ptr<const PlaybackPlan> plan)
{
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<const PlaybackPlan> old = std::exchange(m_owner, std::move(plan));
        // The current pointer changes before the old plan joins the retired list, so a plan found
        // there can no longer pass a new reader's check.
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
        // One pass over the slots is enough: a reader announcing a retired plan after it finds
        // that m_current has moved on and tries again without using that plan.
        for (int i = 0; i < kReaderSlots; ++i)
            held[i] = m_slots[i].hazard.load();
        for (size_t i = 0; i < m_retired.size();) {
            const PlaybackPlan* p = m_retired[i].get();
            if (std::find(std::begin(held), std::end(held), p) == std::end(held)) {
                freed.push_back(std::move(m_retired[i]));
                // The last entry fills the gap and i stays put, so the moved entry is examined
                // next. The order of the list does not matter.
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
