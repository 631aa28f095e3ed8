// The offline mixdown of ExportManager: every audible track's rendered mix
// with its gain and an equal-power pan, through its own effect chain and the
// chain's auto-duck, then the master auto-duck, the master chain and a clip.
#include "ExportManager.h"

#include "AudioEngine.h"
#include "ClipMixer.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QDebug>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kBlock = 1024;
// The tracks' chains run side by side over one stretch of this many frames,
// then the stretch is summed while they go on with the next. A whole number
// of blocks, so every effect sees the same 1024-frame blocks as it would
// over the whole length in one go.
constexpr qint64 kChunkFrames = 64 * kBlock;

struct MixTrack
{
    TrackModel::MixerSnapshot mixer;
    bool audible = false;
    QList<float> cache; // holds the rendered mix alive for the whole export
    const float* data = nullptr;
    qint64 frames = 0;
    int channels = 0;
    TrackFxChain* chain = nullptr;
    bool chainActive = false;
    bool contributes = false;
    qint64 run = 0; // frames this track contributes: min(total, frames)
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    std::vector<float> buffer[2]; // the processed stretch, two in flight
    std::vector<float> key;

    bool hasAudio() const { return data && frames > 0 && channels > 0; }

    // The two sides of frame f, by the mix's own channel rule.
    void sides(qint64 f, float& left, float& right) const
    {
        ClipMixer::stereoFrame(data + f * channels, channels, left, right);
    }
};

struct MixPlan
{
    std::vector<MixTrack> tracks;
    qint64 total = 0;
    AutoDuckEffect* masterDuck = nullptr; // set when the master duck takes part
    int duckControl = -1;
    int duckTarget = -1;
    bool masterDuckRuns = false;
    QList<MasterEffect*> masterChain;
    bool haveEngine = false;
};

// m raw stereo frames of track c from frame o on, zeros past its end.
void fillKey(const MixTrack& c, qint64 o, int m, float* key)
{
    std::fill(key, key + 2 * m, 0.0f);
    const qint64 n = std::min<qint64>(m, c.frames - o);
    for (qint64 k = 0; k < n; ++k) {
        c.sides(o + k, key[2 * k], key[2 * k + 1]);
    }
}

// Feeds the key of a track chain's auto-duck for the block at o, or resets
// the duck when its control track has nothing to say there.
void keyTrackDuck(const MixPlan& plan, AutoDuckEffect* duck, int self, qint64 o, int m, float* key)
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
    fillKey(ct, o, m, key);
    duck->analyzeKey(key, m, 2, ExportManager::kMixRate);
}

// The gained and panned frames [s, e) of a track into dst, frame s first.
void fillDry(const MixTrack& t, qint64 s, qint64 e, float* dst)
{
    for (qint64 f = s; f < e; ++f) {
        float l, r;
        t.sides(f, l, r);
        dst[2 * (f - s)] = l * t.gainLeft;
        dst[2 * (f - s) + 1] = r * t.gainRight;
    }
}

