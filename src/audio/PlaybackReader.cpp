#include "PlaybackReader.h"

#include "ClipMixer.h"
#include "PlaybackPlan.h"
#include "RNNoiseEffect.h"
#include "TrackFxChain.h"

#include <QDebug>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The output thread copies renders float by float through atomics, which
// must cost what plain loads cost.
static_assert(std::atomic<float>::is_always_lock_free && sizeof(std::atomic<float>) == sizeof(float));

constexpr qint64 K = PlaybackReader::kChunkFrames;
constexpr size_t kChunkFloats = size_t(2) * PlaybackReader::kChunkFrames;
// A render whose blend share changed while it was made: the output takes it
// for an earlier one and asks again.
constexpr quint32 kUnsureKey = 0xffffffffu;

// The denoiser's blend share as the plan's readSegment applies it now, as
// part of a render's tag: 0 for the dry sound (no share, or no source of the
// track has a denoised copy).
quint32 blendKey(const PlaybackPlan::Track& t)
{
    const float r = t.blendShare();
    if (!(r > 0.0f))
        return 0;
    for (const ClipMixer::Source& s : t.sources)
        if (s.denoised)
            return std::bit_cast<quint32>(r);
    return 0;
}

// Tracks the reader renders: audio that can play. An open take grows under
// its record and is not played while it records; a track without clips or
// sources is silence that needs no render.
bool rendered(const PlaybackPlan::Track& t)
{
    return t.takeClip < 0 && !t.clips.isEmpty() && !t.sources.empty() && t.frameCount() >= 1;
}

// Below the audio server's and the output's priority, above the interface's:
// a raised nice level where the system grants one, and as it is where not.
// Not a realtime priority, as the take keeper's: the reader's renders beyond
// the next few have seconds to spare, and a realtime thread rendering for
// tens of milliseconds after a seek or an edit of a long track keeps every
// ordinary thread off its core meanwhile, the interface's, or an output's
// that has no realtime priority of its own.
void raiseReaderPriority()
{
    pthread_setname_np(pthread_self(), "rv-play-reader");
    setpriority(PRIO_PROCESS, 0, -5);
}

// The kernel reads the pages of [data, data + bytes) in the background; on
// memory of the heap it does nothing that costs.
const quintptr kPage = quintptr(std::max<long>(sysconf(_SC_PAGESIZE), 4096));

void adviseWillNeed(const float* data, qint64 bytes)
{
    const auto from = quintptr(data) & ~(kPage - 1);
    const auto to = (quintptr(data) + quintptr(bytes) + kPage - 1) & ~(kPage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_WILLNEED);
}

// Whether every page of [data, data + bytes) is in memory; where the kernel
// cannot tell, as if it were.
bool resident(const float* data, qint64 bytes)
{
    auto from = quintptr(data) & ~(kPage - 1);
    const auto to = (quintptr(data) + quintptr(bytes) + kPage - 1) & ~(kPage - 1);
    unsigned char in[64];
    while (from < to) {
        const size_t pages = std::min<size_t>((to - from) / kPage, sizeof in);
        if (mincore(reinterpret_cast<void*>(from), pages * kPage, in) != 0)
            return true;
        for (size_t i = 0; i < pages; ++i)
            if (!(in[i] & 1))
                return false;
        from += pages * kPage;
    }
    return true;
}

} // namespace

// ------------------------------------------------------------ lanes and slots

struct PlaybackReader::Slot
{
    std::atomic<quint32> seq{0}; // odd while the reader writes the slot
    std::atomic<quint64> generation{0};
    std::atomic<qint64> chunk{-1};
    std::atomic<quint32> key{0};
};

struct PlaybackReader::Lane
{
    explicit Lane(quint64 l) : lineage(l), data(new std::atomic<float>[size_t(kSlots) * kChunkFloats])
    {
        // Kept in memory where the limit on locked memory allows (a few
        // lanes for an ordinary user): swapped out, a lane would be a wait
        // for the disk again.
        locked = mlock(data.get(), bytes()) == 0;
    }
    ~Lane()
    {
        if (locked)
            munlock(data.get(), bytes());
    }
    static size_t bytes() { return size_t(kSlots) * kChunkFloats * sizeof(std::atomic<float>); }

