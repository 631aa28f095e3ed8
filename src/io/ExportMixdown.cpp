// The offline mixdown of ExportManager: every audible track's mix with its
// gain and an equal-power pan, through its own effect chain and the chain's
// auto-duck, then the master auto-duck, the master chain and a clip. It is
// rendered stretch by stretch as the export reads it, straight from the
// tracks' clips: no track's whole mix is ever held.
#include "ExportManager.h"

#include "ClipMixer.h"
#include "ExportStream.h"
#include "MasterChain.h"
#include "PlanMixer.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QDebug>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 1024;
// The tracks run side by side over stretches of this many frames, each on
// a thread of the pool, and a stretch is summed while they go on with the
// ones after it. A whole number of blocks, so every effect sees the same
// 1024-frame blocks as it would over the whole length in one go.
constexpr qint64 kChunkFrames = 64 * kBlock;
// Stretches a track may render ahead of the one being summed, each in a
// buffer of its own: a track that finishes early goes on with the next
// rather than waiting for the slowest of the stretch, so the cores stay busy.
constexpr int kTrackSlots = 4;

struct MixTrack
{
    TrackModel::MixerSnapshot mixer;
    bool audible = false;
    TrackModel::MixCopy copy; // what the track plays, as it was when the export started
    qint64 frames = 0;        // the length of its rendered mix
    int channels = 0;         // the layout of its rendered mix
    // The chain the track runs through: a copy of the track's, taken with
    // the rest of the plan, so that playback resetting and running the
    // track's own effects, and the user's changes to them, leave the export
    // as it began.
    std::unique_ptr<TrackFxChain> ownChain;
    TrackFxChain* chain = nullptr; // ownChain, or null without active effects
    bool chainActive = false;
    bool contributes = false;
    qint64 run = 0; // frames this track contributes: min(total, frames)
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    // The stretches in flight: the one being summed and those after it.
    std::vector<float> raw[kTrackSlots];    // the track's frames as stereo, zeros past its end
    std::vector<float> buffer[kTrackSlots]; // the frames gained, panned and through the chain
    std::vector<float> key;       // the stretch of the track keying the chain's auto-duck
    int keyOf = -1;               // which track `key` holds this stretch
    std::vector<float> layout;    // the rendered mix when it is not two channels wide
    std::vector<float> scratch;   // samples read from mapped sources

    bool hasAudio() const { return frames > 0 && channels > 0; }
};

struct MixPlan
{
    std::vector<MixTrack> tracks;
    qint64 total = 0;
    AutoDuckEffect* masterDuck = nullptr; // set when the master duck takes part
    int duckControl = -1;
    int duckTarget = -1;
    bool masterDuckRuns = false;
    std::unique_ptr<MasterChain> ownMaster; // a copy of the master chain, as the tracks' chains are
    QList<MasterEffect*> masterChain;       // its effects; empty without a master chain
    QList<int> reports; // the progress value of each contributing track
};

// Frames [s, e) of track `of` as stereo into dst (2 × (e - s) floats), by
// the mix's own channel rule; zeros past the track's end. t lends its
// buffers.
void renderStereo(MixTrack& t, const MixTrack& of, qint64 s, qint64 e, float* dst)
{
    const qint64 n = std::clamp(of.frames, s, e) - s;
    if (n > 0) {
        if (of.channels == 2) {
            TrackModel::renderMix(of.copy, s, n, dst, t.scratch);
        } else {
            const int ch = ClipMixer::mixChannels(of.channels);
            t.layout.resize(size_t(ch * n));
            TrackModel::renderMix(of.copy, s, n, t.layout.data(), t.scratch);
            const float* l = t.layout.data();
            for (qint64 f = 0; f < n; ++f)
                ClipMixer::stereoFrame(l + f * ch, ch, dst[2 * f], dst[2 * f + 1]);
        }
    }
    std::fill(dst + 2 * n, dst + 2 * (e - s), 0.0f);
}