// One track's stretch [s, e) through its chain, into its buffer `slot`.
void processTrackStretch(const MixPlan& plan, MixTrack& t, int self, qint64 s, qint64 e, int slot)
{
    const qint64 end = std::min(e, t.run);
    if (s >= end)
        return;
    float* buf = t.buffer[slot].data();
    fillDry(t, s, end, buf);
    AutoDuckEffect* duck = t.chain->autoDuck;
    for (qint64 o = s; o < end; o += kBlock) {
        const int m = int(std::min<qint64>(kBlock, end - o));
        float* block = buf + 2 * (o - s);
        const bool ducking = duck->isEnabled();
        if (ducking)
            keyTrackDuck(plan, duck, self, o, m, t.key.data());
        t.chain->process(block, m, 2, ExportManager::kMixRate);
        if (ducking)
            duck->applyDuck(block, m, 2, ExportManager::kMixRate);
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
        fillDry(t, s, end, dst);
    std::fill(dst + 2 * (end - s), dst + 2 * (e - s), 0.0f);
}

// Sums the stretch [s, e) of every contributing track into o (which holds
// that stretch only) in index order, then runs the master auto-duck, the
// master chain and the clip on it.
void finishStretch(MixPlan& plan, float* o, qint64 s, qint64 e, int slot, std::vector<float>& scratch,
                   std::vector<float>& key)
{
    const qint64 n2 = 2 * (e - s);
    std::fill(o, o + n2, 0.0f);
    for (const MixTrack& t : plan.tracks) {
        if (!t.contributes || t.run <= s)
            continue;
        const qint64 end = std::min(e, t.run);
        if (t.chainActive) {
            const float* b = t.buffer[slot].data();
            for (qint64 k = 0; k < 2 * (end - s); ++k)
                o[k] += b[k];
        } else {
            for (qint64 f = s; f < end; ++f) {
                float l, r;
                t.sides(f, l, r);
                o[2 * (f - s)] += l * t.gainLeft;
                o[2 * (f - s) + 1] += r * t.gainRight;
            }
        }
    }

    if (plan.masterDuckRuns) {
        const MixTrack& c = plan.tracks[size_t(plan.duckControl)];
        const MixTrack& t = plan.tracks[size_t(plan.duckTarget)];
        contribution(t, s, e, slot, scratch.data());
        for (qint64 b = s; b < e; b += kBlock) {
            const int m = int(std::min<qint64>(kBlock, e - b));
            if (c.hasAudio() && c.frames > b) {
                fillKey(c, b, m, key.data());
                plan.masterDuck->analyzeKey(key.data(), m, 2, ExportManager::kMixRate);
                float* tb = scratch.data() + 2 * (b - s);
                float* ob = o + 2 * (b - s);
                for (int k = 0; k < 2 * m; ++k)
                    ob[k] -= tb[k];
                plan.masterDuck->applyDuck(tb, m, 2, ExportManager::kMixRate);
                for (int k = 0; k < 2 * m; ++k)
                    ob[k] += tb[k];
            } else {
                plan.masterDuck->reset();
            }
        }
    }

    if (plan.haveEngine) {
        for (qint64 b = s; b < e; b += kBlock) {
            const int m = int(std::min<qint64>(kBlock, e - b));
            for (MasterEffect* fx : std::as_const(plan.masterChain)) {
                if (fx->isEnabled())
                    fx->process(o + 2 * (b - s), m, 2, ExportManager::kMixRate);
            }
        }
    }

    for (qint64 k = 0; k < n2; ++k)
        o[k] = std::max(std::min(o[k], 1.0f), -1.0f);
}

} // namespace