    std::atomic<float>* slotData(int s) const { return data.get() + size_t(s) * kChunkFloats; }

    const quint64 lineage; // a lane serves one track all its life
    Slot cells[kSlots];
    std::unique_ptr<std::atomic<float>[]> data;
    bool locked = false;

    // The reader's own copy of the tags, to choose slots without reading
    // back what it wrote.
    struct Tag
    {
        quint64 generation = 0;
        qint64 chunk = -1;
        quint32 key = 0;
    };
    Tag tags[kSlots];
};

struct PlaybackReader::LaneTable
{
    // Written by the reader, read by the output thread through const.
    std::vector<Lane*> byIndex; // by plan track; null where the track has no lane
    std::vector<Lane*> all;
};

struct PlaybackReader::Active
{
    const PlaybackPlan::Track* track = nullptr;
    Lane* lane = nullptr;
    qint64 frames = 0;
    quint32 key = 0;
};

namespace {

constexpr qint64 kLaneBytes = qint64(PlaybackReader::kSlots) * qint64(kChunkFloats) * qint64(sizeof(float));

} // namespace

// ------------------------------------------------------------------ the thread

PlaybackReader::PlaybackReader(const Transport& transport) : m_transport(transport)
{
    sem_init(&m_sem, 0, 0);
    m_thread = std::thread([this] { run(); });
}

PlaybackReader::~PlaybackReader()
{
    m_stop.store(true);
    {
        std::lock_guard lock(m_delayMutex);
        m_delayUs.store(0);
    }
    m_delayChanged.notify_all();
    sem_post(&m_sem);
    m_thread.join();
    sem_destroy(&m_sem);
}

void PlaybackReader::post(bool replan) const
{
    if (replan)
        m_replanPending.store(true);
    if (!m_wakePending.exchange(true))
        sem_post(&m_sem);
}

void PlaybackReader::setPlans(const PlanPublisher* plans)
{
    // A pass in progress gives up at its next chunk; the plans change once
    // it is over.
    m_replanPending.store(true);
    {
        std::lock_guard pass(m_passMutex);
        m_plans.store(plans);
    }
    replan();
}

bool PlaybackReader::waitUntilReady(int timeoutMs)
{
    const quint64 request = m_requested.fetch_add(1) + 1;
    replan();
    std::unique_lock lock(m_readyMutex);
    return m_readyChanged.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                   [&] { return m_satisfied >= request; });
}

void PlaybackReader::setRenderDelayForTests(qint64 microseconds)
{
    {
        std::lock_guard lock(m_delayMutex);
        m_delayUs.store(microseconds);
    }
    m_delayChanged.notify_all();
    replan();
}

void PlaybackReader::satisfy(quint64 request)
{
    {
        std::lock_guard lock(m_readyMutex);
        m_satisfied = std::max(m_satisfied, request);
    }
    m_readyChanged.notify_all();
}

bool PlaybackReader::delayBeforeRender()
{
    const qint64 us = m_delayUs.load(std::memory_order_relaxed);
    if (us < 0)
        return false;
    if (us > 0) {
        std::unique_lock lock(m_delayMutex);
        m_delayChanged.wait_for(lock, std::chrono::microseconds(us), [&] { return m_stop.load(); });
    }
    return true;
}