// Feeds the key of a track chain's auto-duck for the block at o, or resets
// the duck when its control track has nothing to say there. The control
// track's stretch is rendered on the first block that needs it.
void keyTrackDuck(const MixPlan& plan, MixTrack& t, AutoDuckEffect* duck, int self, qint64 s, qint64 e, qint64 o,
                  int m)
{
    const int c = duck->controlTrack();
    const int n = int(plan.tracks.size());
    if (c < 0 || c == self || c >= n) {
        duck->reset();
        return;
    }
    const MixTrack& ct = plan.tracks[size_t(c)];
    if (!ct.audible || !ct.hasAudio() || ct.frames <= o) {
        duck->reset();
        return;
    }
    if (t.keyOf != c) {
        t.key.resize(size_t(2 * (e - s)));
        renderStereo(t, ct, s, e, t.key.data());
        t.keyOf = c;
    }
    duck->analyzeKey(t.key.data() + 2 * (o - s), m, 2, ExportManager::kMixRate);
}

// The gained and panned frames of a track's stereo stretch, n of them.
void fillDry(const MixTrack& t, const float* raw, qint64 n, float* dst)
{
    PlanMixer::gainPan(raw, n, t.gainLeft, t.gainRight, dst);
}

// One track's stretch [s, e): its frames, and with a chain the frames through
// it, into its buffers `slot`.
void runTrack(const MixPlan& plan, MixTrack& t, int self, qint64 s, qint64 e, int slot)
{
    const float* raw = t.raw[slot].data();
    renderStereo(t, t, s, e, t.raw[slot].data());
    const qint64 end = std::min(e, t.run);
    if (!t.chainActive || s >= end)
        return;
    float* buf = t.buffer[slot].data();
    fillDry(t, raw, end - s, buf);
    t.keyOf = -1;
    for (qint64 o = s; o < end; o += kBlock) {
        const int m = int(std::min<qint64>(kBlock, end - o));
        float* block = buf + 2 * (o - s);
        PlanMixer::runTrackChain(*t.chain, block, m, ExportManager::kMixRate,
                                 [&](AutoDuckEffect* d) { keyTrackDuck(plan, t, d, self, s, e, o, m); });
    }
}

// What track t adds to frames [s, e) after its chain, into dst (zeros past
// the end of its run).
void contribution(const MixTrack& t, qint64 s, qint64 e, int slot, float* dst)
{
    const qint64 end = std::clamp(t.run, s, e);
    if (t.chainActive)
        std::copy(t.buffer[slot].data(), t.buffer[slot].data() + 2 * (end - s), dst);
    else
        fillDry(t, t.raw[slot].data(), end - s, dst);
    std::fill(dst + 2 * (end - s), dst + 2 * (e - s), 0.0f);
}

// The stretch [s, e) of every contributing track summed in index order into
// o (which holds that stretch only). A little at a time over all tracks, so
// the sum stays in the cache while each track's frames stream through once;
// every sample still adds the tracks in the same order.
void sumTracks(const MixPlan& plan, float* o, qint64 s, qint64 e, int slot)
{
    constexpr qint64 kPiece = 2048;
    const qint64 b = e - s;
    for (qint64 p = 0; p < b; p += kPiece) {
        const qint64 q = std::min(b, p + kPiece);
        float* op = o + 2 * p;
        std::fill(op, o + 2 * q, 0.0f);
        for (const MixTrack& t : plan.tracks) {
            if (!t.contributes || t.run <= s + p)
                continue;
            const qint64 n = std::min(s + q, t.run) - (s + p);
            if (t.chainActive) {
                const float* bp = t.buffer[slot].data() + 2 * p;
                for (qint64 k = 0; k < 2 * n; ++k)
                    op[k] += bp[k];
            } else {
                const float* r = t.raw[slot].data() + 2 * p;
                for (qint64 k = 0; k < n; ++k) {
                    op[2 * k] += r[2 * k] * t.gainLeft;
                    op[2 * k + 1] += r[2 * k + 1] * t.gainRight;
                }
            }
        }
    }
}