bool ExportManager::mixDown(QList<float>& out, int& sampleRate, int& channels)
{
    TrackModel* model = m_trackModel.data();
    if (!model) {
        m_lastError = tr("Sin modelo de pistas");
        return false;
    }
    const int n = model->count();
    if (n == 0) {
        m_lastError = tr("No hay pistas");
        return false;
    }
    sampleRate = kMixRate;
    channels = kMixChannels;

    // What the GUI thread owns is read here: the chains (made on first
    // request), the mixer settings and the engine's master effects.
    auto plan = std::make_shared<MixPlan>();
    plan->tracks.resize(size_t(n));
    const bool anySolo = model->anyTrackInSolo();
    for (int i = 0; i < n; ++i) {
        MixTrack& t = plan->tracks[size_t(i)];
        t.mixer = model->mixerSnapshot(i);
        t.audible = t.mixer.valid && !t.mixer.muted && (!anySolo || t.mixer.solo);
        t.chain = model->trackFxChain(i);
        t.chainActive = t.chain && t.chain->hasActiveEffects();
        // Single precision, as the pan law is written: pan -1 puts the whole
        // gain on the left, 0 gives 0.7071 of it to each side.
        const float theta = (t.mixer.pan + 1.0f) * 0.25f * float(M_PI);
        t.gainLeft = std::cos(theta) * t.mixer.gain;
        t.gainRight = std::sin(theta) * t.mixer.gain;
    }
    if (AudioEngine* engine = m_engine.data()) {
        plan->haveEngine = true;
        plan->masterChain = engine->masterChain;
        AutoDuckEffect* duck = engine->autoDuck();
        plan->duckControl = duck->controlTrack();
        plan->duckTarget = duck->targetTrack();
        if (duck->isEnabled() && plan->duckControl >= 0 && plan->duckTarget >= 0
            && plan->duckControl != plan->duckTarget)
            plan->masterDuck = duck;
    }
    QThreadPool* workers = pool();

    QString error;
    QList<float> mixed;
    const bool ok = runOffGuiThread([&, plan] {
        MixPlan& p = *plan;
        // Each rendered mix is held as a list of our own: it stays alive and
        // unchanged whatever reaches the model while the worker mixes it.
        for (int i = 0; i < n; ++i) {
            MixTrack& t = p.tracks[size_t(i)];
            int frames = 0, ch = 0, rate = 0;
            t.cache = model->trackSamplesData(i, &frames, &ch, &rate);
            t.channels = ch;
            t.frames = ch > 0 ? t.cache.size() / ch : 0;
            t.data = t.cache.isEmpty() ? nullptr : t.cache.constData();
            p.total = std::max(p.total, t.frames);
        }
        if (p.total == 0) {
            error = tr("Ninguna pista contiene audio");
            return false;
        }
        for (MixTrack& t : p.tracks) {
            t.contributes = t.audible && t.hasAudio();
            t.run = t.contributes ? std::min(p.total, t.frames) : 0;
        }
        if (p.masterDuck) {
            p.masterDuck->reset();
            const int c = p.duckControl, tt = p.duckTarget;
            p.masterDuckRuns = c < n && tt < n && p.tracks[size_t(c)].audible && p.tracks[size_t(tt)].contributes;
        }
        for (MasterEffect* fx : std::as_const(p.masterChain))
            fx->reset();

        QList<int> reports; // the progress value of each contributing track
        std::vector<int> chained;
        for (int i = 0; i < n; ++i) {
            MixTrack& t = p.tracks[size_t(i)];
            if (!t.contributes)
                continue;
            reports << int((i + 1) * 60 / n) + 5;
            if (t.chainActive) {
                t.chain->reset();
                for (std::vector<float>& b : t.buffer)
                    b.assign(size_t(2 * kChunkFrames), 0.0f);
                t.key.assign(size_t(2 * kBlock), 0.0f);
                chained.push_back(i);
            }
        }

        // Filled stretch by stretch by appending: a buffer of an hour zeroed
        // first would cost a pass over memory of its own before the mix.
        mixed.reserve(p.total * 2);
        std::vector<float> stretch(size_t(2 * kChunkFrames));
        std::vector<float> scratch(size_t(2 * kChunkFrames));
        std::vector<float> key(size_t(2 * kBlock));
        const qint64 chunks = (p.total + kChunkFrames - 1) / kChunkFrames;

        QSemaphore done;
        auto launch = [&](qint64 chunk) {
            const qint64 s = chunk * kChunkFrames;
            const qint64 e = std::min(p.total, s + kChunkFrames);
            int started = 0;
            for (int i : chained) {
                MixTrack& t = p.tracks[size_t(i)];
                if (t.run <= s)
                    continue;
                ++started;
                workers->start([&p, &t, &done, i, s, e, chunk] {
                    processTrackStretch(p, t, i, s, e, int(chunk & 1));
                    done.release();
                });
            }
            return started;
        };

        int pending = launch(0);
        int nextReport = 0;
        for (qint64 k = 0; k < chunks; ++k) {
            done.acquire(pending);
            pending = k + 1 < chunks ? launch(k + 1) : 0;
            const qint64 s = k * kChunkFrames;
            const qint64 e = std::min(p.total, s + kChunkFrames);
            finishStretch(p, stretch.data(), s, e, int(k & 1), scratch, key);
            mixed.append(QList<float>::const_iterator(stretch.data()),
                         QList<float>::const_iterator(stretch.data() + 2 * (e - s)));
            // The tracks advance together, so each one's report comes as the
            // mix passes its share of the length.
            while (nextReport < reports.size() && (nextReport + 1) * chunks <= (k + 1) * reports.size())
                postProgress(reports[nextReport++]);
        }
        return true;
    });
    if (!ok) {
        m_lastError = error;
        return false;
    }
    out = std::move(mixed);
    return true;
}