void PlaybackReader::run()
{
    raiseReaderPriority();
    m_scratch.resize(kChunkFloats);
    m_order.reserve(size_t(kWindowChunks + kPrefetchChunks));
    for (;;) {
        if (m_waitingForPages) {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_nsec += kPageRetryNs;
            if (until.tv_nsec >= 1000000000) {
                until.tv_nsec -= 1000000000;
                ++until.tv_sec;
            }
            while (sem_clockwait(&m_sem, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
            }
        } else {
            while (sem_wait(&m_sem) != 0 && errno == EINTR) {
            }
        }
        if (m_stop.load())
            break;
        m_wakePending.store(false);
        if (m_replanPending.exchange(false))
            m_parked = false;
        if (m_parked)
            continue;
        pass();
        if (m_delayUs.load(std::memory_order_relaxed) < 0) {
            // Held off by a test: nothing is read until it lets go.
            std::unique_lock lock(m_delayMutex);
            m_delayChanged.wait(lock, [&] { return m_stop.load() || m_delayUs.load() >= 0; });
            lock.unlock();
            post(true);
        }
    }
    std::lock_guard pass(m_passMutex);
    m_table.store(nullptr);
    while (m_blocksInFlight.load() != 0)
        std::this_thread::yield();
    m_lanes.clear();
    m_retiredLanes.clear();
    m_retiredTables.clear();
    m_tableOwner.reset();
}

// --------------------------------------------------------------------- a pass

void PlaybackReader::pass()
{
    const quint64 request = m_requested.load();
    std::unique_lock passLock(m_passMutex);
    const PlanPublisher* plans = m_plans.load();
    Filled filled = Filled::Whole;
    if (!plans) {
        syncLanes(PlaybackPlan{});
    } else if (m_transport.state->load(std::memory_order_relaxed) != m_transport.recordingState) {
        // The plan is held for the pass: whatever the document does
        // meanwhile, its tracks, sources and chains stay.
        PlanPublisher::Reader reader(*plans);
        if (const PlaybackPlan* plan = reader.plan())
            filled = fill(*plan);
        // A model that goes away first publishes a plan without tracks, and
        // waits for the passes that hold the plan before it: seeing that
        // plan while still holding this one, the reader leaves the plans
        // alone until the GUI thread speaks again.
        PlanPublisher::Reader now(*plans);
        if (!now.plan() || now.plan()->trackCount() == 0)
            m_parked = true;
    }
    freeRetired();
    passLock.unlock();
    m_waitingForPages = filled == Filled::Waiting;
    if (filled == Filled::Whole)
        m_pagesWaitedSince = {};
    if (filled == Filled::Whole)
        satisfy(request);
}

PlaybackReader::Filled PlaybackReader::fill(const PlaybackPlan& plan)
{
    syncLanes(plan);
    playOrder(std::max<qint64>(m_transport.playhead->load(), 0), m_transport.loopStart->load(std::memory_order_relaxed),
              m_transport.loopEnd->load(std::memory_order_relaxed));
    m_active.clear();
    for (int i = 0; i < plan.trackCount(); ++i) {
        const PlaybackPlan::Track* t = plan.track(i);
        Lane* lane = m_tableOwner && size_t(i) < m_tableOwner->byIndex.size() ? m_tableOwner->byIndex[size_t(i)] : nullptr;
        if (lane && rendered(*t))
            m_active.push_back({t, lane, t->frameCount(), blendKey(*t)});
    }
    const int window = std::min<int>(kWindowChunks, int(m_order.size()));
    m_window.assign(m_order.begin(), m_order.begin() + window);
    std::sort(m_window.begin(), m_window.end());

    // Where a track's render at the playhead is missing (a seek, an edit, a
    // new document), the kernel is asked for the pages of every such
    // track's first chunks at once, so the disk reads them side by side;
    // from there on each render asks for the pages a few chunks on and a
    // window further, so the reads run ahead of the renders in play order
    // (asked for all at once, the far ones would queue before the near).
    const int count = int(m_order.size());
    for (int k = 0; k <= kNearChunks && k < count; ++k)
        for (const Active& a : m_active)
            if (m_order.front() * K < a.frames && !hasCurrent(a, m_order.front()))
                advise(a, k, k + 1);

    // A render whose source pages are out of memory waits for the disk, and
    // so does every render behind it, a seek's first ones too. Beyond the
    // first chunks the reader asks for the pages and makes the render once
    // they are in, looking again every few milliseconds; pages that take
    // longer than kPageWait to come it reads itself.
    const auto now = std::chrono::steady_clock::now();
    const bool firstLook = m_pagesWaitedSince == std::chrono::steady_clock::time_point{};
    const bool mayWait = firstLook || now - m_pagesWaitedSince < kPageWait;
    bool waiting = false;

    // Breadth first: every track's chunk at the playhead, then every track's
    // next one, so that after a seek all of them can sound as soon as
    // possible.
    for (int k = 0; k < window; ++k) {
        const qint64 c = m_order[size_t(k)];
        for (Active& a : m_active) {
            if (c * K >= a.frames || hasCurrent(a, c))
                continue;
            if (k > kNearChunks && mayWait && !inMemory(a, k)) {
                if (firstLook)
                    advise(a, k, k + 1);
                waiting = true;
                continue;
            }
            if (m_replanPending.load() || m_stop.load() || !delayBeforeRender())
                return Filled::GaveUp;
            render(a, c);
            if (k + kNearChunks < count)
                advise(a, k + kNearChunks + 1, k + kNearChunks + 2);
            if (k + kWindowChunks < count)
                advise(a, k + kWindowChunks, k + kWindowChunks + 1);
        }
    }
    if (!waiting)
        m_pagesWaitedSince = {};
    else if (firstLook)
        m_pagesWaitedSince = now;
    return waiting ? Filled::Waiting : Filled::Whole;
}

bool PlaybackReader::hasCurrent(const Active& a, qint64 chunk) const
{
    auto is = [&](int s) {
        const Lane::Tag& g = a.lane->tags[s];
        return g.chunk == chunk && g.generation == a.track->generation && g.key == a.key;
    };
    const int hint = int(chunk % kSlots);
    if (is(hint))
        return true;
    for (int s = 0; s < kSlots; ++s)
        if (s != hint && is(s))
            return true;
    return false;
}

template <typename Range>
bool PlaybackReader::eachSourceRange(const Active& a, int fromIndex, int toIndex, Range range) const
{
    // Runs of consecutive chunks of the play order, each taken once per
    // clip that plays in it.
    for (int k = fromIndex; k < toIndex;) {
        int e = k + 1;
        while (e < toIndex && m_order[size_t(e)] == m_order[size_t(e - 1)] + 1)
            ++e;
        const qint64 start = m_order[size_t(k)] * K;
        const qint64 frames = (m_order[size_t(e - 1)] - m_order[size_t(k)] + 1) * K;
        for (const ClipRecord& clip : a.track->clips) {
            if (clip.sourceIdx < 0 || size_t(clip.sourceIdx) >= a.track->sources.size())
                continue;
            const ClipMixer::Source& src = a.track->sources[size_t(clip.sourceIdx)];
            qint64 from = 0, to = 0;
            if (src.data && ClipMixer::sourceSpan(clip, src.frames, src.channels, start, frames, &from, &to)
                && !range(src.data + (from - src.first) * src.channels, (to - from) * src.channels * qint64(sizeof(float))))
                return false;
        }
        k = e;
    }
    return true;
}

void PlaybackReader::advise(const Active& a, int fromIndex, int toIndex) const
{
    eachSourceRange(a, fromIndex, toIndex, [](const float* data, qint64 bytes) {
        adviseWillNeed(data, bytes);
        return true;
    });
}

bool PlaybackReader::inMemory(const Active& a, int index) const
{
    return eachSourceRange(a, index, index + 1, resident);
}

void PlaybackReader::render(Active& a, qint64 c)
{
    // The slot: the chunk's own, or an empty one, or one whose chunk the
    // window no longer needs; a render it replaces is overwritten last, so
    // the output can play that one until the new one is there.
    Lane& lane = *a.lane;
    int replaced = -1;
    for (int s = 0; s < kSlots; ++s)
        if (lane.tags[s].chunk == c)
            replaced = s;
    auto free = [&](int s) {
        const qint64 held = lane.tags[s].chunk;
        return s != replaced && (held < 0 || !std::binary_search(m_window.begin(), m_window.end(), held));
    };
    int victim = free(int(c % kSlots)) ? int(c % kSlots) : -1;
    for (int s = 0; victim < 0 && s < kSlots; ++s)
        if (lane.tags[s].chunk < 0 && s != replaced)
            victim = s;
    for (int s = 0; victim < 0 && s < kSlots; ++s)
        if (free(s))
            victim = s;
    if (victim < 0)
        victim = replaced;
    if (victim < 0)
        return; // the window is smaller than a lane: cannot happen

    a.key = blendKey(*a.track);
    a.track->readSegment(c * K, int(K), m_scratch.data());
    const quint32 key = blendKey(*a.track) == a.key ? a.key : kUnsureKey;
    writeSlot(lane, victim, a.track->generation, c, key, m_scratch.data());
    if (replaced >= 0 && replaced != victim)
        writeSlot(lane, replaced, 0, -1, 0, nullptr);
}

void PlaybackReader::writeSlot(Lane& lane, int s, quint64 generation, qint64 chunk, quint32 key, const float* data)
{
    Slot& slot = lane.cells[s];
    const quint32 q = slot.seq.load(std::memory_order_relaxed);
    slot.seq.store(q + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.generation.store(generation, std::memory_order_relaxed);
    slot.chunk.store(chunk, std::memory_order_relaxed);
    slot.key.store(key, std::memory_order_relaxed);
    if (data) {
        std::atomic<float>* d = lane.slotData(s);
        for (size_t i = 0; i < kChunkFloats; ++i)
            d[i].store(data[i], std::memory_order_relaxed);
    }
    slot.seq.store(q + 2, std::memory_order_release);
    lane.tags[s] = {generation, chunk, key};
}

void PlaybackReader::playOrder(qint64 playhead, qint64 loopStart, qint64 loopEnd)
{
    // The output's order: forward from the playhead and, with a loop, on to
    // a block past its end (read before the playhead jumps back) and again
    // from its start, round after round.
    m_order.clear();
    const size_t count = size_t(kWindowChunks + kPrefetchChunks);
    auto add = [&](qint64 from, qint64 to) {
        bool grew = false;
        for (qint64 c = std::max<qint64>(from, 0) / K; c * K < to && m_order.size() < count; ++c) {
            if (std::find(m_order.begin(), m_order.end(), c) == m_order.end()) {
                m_order.push_back(c);
                grew = true;
            }
        }
        return grew;
    };
    const bool loop = loopStart >= 0 && loopStart < loopEnd;
    if (!loop) {
        add(playhead, playhead + qint64(count) * K);
        return;
    }
    add(playhead, std::max(playhead, loopEnd) + kMaxReadFrames);
    while (m_order.size() < count && add(loopStart, loopEnd + kMaxReadFrames)) {
    }
}

void PlaybackReader::syncLanes(const PlaybackPlan& plan)
{
    const int n = plan.trackCount();
    auto wanted = [&](int i) {
        const PlaybackPlan::Track* t = plan.track(i);
        return t && rendered(*t) ? t->lineage : quint64(0);
    };
    bool same = m_tableOwner && int(m_tableOwner->byIndex.size()) == n;
    for (int i = 0; same && i < n; ++i) {
        const Lane* l = m_tableOwner->byIndex[size_t(i)];
        same = (l ? l->lineage : 0) == wanted(i);
    }
    if (same)
        return;
    auto table = std::make_unique<LaneTable>();
    table->byIndex.assign(size_t(n), nullptr);
    std::vector<std::unique_ptr<Lane>> kept;
    for (int i = 0; i < n; ++i) {
        const quint64 lineage = wanted(i);
        if (!lineage)
            continue;
        auto it = std::find_if(m_lanes.begin(), m_lanes.end(), [&](const auto& l) { return l && l->lineage == lineage; });
        std::unique_ptr<Lane> lane;
        if (it != m_lanes.end()) {
            lane = std::move(*it);
        } else {
            lane = std::make_unique<Lane>(lineage);
            m_memoryBytes.fetch_add(kLaneBytes, std::memory_order_relaxed);
        }
        table->byIndex[size_t(i)] = lane.get();
        table->all.push_back(lane.get());
        kept.push_back(std::move(lane));
    }
    for (auto& l : m_lanes)
        if (l)
            m_retiredLanes.push_back(std::move(l));
    m_lanes = std::move(kept);
    m_table.store(table.get());
    if (m_tableOwner)
        m_retiredTables.push_back(std::move(m_tableOwner));
    m_tableOwner = std::move(table);
}

void PlaybackReader::freeRetired()
{
    if (m_retiredLanes.empty() && m_retiredTables.empty())
        return;
    // A block that took a table before it was replaced may still read it;
    // one that starts after sees the new one. No block in flight now means
    // none holds anything retired before this moment.
    if (m_blocksInFlight.load() != 0)
        return;
    m_memoryBytes.fetch_sub(qint64(m_retiredLanes.size()) * kLaneBytes, std::memory_order_relaxed);
    m_retiredLanes.clear();
    m_retiredTables.clear();
}

// ---------------------------------------------------------- the output thread

PlaybackReader::Block::Block(const PlaybackReader& reader) : m_reader(reader)
{
    reader.m_blocksInFlight.fetch_add(1);
    m_table = reader.m_table.load();
}

PlaybackReader::Block::~Block()
{
    m_reader.m_blocksInFlight.fetch_sub(1, std::memory_order_release);
}

const PlaybackReader::Lane* PlaybackReader::laneFor(const Block& block, quint64 lineage, int index) const
{
    const LaneTable* table = block.m_table;
    if (!table)
        return nullptr;
    if (index >= 0 && size_t(index) < table->byIndex.size()) {
        const Lane* l = table->byIndex[size_t(index)];
        if (l && l->lineage == lineage)
            return l;
    }
    for (const Lane* l : table->all)
        if (l->lineage == lineage)
            return l;
    return nullptr;
}

namespace {

enum class Found { None, Fresh, Stale };

} // namespace

PlaybackReader::Read PlaybackReader::read(const Block& block, const PlaybackPlan& plan, int index, qint64 start,
                                          int frames, float* out) const
{
    Read r;
    if (frames <= 0 || !out)
        return r;
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    const PlaybackPlan::Track* t = plan.track(index);
    if (!t || !rendered(*t))
        return r;
    const qint64 a = std::max<qint64>(start, 0);
    const qint64 e = std::min<qint64>(start + frames, t->frameCount());
    if (a >= e)
        return r;
    const Lane* lane = laneFor(block, t->lineage, index);
    if (!lane) {
        r.missing = e - a;
        return r;
    }
    const quint32 key = blendKey(*t);
    for (qint64 c = a / K; c * K < e; ++c) {
        const qint64 from = std::max(a, c * K), to = std::min(e, (c + 1) * K);
        float* dst = out + 2 * (from - start);
        const size_t n = size_t(to - from) * 2;
        Found got = Found::None;
        // Twice at most: a copy the reader overwrote meanwhile is looked
        // up again (its new render may be this very chunk).
        for (int attempt = 0; attempt < 2 && got == Found::None; ++attempt) {
            int slot = -1;
            quint32 seq = 0;
            Found kind = Found::None;
            auto look = [&](int s) {
                const Slot& sl = lane->cells[s];
                const quint32 q = sl.seq.load(std::memory_order_acquire);
                if ((q & 1u) || sl.chunk.load(std::memory_order_relaxed) != c)
                    return Found::None;
                const bool current = sl.generation.load(std::memory_order_relaxed) == t->generation
                                     && sl.key.load(std::memory_order_relaxed) == key;
                if (current || kind == Found::None) {
                    slot = s;
                    seq = q;
                    kind = current ? Found::Fresh : Found::Stale;
                }
                return current ? Found::Fresh : Found::Stale;
            };
            const int hint = int(c % kSlots);
            if (look(hint) != Found::Fresh) {
                for (int s = 0; s < kSlots; ++s)
                    if (s != hint && look(s) == Found::Fresh)
                        break;
            }
            if (kind == Found::None)
                break;
            const std::atomic<float>* src = lane->slotData(slot) + 2 * (from - c * K);
            for (size_t i = 0; i < n; ++i)
                dst[i] = src[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (lane->cells[slot].seq.load(std::memory_order_relaxed) == seq)
                got = kind;
        }
        switch (got) {
        case Found::Fresh:
            r.fresh += to - from;
            break;
        case Found::Stale:
            r.stale += to - from;
            break;
        case Found::None:
            std::fill(dst, dst + n, 0.0f);
            r.missing += to - from;
            break;
        }
    }
    return r;
}

bool PlaybackReader::covers(const Block& block, const PlaybackPlan& plan, int index, qint64 start, int frames) const
{
    const PlaybackPlan::Track* t = plan.track(index);
    if (!t || !rendered(*t))
        return true;
    const qint64 a = std::max<qint64>(start, 0);
    const qint64 e = std::min<qint64>(start + frames, t->frameCount());
    if (a >= e)
        return true;
    const Lane* lane = laneFor(block, t->lineage, index);
    if (!lane)
        return false;
    for (qint64 c = a / K; c * K < e; ++c) {
        bool found = false;
        const int hint = int(c % kSlots);
        for (int k = 0; k <= kSlots && !found; ++k) {
            const int s = k == 0 ? hint : k - 1;
            const Slot& sl = lane->cells[s];
            found = !(sl.seq.load(std::memory_order_acquire) & 1u) && sl.chunk.load(std::memory_order_relaxed) == c;
        }
        if (!found)
            return false;
    }
    return true;
}