// Runs the master auto-duck, the master chain and the clip on the summed
// stretch [s, e) in o.
void finishStretch(MixPlan& plan, float* o, qint64 s, qint64 e, int slot, std::vector<float>& scratch)
{
    const qint64 n2 = 2 * (e - s);
    if (plan.masterDuckRuns) {
        const MixTrack& c = plan.tracks[size_t(plan.duckControl)];
        const MixTrack& t = plan.tracks[size_t(plan.duckTarget)];
        contribution(t, s, e, slot, scratch.data());
        for (qint64 b = s; b < e; b += kBlock) {
            const int m = int(std::min<qint64>(kBlock, e - b));
            if (c.hasAudio() && c.frames > b) {
                // The control track contributes (it is audible and has
                // audio), so its stretch was rendered with the others.
                plan.masterDuck->analyzeKey(c.raw[slot].data() + 2 * (b - s), m, 2, ExportManager::kMixRate);
                PlanMixer::duckTargetInMix(*plan.masterDuck, scratch.data() + 2 * (b - s), o + 2 * (b - s), m,
                                           ExportManager::kMixRate);
            } else {
                plan.masterDuck->reset();
            }
        }
    }

    if (!plan.masterChain.isEmpty()) {
        for (qint64 b = s; b < e; b += kBlock) {
            const int m = int(std::min<qint64>(kBlock, e - b));
            PlanMixer::runMasterChain(plan.masterChain, o + 2 * (b - s), m, ExportManager::kMixRate);
        }
    }

    for (qint64 k = 0; k < n2; ++k)
        o[k] = std::max(std::min(o[k], 1.0f), -1.0f);
}

// The mix as a stream, in three stages that overlap: the tracks render the
// stretches after k on the pool (each up to kTrackSlots - 1 ahead) while a
// thread of the stream sums stretch k and runs the master effects on it,
// while the reader (the writer's thread, busy converting and writing) takes
// the stretches before. The master effects follow time, so their stage is
// one thread; a track's chain follows time too, so a track's next stretch
// starts only once its last one is done.
class MixStream : public ExportStream
{
public:
    MixStream(std::unique_ptr<MixPlan> plan, QThreadPool* pool, std::function<void(int)> progress)
        : ExportStream(plan->total, ExportManager::kMixChannels, ExportManager::kMixRate), m_plan(std::move(plan)),
          m_pool(pool), m_progress(std::move(progress)), m_chunks((frames() + kChunkFrames - 1) / kChunkFrames)
    {
    }

    ~MixStream() override { settle(); }

    qint64 read(float* dst, qint64 max) override
    {
        if (!m_started)
            start();
        qint64 given = 0;
        while (given < max) {
            if (m_at == m_stretchFrames) {
                if (m_next >= m_chunks)
                    break;
                nextStretch();
            }
            const qint64 n = std::min(max - given, m_stretchFrames - m_at);
            std::memcpy(dst + 2 * given, m_out[m_slot].data() + 2 * m_at, size_t(2 * n) * sizeof(float));
            given += n;
            m_at += n;
        }
        return given;
    }

    bool rewind() override
    {
        settle();
        m_started = false;
        // The second pass over the same mix adds nothing to the progress.
        m_reporting = false;
        return true;
    }

private:
    static constexpr int kOutSlots = 3;

    // The resets every mix starts from, and the first stretch under way.
    void start()
    {
        MixPlan& p = *m_plan;
        if (p.masterDuck)
            p.masterDuck->reset();
        for (MasterEffect* fx : std::as_const(p.masterChain))
            fx->reset();
        for (MixTrack& t : p.tracks) {
            if (!t.contributes)
                continue;
            for (std::vector<float>& r : t.raw)
                r.assign(size_t(2 * kChunkFrames), 0.0f);
            if (t.chainActive) {
                t.chain->reset();
                for (std::vector<float>& b : t.buffer)
                    b.assign(size_t(2 * kChunkFrames), 0.0f);
            }
        }
        for (std::vector<float>& o : m_out)
            o.assign(size_t(2 * kChunkFrames), 0.0f);
        m_scratch.assign(size_t(2 * kChunkFrames), 0.0f);
        m_next = 0;
        m_at = m_stretchFrames = 0;
        m_holding = false;
        m_nextReport = 0;
        m_stop = false;
        m_outFree.release(kOutSlots);
        {
            std::lock_guard lock(m_trackMutex);
            m_nextChunk.assign(m_plan->tracks.size(), 0);
            m_running.assign(m_plan->tracks.size(), false);
            for (int& d : m_doneIn)
                d = 0;
            m_summed = 0;
            pumpLocked();
        }
        m_started = true;
        if (m_chunks > 0)
            m_mixer = std::thread([this] { mixStretches(); });
    }

    qint64 stretchEnd(qint64 k) const { return std::min(m_plan->total, (k + 1) * kChunkFrames); }

    // Whether track t has frames in stretch k (past its run it has none in
    // any later one either).
    bool contributesTo(const MixTrack& t, qint64 k) const { return t.contributes && t.run > k * kChunkFrames; }

    // Starts each idle track on its next stretch where that stretch's buffer
    // is free (the mixer has summed the stretch that used it before).
    void pumpLocked()
    {
        if (m_stop)
            return;
        for (size_t i = 0; i < m_plan->tracks.size(); ++i) {
            MixTrack& t = m_plan->tracks[i];
            const qint64 k = m_nextChunk[i];
            if (m_running[i] || k >= m_chunks || k >= m_summed + kTrackSlots || !contributesTo(t, k))
                continue;
            m_running[i] = true;
            m_pool->start([this, &t, i, k] {
                runTrack(*m_plan, t, int(i), k * kChunkFrames, stretchEnd(k), int(k % kTrackSlots));
                std::lock_guard lock(m_trackMutex);
                m_running[i] = false;
                ++m_nextChunk[i];
                ++m_doneIn[k % kTrackSlots];
                pumpLocked();
                m_trackDone.notify_all();
            });
        }
    }

    // Each stretch summed and through the master effects once its tracks
    // are done, while they go on with the ones after it.
    void mixStretches()
    {
        for (qint64 k = 0; k < m_chunks; ++k) {
            int expected = 0;
            for (const MixTrack& t : m_plan->tracks)
                expected += contributesTo(t, k) ? 1 : 0;
            {
                std::unique_lock lock(m_trackMutex);
                m_trackDone.wait(lock, [&] { return m_stop || m_doneIn[k % kTrackSlots] >= expected; });
                if (m_stop)
                    return;
            }
            m_outFree.acquire();
            if (m_stop)
                return;
            const qint64 s = k * kChunkFrames;
            const int slot = int(k % kTrackSlots);
            float* o = m_out[size_t(k % kOutSlots)].data();
            sumTracks(*m_plan, o, s, stretchEnd(k), slot);
            finishStretch(*m_plan, o, s, stretchEnd(k), slot, m_scratch);
            {
                std::lock_guard lock(m_trackMutex);
                m_doneIn[slot] = 0;
                m_summed = k + 1;
                pumpLocked();
            }
            m_outReady.release();
        }
    }

    void nextStretch()
    {
        const qint64 k = m_next++;
        // The stretch handed on before is done with: it may be filled again.
        if (m_holding)
            m_outFree.release();
        m_outReady.acquire();
        m_holding = true;
        m_slot = size_t(k % kOutSlots);
        m_stretchFrames = stretchEnd(k) - k * kChunkFrames;
        m_at = 0;
        // The tracks advance together, so each one's report comes as the
        // mix passes its share of the length.
        const QList<int>& reports = m_plan->reports;
        while (m_reporting && m_nextReport < reports.size()
               && (m_nextReport + 1) * m_chunks <= (k + 1) * reports.size())
            m_progress(reports[m_nextReport++]);
    }

    // Stops the stages and waits for the tracks in flight, which use the
    // plan's buffers.
    void settle()
    {
        {
            std::lock_guard lock(m_trackMutex);
            m_stop = true;
        }
        m_trackDone.notify_all();
        if (m_mixer.joinable()) {
            // A mixer waiting for a free stretch goes on and sees the stop.
            m_outFree.release(kOutSlots);
            m_mixer.join();
        }
        {
            std::unique_lock lock(m_trackMutex);
            m_trackDone.wait(lock, [&] { return std::none_of(m_running.begin(), m_running.end(), [](bool r) { return r; }); });
        }
        for (QSemaphore* sem : {&m_outReady, &m_outFree})
            sem->acquire(sem->available());
    }

    std::unique_ptr<MixPlan> m_plan;
    QThreadPool* m_pool;
    std::function<void(int)> m_progress;
    const qint64 m_chunks;
    // The tracks' progress, under m_trackMutex: each one's next stretch,
    // whether it is rendering one, how many tracks finished the stretch in
    // each buffer, and how many stretches the mixer has summed.
    std::mutex m_trackMutex;
    std::condition_variable m_trackDone;
    std::vector<qint64> m_nextChunk;
    std::vector<bool> m_running;
    int m_doneIn[kTrackSlots] = {};
    qint64 m_summed = 0;
    QSemaphore m_outReady; // stretches finished and not yet handed on
    QSemaphore m_outFree;  // stretches that may be filled
    std::atomic<bool> m_stop{false};
    std::thread m_mixer;
    bool m_started = false;
    bool m_reporting = true;
    qint64 m_next = 0; // the next stretch to hand on
    std::vector<float> m_out[kOutSlots];
    size_t m_slot = 0; // which of them is being handed on
    bool m_holding = false;
    qint64 m_stretchFrames = 0;
    qint64 m_at = 0; // frames of the stretch already handed on
    std::vector<float> m_scratch;
    qsizetype m_nextReport = 0;
};

} // namespace

std::unique_ptr<ExportStream> ExportManager::openMix()
{
    TrackModel* model = m_trackModel.data();
    if (!model) {
        m_lastError = tr("Sin modelo de pistas");
        return nullptr;
    }
    const int n = model->count();
    if (n == 0) {
        m_lastError = tr("No hay pistas");
        return nullptr;
    }

    // What the GUI thread owns is read here: copies of the chains (made on
    // first request) and of the master effects, the mixer settings and a
    // copy of what each track plays, so that edits, playback and effect
    // changes that arrive while the worker mixes change nothing of this
    // export.
    auto plan = std::make_unique<MixPlan>();
    plan->tracks.resize(size_t(n));
    const bool anySolo = model->anyTrackInSolo();
    for (int i = 0; i < n; ++i) {
        MixTrack& t = plan->tracks[size_t(i)];
        t.mixer = model->mixerSnapshot(i);
        t.audible = t.mixer.valid && !t.mixer.muted && (!anySolo || t.mixer.solo);
        const TrackFxChain* chain = model->trackFxChain(i);
        t.chainActive = chain && chain->hasActiveEffects();
        if (t.chainActive) {
            t.ownChain = chain->settingsCopy();
            t.chain = t.ownChain.get();
        }
        PlanMixer::panGains(PlanMixer::PanLaw::EqualPower, t.mixer.gain, t.mixer.pan, &t.gainLeft, &t.gainRight);
        t.copy = model->mixCopy(i);
        t.frames = t.copy.frames;
        t.channels = t.copy.channels;
        plan->total = std::max(plan->total, t.frames);
    }
    if (plan->total == 0) {
        m_lastError = tr("Ninguna pista contiene audio");
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        MixTrack& t = plan->tracks[size_t(i)];
        t.contributes = t.audible && t.hasAudio();
        t.run = t.contributes ? std::min(plan->total, t.frames) : 0;
        if (t.contributes)
            plan->reports << int((i + 1) * 60 / n) + 5;
    }
    if (const MasterChain* live = masterChain()) {
        plan->ownMaster = live->settingsCopy();
        const MasterChain* master = plan->ownMaster.get();
        plan->masterChain = master->effects();
        AutoDuckEffect* duck = master->autoDuck();
        const int c = duck->controlTrack();
        const int tt = duck->targetTrack();
        plan->duckControl = c;
        plan->duckTarget = tt;
        if (duck->isEnabled() && c >= 0 && tt >= 0 && c != tt) {
            plan->masterDuck = duck;
            plan->masterDuckRuns =
                c < n && tt < n && plan->tracks[size_t(c)].audible && plan->tracks[size_t(tt)].contributes;
        }
    }
    return std::make_unique<MixStream>(std::move(plan), pool(), [this](int p) { postProgress(p); });
}

bool ExportManager::mixDown(QList<float>& out, int& sampleRate, int& channels)
{
    if (m_trackModel && m_trackModel->count() > 0) {
        sampleRate = kMixRate;
        channels = kMixChannels;
    }
    std::unique_ptr<ExportStream> mix = openMix();
    if (!mix)
        return false;
    QList<float> mixed;
    runOffGuiThread([&] {
        // Filled stretch by stretch by appending: a buffer of an hour zeroed
        // first would cost a pass over memory of its own before the mix.
        mixed.reserve(mix->frames() * kMixChannels);
        std::vector<float> stretch(size_t(kChunkFrames * kMixChannels));
        while (const qint64 got = mix->read(stretch.data(), kChunkFrames))
            mixed.append(QList<float>::const_iterator(stretch.data()),
                         QList<float>::const_iterator(stretch.data() + got * kMixChannels));
        return true;
    });
    out = std::move(mixed);
    return true;
}
