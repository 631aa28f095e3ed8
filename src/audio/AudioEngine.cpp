#include "AudioEngine.h"

#include "AudioTrackSource.h"
#include "MmapAudioBuffer.h"
#include "ModelMutex.h"
#include "NonFinite.h"
#include "PlanMixer.h"
#include "PlaybackPlan.h"
#include "PlaybackReader.h"
#include "RecoveryStream.h"
#include "TakeRing.h"
#include "TrackModelSource.h"
#include "TrackSourceLink.h"

#include "TrackFxChain.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

constexpr double kRate = AudioEngine::kSampleRate;
// A take's frames wait in its ring while the document is locked by a long
// operation on the GUI thread. The ring keeps this much allocated ahead of
// the input and grows while the lock is held; the keeper adds segments far
// faster than input arrives, so the reserve covers only a keeper that is
// itself held up: kept off its core, or waiting in the kernel for memory
// while the disk is busy, for up to 8 s. Past that the blocks that find no
// room are refused whole, counted and reported; the input never waits.
constexpr qint64 kTakeReserveFrames = 8 * AudioEngine::kSampleRate;
constexpr qint64 kMaxTakeReserveFrames = 120 * AudioEngine::kSampleRate;
constexpr qint64 kDrainFrames = 4096;
// A take's frames join the document at most this many at a time, so the
// document lock is held for a few microseconds per piece.
constexpr qint64 kPublishFrames = 12000;
constexpr qint64 kPublishPeriodNs = 40'000'000;
// The recovery copy's stream covers a disk that stalls this long.
constexpr qint64 kCopyStreamFrames = 8 * AudioEngine::kSampleRate;
constexpr auto kKeeperPeriod = std::chrono::milliseconds(5);
// Input chunks are at most this long; a longer one is cleaned in pieces.
constexpr int kCleanFrames = 1024;
// play() waits this long at most for the reader to render the window at the
// playhead (it is there already unless the playhead or the document just
// changed); past it, the output holds the playhead until its first render
// is there, this long at most, and then plays on.
constexpr int kPlayPrimeMs = 250;
constexpr qint64 kHoldCapNs = 1'000'000'000;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The mixer's scratch space, one set per output thread, grown on demand and
// never shrunk, so the steady state allocates nothing.
struct MixScratch
{
    std::vector<float> track, segment, vsegment, key, keyV, mkey, mkeyV, target;
};
thread_local MixScratch t_mix;

float* ensure(std::vector<float>& v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

bool rateIsUnity(float rate)
{
    return std::fabs(rate - 1.0f) * 100000.0f <= std::min(std::fabs(rate), 1.0f);
}

float meterStep(float stored, float peak)
{
    return stored < peak ? peak : 0.85f * stored + 0.15f * peak;
}

void atomicMax(std::atomic<float>& a, float v)
{
    float cur = a.load(std::memory_order_relaxed);
    while (cur < v && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

void atomicMax(std::atomic<qint64>& a, qint64 v)
{
    qint64 cur = a.load();
    while (cur < v && !a.compare_exchange_weak(cur, v)) {
    }
}

// The keeper must get a core soon after its period even on a machine whose
// every core is busy, or the rings fill: a low realtime priority where the
// system grants one (below the audio server's and the streams'), a raised
// nice level otherwise, and as it is where neither is allowed.
void raiseKeeperPriority()
{
    pthread_setname_np(pthread_self(), "rv-take-keeper");
    sched_param p{};
    p.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 9);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0)
        return;
    setpriority(PRIO_PROCESS, 0, -10);
}

// The calling thread's page faults so far.
struct ThreadFaults
{
    qint64 major = 0;
    qint64 minor = 0;
};

ThreadFaults threadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {qint64(u.ru_majflt), qint64(u.ru_minflt)};
}

} // namespace

// The document as the mix reads it: the plan it published, read without any
// lock, whose tracks' audio comes from the reader's renders ahead of the
// playhead, never from the sources themselves.
struct AudioEngine::MixDoc
{
    const PlaybackPlan& plan;
    const PlaybackReader& reader;
    const PlaybackReader::Block& block;
    // What the block's reads of the tracks' own audio found.
    qint64 missing = 0;
    qint64 stale = 0;

    int trackCount() const { return plan.trackCount(); }
    bool anySolo() const { return plan.anySolo(); }
    // The track's mixer values and meters; null for a track not there.
    const TrackLive* live(int i) const
    {
        const PlaybackPlan::Track* t = plan.track(i);
        return t ? t->live.get() : nullptr;
    }
    // Heard in the mix, or as a key: there, not muted, and soloed when any is.
    bool audible(int i, bool anySolo) const
    {
        const TrackLive* l = live(i);
        return l && !l->muted.load(std::memory_order_relaxed)
               && (!anySolo || l->solo.load(std::memory_order_relaxed));
    }
    qint64 frameCount(int i) const
    {
        const PlaybackPlan::Track* t = plan.track(i);
        return t ? t->frameCount() : 0;
    }
    // `own`: the track's own contribution (its misses count), not a key.
    void read(int i, qint64 pos, int frames, float* out, bool own)
    {
        const PlaybackReader::Read r = reader.read(block, plan, i, pos, frames, out);
        if (own) {
            missing += r.missing;
            stale += r.stale;
        }
    }
    bool covers(int i, qint64 pos, qint64 frames) const { return reader.covers(block, plan, i, pos, int(frames)); }
    TrackFxChain* chain(int i) const
    {
        const PlaybackPlan::Track* t = plan.track(i);
        return t ? t->chain : nullptr;
    }
    void setLevel(int i, float left, float right) const
    {
        if (const PlaybackPlan::Track* t = plan.track(i)) {
            t->live->levelLeft.store(left, std::memory_order_relaxed);
            t->live->levelRight.store(right, std::memory_order_relaxed);
        }
    }
};

AudioEngine::AudioEngine(QObject* parent) : AudioEngine(nullptr, parent) {}

AudioEngine::AudioEngine(MasterChain* master, QObject* parent)
    : QObject(parent),
      m_master(master ? master : new MasterChain(this)),
      masterChain(m_master->effects()),
      m_takeReserveFrames(kTakeReserveFrames)
{
    connect(m_master->limiter(), &MasterEffect::changed, this, &AudioEngine::limiterChanged);
    connect(m_master->compressor(), &MasterEffect::changed, this, &AudioEngine::compChanged);
    connect(m_master, &MasterChain::changed, this, &AudioEngine::masterFxChanged);

    m_updateTimer.setTimerType(Qt::PreciseTimer);
    m_updateTimer.setInterval(16);
    connect(&m_updateTimer, &QTimer::timeout, this, &AudioEngine::onUpdateTimer);

    PlaybackReader::Transport transport;
    transport.playhead = &m_playheadFrame;
    transport.loopStart = &m_loopStart;
    transport.loopEnd = &m_loopEnd;
    transport.state = &m_state;
    transport.recordingState = Recording;
    m_reader = std::make_unique<PlaybackReader>(transport);
    // The program's objects go with the application after its event loop,
    // the document before the engine: the reader lets the document go first,
    // as the device layer stops the output.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_reader->setPlans(nullptr); });
}

AudioEngine::~AudioEngine()
{
    if (state() != Stopped)
        stop();
    m_reader.reset();
    stopRingKeeper();
    qDeleteAll(m_takeStore);
}

void AudioEngine::setTrackModel(TrackModel* model)
{
    setTrackSource(TrackModelSource::forModel(model));
}

void AudioEngine::setTrackSource(AudioTrackSource* source)
{
    AudioTrackSource* before = m_source.load();
    const bool fresh = relinkTrackSource(m_source, source, this);
    if (m_source.load() != before) {
        m_reader->setPlans(source ? &source->planPublisher() : nullptr);
        markDiscontinuity();
    }
    if (!fresh)
        return;
    connect(source, &AudioTrackSource::clipsChanged, this, [this] {
        recomputeTotalTime(false);
        m_reader->replan();
    });
    connect(source, &AudioTrackSource::countChanged, this, [this] {
        recomputeTotalTime(false);
        m_reader->replan();
    });
    // A document replaced is a new place to play from; a track moved or
    // removed keeps its renders, so the hold this asks for ends at once.
    connect(source, &AudioTrackSource::tracksRearranged, this, [this] { markDiscontinuity(); });
    // The document's plans go with it.
    connect(source, &QObject::destroyed, this, [this] { m_reader->setPlans(nullptr); });
}

void AudioEngine::markDiscontinuity()
{
    m_discontinuity.fetch_add(1, std::memory_order_release);
    m_reader->replan();
}

AudioEngine::ReadAheadStats AudioEngine::readAheadStats() const
{
    ReadAheadStats s;
    s.missedFrames = m_missedFrames.load(std::memory_order_relaxed);
    s.missedStalls = m_missedStalls.load(std::memory_order_relaxed);
    s.staleFrames = m_staleFrames.load(std::memory_order_relaxed);
    s.heldFrames = m_heldFrames.load(std::memory_order_relaxed);
    s.holdTimeouts = m_holdTimeouts.load(std::memory_order_relaxed);
    return s;
}

qint64 AudioEngine::readAheadMemoryBytes() const
{
    return m_reader->memoryBytes();
}

bool AudioEngine::waitForReadAhead(int timeoutMs)
{
    if (!m_source.load())
        return true;
    return m_reader->waitUntilReady(timeoutMs);
}

void AudioEngine::setReadAheadDelayForTests(qint64 microsecondsPerChunk)
{
    m_reader->setRenderDelayForTests(microsecondsPerChunk);
}

// Once per stall, from the tick, when a tick saw no new misses (or playback
// stopped): the output thread only counts.
void AudioEngine::reportReadAheadStalls(bool stopping)
{
    const qint64 missed = m_missedFrames.load(std::memory_order_relaxed);
    if (missed > m_missedReported) {
        if (!m_stallOpen) {
            m_stallOpen = true;
            m_stallFrom = m_missedReported;
        }
        m_missedReported = missed;
        if (!stopping)
            return;
    }
    if (!m_stallOpen)
        return;
    m_stallOpen = false;
    qWarning().noquote() << QStringLiteral("[AudioEngine] La lectura anticipada no llegó a tiempo: %1 ms de pista "
                                           "sonaron como silencio")
                                .arg(double(missed - m_stallFrom) * 1000.0 / kRate, 0, 'f', 1);
}

// ---------------------------------------------------------------- properties

void AudioEngine::setReturnPlayheadOnStop(bool v)
{
    if (m_returnPlayhead.load(std::memory_order_relaxed) == v)
        return;
    m_returnPlayhead.store(v, std::memory_order_relaxed);
    emit returnPlayheadOnStopChanged();
}

int AudioEngine::activeMasterFxCount() const
{
    return m_master->activeCount();
}

bool AudioEngine::limiterEnabled() const { return limiter()->isEnabled(); }
float AudioEngine::limiterThresholdDb() const { return limiter()->thresholdDb(); }
float AudioEngine::limiterGainReduction() const { return limiter()->gainReduction(); }
bool AudioEngine::compEnabled() const { return compressor()->isEnabled(); }
float AudioEngine::compThresholdDb() const { return compressor()->thresholdDb(); }
float AudioEngine::compRatio() const { return compressor()->ratio(); }
float AudioEngine::compAttackMs() const { return compressor()->attackMs(); }
float AudioEngine::compReleaseMs() const { return compressor()->releaseMs(); }
float AudioEngine::compMakeupDb() const { return compressor()->makeupDb(); }
float AudioEngine::compGainReduction() const { return compressor()->gainReduction(); }

void AudioEngine::setLimiterEnabled(bool v) { limiter()->setEnabled(v); }

void AudioEngine::setLimiterThresholdDb(float v)
{
    // The limiter emits only on a real change; NaN never equals, so it counts
    // as one.
    limiter()->setThresholdDb(v);
}

void AudioEngine::setCompEnabled(bool v) { compressor()->setEnabled(v); }
// The compressor's setters clamp (ratio >= 1, attack >= 0.1 ms, release >= 1 ms)
// and emit on every call, changed or not.
void AudioEngine::setCompThresholdDb(float v) { compressor()->setThresholdDb(v); }
void AudioEngine::setCompRatio(float v) { compressor()->setRatio(v); }
void AudioEngine::setCompAttackMs(float v) { compressor()->setAttackMs(v); }
void AudioEngine::setCompReleaseMs(float v) { compressor()->setReleaseMs(v); }
void AudioEngine::setCompMakeupDb(float v) { compressor()->setMakeupDb(v); }

// ----------------------------------------------------------------- transport

qint64 AudioEngine::computeTotalFrames() const
{
    AudioTrackSource* src = m_source.load();
    return src ? src->totalFrames() : 0;
}

int AudioEngine::publishedTrackCount() const
{
    AudioTrackSource* src = m_source.load();
    if (!src)
        return 0;
    PlanPublisher::Reader r(src->planPublisher());
    return r.plan() ? r.plan()->trackCount() : 0;
}

void AudioEngine::recomputeTotalTime(bool always)
{
    const double t = double(computeTotalFrames()) / kRate;
    if (always || std::fabs(t - m_totalTime) > 1e-6) {
        m_totalTime = t;
        emit totalTimeChanged();
    }
}

void AudioEngine::OutputClock::write(const ClockStamp& s)
{
    // One writer (the output thread): odd while the three values change.
    const quint32 n = seq.load(std::memory_order_relaxed);
    seq.store(n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    baseFrame.store(s.baseFrame, std::memory_order_relaxed);
    endFrame.store(s.endFrame, std::memory_order_relaxed);
    timeNs.store(s.timeNs, std::memory_order_relaxed);
    seq.store(n + 2, std::memory_order_release);
}

AudioEngine::ClockStamp AudioEngine::OutputClock::read() const
{
    // The writer takes nanoseconds, so a retry is rare and short.
    for (;;) {
        const quint32 before = seq.load(std::memory_order_acquire);
        ClockStamp s{baseFrame.load(std::memory_order_relaxed), endFrame.load(std::memory_order_relaxed),
                     timeNs.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(before & 1u) && seq.load(std::memory_order_relaxed) == before)
            return s;
    }
}

void AudioEngine::play()
{
    AudioTrackSource* src = m_source.load();
    if (state() != Stopped || !src || publishedTrackCount() == 0)
        return;
    const qint64 total = computeTotalFrames();
    m_totalTime = double(total) / kRate;
    emit totalTimeChanged();
    if (total < 1) {
        qDebug().noquote() << "[AudioEngine] Nada que reproducir (pistas vacías)";
        return;
    }
    if (m_playheadFrame.load() >= total)
        m_playheadFrame.store(0);
    const qint64 pos = m_playheadFrame.load();
    m_playStartFrame = pos;
    // Sound at once: the reader keeps the window at a stopped playhead
    // rendered, and what a seek or an edit just before left to do it does
    // now (past the wait the output holds the playhead until it is there).
    markDiscontinuity();
    if (!m_reader->waitUntilReady(kPlayPrimeMs))
        qDebug().noquote() << "[AudioEngine] Play antes de que la lectura anticipada esté lista";
    m_guiClock = {pos, pos, steadyNs()};
    m_master->reset();
    {
        PlanPublisher::Reader r(src->planPublisher());
        if (const PlaybackPlan* plan = r.plan()) {
            for (const auto& t : plan->tracks) {
                if (t->chain) {
                    for (MasterEffect* fx : t->chain->effects())
                        fx->reset();
                }
            }
        }
    }
    m_endReached.store(false, std::memory_order_relaxed);
    m_state.store(Playing, std::memory_order_relaxed);
    m_monitoring = false;
    m_updateTimer.start();
    qDebug().noquote() << "[AudioEngine] Play desde" << pos << "/" << total;
    emit stateChanged();
    emit playbackStarted();
}

void AudioEngine::stop()
{
    const State was = state();
    if (was == Stopped)
        return;
    m_state.store(Stopped, std::memory_order_relaxed);
    m_monitoring = false;
    m_updateTimer.stop();
    if (was == Playing) {
        qDebug().noquote() << "[AudioEngine] Stop playback en frame" << m_playheadFrame.load();
        if (returnPlayheadOnStop()) {
            m_playheadFrame.store(m_playStartFrame);
            m_currentTime = double(m_playStartFrame) / kRate;
            emit timeChanged();
        }
        emit playbackStopped();
    } else if (was == Recording) {
        finishTake();
    }
    m_masterLeft = 0;
    m_masterRight = 0;
    m_pendingPeakLeft.store(0, std::memory_order_relaxed);
    m_pendingPeakRight.store(0, std::memory_order_relaxed);
    m_peaksPending.store(false, std::memory_order_relaxed);
    // The reader keeps the window at the stopped playhead ready.
    m_reader->replan();
    reportReadAheadStalls(true);
    if (AudioTrackSource* src = m_source.load()) {
        src->silenceTrackLevels();
        src->emitTrackLevelsChanged();
        src->freeFlatCaches();
    }
    emit levelsChanged();
    emit stateChanged();
    checkMonitoring();
}

void AudioEngine::seekTime(double seconds)
{
    if (m_source.load())
        recomputeTotalTime(false);
    const double s = std::max(seconds, 0.0);
    const auto frame = qint64(s * kRate);
    m_playheadFrame.store(frame);
    markDiscontinuity();
    m_guiClock = {frame, frame, steadyNs()};
    m_currentTime = s;
    emit timeChanged();
}

void AudioEngine::setLoopRegion(double startSec, double endSec)
{
    if (startSec >= endSec || startSec < 0 || endSec < 0) {
        clearLoopRegion();
        return;
    }
    // End first, so the output thread never sees a start beyond the end of
    // a previous loop and a fresh start.
    m_loopEnd.store(qint64(endSec * kRate), std::memory_order_relaxed);
    m_loopStart.store(qint64(startSec * kRate), std::memory_order_relaxed);
    m_reader->replan();
}

void AudioEngine::clearLoopRegion()
{
    m_loopStart.store(-1, std::memory_order_relaxed);
    m_loopEnd.store(-1, std::memory_order_relaxed);
    m_reader->replan();
}

void AudioEngine::setPlaybackRate(float rate)
{
    const float r = std::clamp(rate, 0.5f, 3.0f);
    const float old = m_rate.load(std::memory_order_relaxed);
    if (std::fabs(r - old) * 100000.0f <= std::min(std::fabs(r), std::fabs(old)))
        return;
    m_rate.store(r, std::memory_order_relaxed);
    m_reader->replan();
    emit playbackRateChanged();
}

double AudioEngine::freshPlayheadTime() const
{
    return double(m_playheadFrame.load()) / kRate;
}

void AudioEngine::checkMonitoring()
{
    if (state() != Stopped)
        return;
    AudioTrackSource* src = m_source.load();
    if (src && !src->armedTrackIndices().isEmpty()) {
        if (!m_monitoring) {
            m_monitoring = true;
            m_updateTimer.start();
        }
        return;
    }
    if (m_monitoring) {
        m_monitoring = false;
        m_updateTimer.stop();
        if (src) {
            src->silenceTrackLevels();
            src->emitTrackLevelsChanged();
        }
    }
}

void AudioEngine::onUpdateTimer()
{
    if (m_endReached.exchange(false, std::memory_order_relaxed) && state() == Playing) {
        stop();
        return;
    }
    reportNonFiniteInput();
    if (state() == Recording)
        reportDroppedInput();
    reportReadAheadStalls(false);
    {
        const ClockStamp out = m_outputClock.read();
        const ClockStamp& c = out.timeNs > m_guiClock.timeNs ? out : m_guiClock;
        double displayed = double(m_playheadFrame.load());
        if (state() == Playing && c.baseFrame < c.endFrame && c.timeNs > 0) {
            const double elapsed = std::max(0.0, double(steadyNs() - c.timeNs) * 1e-9);
            displayed = std::min(double(c.baseFrame) + double(playbackRate()) * elapsed * kRate,
                                 double(c.endFrame));
        }
        m_currentTime = displayed / kRate;
    }
    emit timeChanged();
    if (state() == Recording)
        emit samplesRecordedChanged();
    if (m_peaksPending.load(std::memory_order_relaxed)) {
        const float pl = m_pendingPeakLeft.exchange(0, std::memory_order_relaxed);
        const float pr = m_pendingPeakRight.exchange(0, std::memory_order_relaxed);
        m_peaksPending.store(false, std::memory_order_relaxed);
        m_masterLeft = meterStep(m_masterLeft, pl);
        m_masterRight = meterStep(m_masterRight, pr);
    } else {
        m_masterLeft *= 0.85f;
        m_masterRight *= 0.85f;
    }
    emit levelsChanged();
    if (AudioTrackSource* src = m_source.load())
        src->emitTrackLevelsChanged();
}

// ---------------------------------------------------------------- the mix

void AudioEngine::readTrack(MixDoc& doc, int track, qint64 pos, int frames, double rate, bool unity, qint64 need,
                            float* dst, float* segment, bool own)
{
    if (unity) {
        doc.read(track, pos, frames, dst, own);
        return;
    }
    std::fill(segment, segment + 2 * (need + 2), 0.0f);
    doc.read(track, pos, int(need + 2), segment, own);
    for (int k = 0; k < frames; ++k) {
        const double s = double(k) * rate;
        const auto h = qint64(s);
        if (h >= need + 1)
            break;
        const auto f = float(s - double(h));
        dst[2 * k] = segment[2 * h] * (1.0f - f) + segment[2 * h + 2] * f;
        dst[2 * k + 1] = segment[2 * h + 1] * (1.0f - f) + segment[2 * h + 3] * f;
    }
}

void AudioEngine::playbackMix(float* out, int frames)
{
    if (!out || frames <= 0)
        return;
    // Whatever this thread does from here on counts as the audio path's.
    ModelMutex::AudioThreadScope audioThread;
    std::fill(out, out + 2 * frames, 0.0f);
    const State st = state();
    AudioTrackSource* src = m_source.load();
    if ((st != Playing && st != Recording) || !src)
        return;
    // The plan stays valid while the reader holds it, whatever the GUI
    // thread does to the document meanwhile.
    PlanPublisher::Reader reader(src->planPublisher());
    if (const PlaybackPlan* plan = reader.plan()) {
        PlaybackReader::Block block(*m_reader);
        MixDoc doc{*plan, *m_reader, block};
        mixDocument(doc, out, frames, st);
    }
}

void AudioEngine::mixDocument(MixDoc& doc, float* out, int frames, State st)
{
    const int trackCount = doc.trackCount();
    if (trackCount == 0)
        return;

    const qint64 pos = m_playheadFrame.load();
    const float rateF = playbackRate();
    const double rate = rateF;
    const bool unity = rateIsUnity(rateF);
    const qint64 need = unity ? frames : qint64(std::ceil(double(frames) * rate));
    const qint64 posFrom = std::max<qint64>(pos, 0);
    const bool anySolo = doc.anySolo();
    qint64 endFrame = 0;

    // Where the playhead was just put (a seek, a play, a new document), the
    // first sound is that very frame: while its render is missing the output
    // stays silent and the playhead stays.
    if (st == Playing && holdForReader(doc, pos, unity ? frames : need + 2, anySolo, frames))
        return;

    const size_t n2 = size_t(frames) * 2;
    const size_t v2 = size_t(need) * 2 + 4;
    MixScratch& s = t_mix;
    float* trackBuf = ensure(s.track, n2);
    float* seg = ensure(s.segment, n2);
    float* vseg = ensure(s.vsegment, v2);
    float* key = ensure(s.key, n2);
    float* keyV = ensure(s.keyV, v2);
    float* mkey = ensure(s.mkey, n2);
    float* mkeyV = ensure(s.mkeyV, v2);
    float* target = ensure(s.target, n2);

    // The master auto-duck lowers its target as the target is in the mix,
    // after its chain, gain and pan; the loop keeps that contribution.
    AutoDuckEffect* const masterDuckFx = m_master->autoDuck();
    const bool masterDuck = masterDuckFx->isEnabled();
    const int duckControl = masterDuckFx->controlTrack();
    const int duckTarget = masterDuckFx->targetTrack();
    const bool duckActive = masterDuck && duckControl >= 0 && duckTarget >= 0 && duckControl != duckTarget;
    if (duckActive)
        std::fill(target, target + n2, 0.0f);

    for (int i = 0; i < trackCount; ++i) {
        const TrackLive* live = doc.live(i);
        if (!live)
            continue;
        if (live->muted.load(std::memory_order_relaxed)) {
            doc.setLevel(i, 0, 0);
            continue;
        }
        if (live->armed.load(std::memory_order_relaxed) && st == Recording)
            continue;
        if (anySolo && !live->solo.load(std::memory_order_relaxed)) {
            doc.setLevel(i, 0, 0);
            continue;
        }
        const float gain = live->gain.load(std::memory_order_relaxed);
        const float pan = live->pan.load(std::memory_order_relaxed);
        const qint64 len = doc.frameCount(i);
        if (len < 1) {
            doc.setLevel(i, 0, 0);
            continue;
        }
        endFrame = std::max(endFrame, len);
        if (pos >= len) {
            doc.setLevel(i, 0, 0);
            continue;
        }
        float gl = 0, gr = 0;
        PlanMixer::panGains(PlanMixer::PanLaw::LinearBalance, gain, pan, &gl, &gr);
        std::fill(seg, seg + n2, 0.0f);
        readTrack(doc, i, pos, frames, rate, unity, need, seg, vseg, true);
        PlanMixer::gainPan(seg, frames, gl, gr, trackBuf);

        // A plan holds its tracks' chains: one whose track went meanwhile is
        // deleted only once no plan holds it.
        TrackFxChain* chain = doc.chain(i);
        if (chain && chain->hasActiveEffects()) {
            PlanMixer::runTrackChain(*chain, trackBuf, frames, kSampleRate, [&](AutoDuckEffect* duck) {
                const int c = duck->controlTrack();
                if (c >= 0 && c != i) {
                    if (doc.audible(c, anySolo) && doc.frameCount(c) > posFrom) {
                        std::fill(key, key + n2, 0.0f);
                        readTrack(doc, c, pos, frames, rate, unity, need, key, keyV, false);
                        duck->analyzeKey(key, frames, 2, kSampleRate);
                        return;
                    }
                }
                duck->reset();
            });
        }

        float pl = 0, pr = 0;
        for (int k = 0; k < frames; ++k) {
            out[2 * k] += trackBuf[2 * k];
            out[2 * k + 1] += trackBuf[2 * k + 1];
            pl = std::max(pl, std::fabs(trackBuf[2 * k]));
            pr = std::max(pr, std::fabs(trackBuf[2 * k + 1]));
        }
        if (duckActive && i == duckTarget)
            std::copy(trackBuf, trackBuf + n2, target);
        const float l = std::min(meterStep(live->levelLeft.load(std::memory_order_relaxed), pl), 1.0f);
        const float r = std::min(meterStep(live->levelRight.load(std::memory_order_relaxed), pr), 1.0f);
        doc.setLevel(i, l, r);
    }

    if (duckActive) {
        if (!doc.audible(duckControl, anySolo) || !doc.audible(duckTarget, anySolo)) {
            masterDuckFx->reset();
        } else {
            const qint64 lenC = doc.frameCount(duckControl);
            if (lenC >= 1 && pos < lenC) {
                std::fill(mkey, mkey + n2, 0.0f);
                readTrack(doc, duckControl, pos, frames, rate, unity, need, mkey, mkeyV, false);
                masterDuckFx->analyzeKey(mkey, frames, 2, kSampleRate);
                const qint64 lenT = doc.frameCount(duckTarget);
                if (lenT >= 1 && pos < lenT)
                    PlanMixer::duckTargetInMix(*masterDuckFx, target, out, frames, kSampleRate);
            }
        }
    }

    // Playhead: compare-and-swap, since an input thread may raise it too and
    // a seek on the GUI thread must survive (advanced by this chunk). A stop
    // that came while this chunk was being mixed has put the playhead where
    // it belongs (back at the play start, or at the end of the take); the
    // chunk must not move it on from there.
    qint64 next = 0;
    bool moved = false;
    {
        qint64 cur = m_playheadFrame.load();
        for (;;) {
            const State now = state();
            if (now != Playing && now != Recording)
                break;
            const qint64 ls = m_loopStart.load(std::memory_order_relaxed);
            const qint64 le = m_loopEnd.load(std::memory_order_relaxed);
            const bool loop = now == Playing && ls < le;
            next = cur + need;
            if (loop && next >= le)
                next = ls;
            if (m_playheadFrame.compare_exchange_weak(cur, next)) {
                moved = true;
                break;
            }
        }
    }
    if (moved)
        m_outputClock.write({pos, next, steadyNs()});
    // Missing frames play as silence, counted, and the playhead moves on.
    if (doc.missing > 0) {
        m_missedFrames.fetch_add(doc.missing, std::memory_order_relaxed);
        if (!m_lastBlockMissed.exchange(true, std::memory_order_relaxed))
            m_missedStalls.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_lastBlockMissed.store(false, std::memory_order_relaxed);
    }
    if (doc.stale > 0)
        m_staleFrames.fetch_add(doc.stale, std::memory_order_relaxed);
    // The reader renders on as the playhead leaves a chunk behind, and at
    // once when something was not there.
    constexpr qint64 K = PlaybackReader::kChunkFrames;
    if (doc.missing > 0 || doc.stale > 0 || (moved && next / K != pos / K))
        m_reader->wake();

    PlanMixer::runMasterChain(masterChain, out, frames, kSampleRate);

    float pl = 0, pr = 0;
    for (int k = 0; k < frames; ++k) {
        float& l = out[2 * k];
        float& r = out[2 * k + 1];
        l = std::clamp(l, -1.0f, 1.0f);
        r = std::clamp(r, -1.0f, 1.0f);
        pl = std::max(pl, std::fabs(l));
        pr = std::max(pr, std::fabs(r));
    }
    raisePeaks(pl, pr);

    // The tick stops playback: a queued call would allocate on this thread.
    if (moved && state() == Playing && endFrame >= 1 && next >= endFrame)
        m_endReached.store(true, std::memory_order_relaxed);
}

bool AudioEngine::holdForReader(MixDoc& doc, qint64 pos, qint64 span, bool anySolo, int frames)
{
    const quint32 at = m_discontinuity.load(std::memory_order_acquire);
    if (at == m_discontinuityResolved.load(std::memory_order_relaxed))
        return false;
    bool ready = true;
    const int n = doc.trackCount();
    for (int i = 0; i < n && ready; ++i) {
        if (doc.audible(i, anySolo))
            ready = doc.covers(i, pos, span);
    }
    if (ready) {
        m_discontinuityResolved.store(at, std::memory_order_relaxed);
        return false;
    }
    // The cap is on the clock, not on the frames asked for: a caller that
    // mixes faster than a device gives the reader no less time.
    const qint64 now = steadyNs();
    if (m_holdingFor.exchange(at, std::memory_order_relaxed) != at)
        m_holdSinceNs.store(now, std::memory_order_relaxed);
    if (now - m_holdSinceNs.load(std::memory_order_relaxed) >= kHoldCapNs) {
        // The disk is that slow: play on, and what is missing counts.
        m_discontinuityResolved.store(at, std::memory_order_relaxed);
        m_holdTimeouts.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_heldFrames.fetch_add(frames, std::memory_order_relaxed);
    m_reader->wake();
    return true;
}

void AudioEngine::raisePeaks(float left, float right)
{
    atomicMax(m_pendingPeakLeft, left);
    atomicMax(m_pendingPeakRight, right);
    m_peaksPending.store(true, std::memory_order_relaxed);
}

void AudioEngine::raisePlayhead(qint64 frame)
{
    atomicMax(m_playheadFrame, frame);
}

// ---------------------------------------------------------------- recording

void AudioEngine::record()
{
    if (state() == Recording)
        return;
    if (state() == Playing)
        stop();
    AudioTrackSource* src = m_source.load();
    if (!src)
        return;
    const QList<int> armed = src->armedTrackIndices();
    if (armed.isEmpty()) {
        qWarning().noquote() << "[AudioEngine] No se puede grabar: ninguna pista armada.";
        return;
    }
    const qint64 start = m_playheadFrame.load();
    // The rings are made here, on the GUI thread, so the input threads
    // never allocate; the previous take's are gone by now (stop waited for
    // every input call that could still hold one).
    QList<Take*> takes;
    auto routes = std::make_unique<TakeRoutes>();
    for (int track : armed) {
        auto* t = new Take;
        t->track = track;
        t->startFrame = start;
        t->ring = std::make_unique<TakeRing>(m_takeReserveFrames);
        takes.append(t);
        if (track >= 0) {
            if (size_t(track) >= routes->byTrack.size())
                routes->byTrack.resize(size_t(track) + 1, nullptr);
            routes->byTrack[size_t(track)] = t;
        }
    }
    m_recordStartFrame = start;
    m_samplesRecorded.store(0);
    m_droppedReported = 0;
    qDeleteAll(m_takeStore);
    m_takeStore = takes;
    for (Take* t : std::as_const(takes)) {
        src->beginRecording(t->track, start, kSampleRate, 2);
        t->buffer = src->takeBuffer(t->track);
        t->copyOwner = src->feedTakeCopy(t->track, kCopyStreamFrames);
        t->copy.store(t->copyOwner.get(), std::memory_order_release);
    }
    startRingKeeper(takes);
    m_takeRoutes.store(routes.get());
    m_takeRoutesStore = std::move(routes);
    m_nonFiniteReported.clear();
    m_state.store(Recording, std::memory_order_relaxed);
    m_monitoring = false;
    m_updateTimer.start();
    QStringList list;
    for (int index : armed)
        list << QString::number(index);
    qDebug().noquote() << "[AudioEngine] Record START en" << armed.size() << "pistas:" << list.join(QLatin1Char(','))
                       << "desde frame" << start << "(" << double(start) / kRate << "s )";
    emit stateChanged();
    emit recordingStarted();
}

// The take's frames go from its ring into the document. Into a buffer of its
// own they are copied without the document lock, past what the document
// shows, and then published a bounded piece at a time under the lock, which
// is only tried: a document held by a long operation leaves them waiting in
// the buffer, which holds hours, and never makes this thread wait. Without
// such a buffer they wait in the ring, which the keeper grows meanwhile.
// With wait set (the GUI thread, at a gap or at the end) the document lock is
// waited for and everything is placed.
void AudioEngine::placeTakeFrames(AudioTrackSource* src, Take* take, bool wait)
{
    const float* data = nullptr;
    qint64 n = 0;
    if (take->buffer || take->gone) {
        const qint64 room = take->buffer ? take->buffer->capacity() / 2 : 0;
        while ((n = take->ring->peek(&data, kDrainFrames)) > 0) {
            const qint64 m = take->gone ? 0 : std::min(n, room - take->placed);
            if (m > 0) {
                std::memcpy(take->buffer->data() + 2 * take->placed, data, size_t(m) * 2 * sizeof(float));
                take->placed += m;
            }
            if (m < n && !take->gone)
                take->dropped.fetch_add(n - m, std::memory_order_relaxed); // past the longest take
            take->ring->consume(n);
        }
        // A few small pieces a second are enough for the document's display;
        // one per keeper pass would flood the GUI thread with changes.
        const qint64 now = steadyNs();
        if (!wait && take->placed - take->published < kPublishFrames / 4 && now - take->publishedNs < kPublishPeriodNs)
            return;
        take->publishedNs = now;
        while (!take->gone && take->published < take->placed) {
            const qint64 step = std::min(take->placed - take->published, kPublishFrames);
            switch (src->publishTakeFrames(take->track, take->buffer.get(), step)) {
            case TakePublish::Published:
                take->published += step;
                break;
            case TakePublish::Busy:
                if (!wait)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                break;
            case TakePublish::Gone:
                // The take was removed or filled: nothing takes its frames.
                take->gone = true;
                break;
            }
        }
        return;
    }
    while ((n = take->ring->peek(&data, kDrainFrames)) > 0) {
        const qint64 at = take->startFrame + take->placed;
        if (wait)
            src->writeSamplesAt(take->track, at, data, int(n), kSampleRate, 2);
        else if (!src->tryWriteSamplesAt(take->track, at, data, int(n), kSampleRate, 2))
            return;
        take->placed += n;
        take->ring->consume(n);
    }
}

void AudioEngine::onAudioInput(int trackIndex, const float* samples, int frames)
{
    if (!m_countFaults.load(std::memory_order_relaxed)) {
        inputBlock(trackIndex, samples, frames);
        return;
    }
    const ThreadFaults before = threadFaults();
    inputBlock(trackIndex, samples, frames);
    const ThreadFaults after = threadFaults();
    m_inputMajorFaults.fetch_add(after.major - before.major, std::memory_order_relaxed);
    m_inputMinorFaults.fetch_add(after.minor - before.minor, std::memory_order_relaxed);
    m_inputBlocksCounted.fetch_add(1, std::memory_order_relaxed);
}

void AudioEngine::setRecordingFaultCounting(bool on)
{
    if (on) {
        m_inputMajorFaults.store(0);
        m_inputMinorFaults.store(0);
        m_inputBlocksCounted.store(0);
        m_keeperMajorFaults.store(0);
        m_keeperMinorFaults.store(0);
        m_keeperLongestPassNs.store(0);
    }
    m_countFaults.store(on);
}

AudioEngine::RecordingFaults AudioEngine::recordingFaults() const
{
    RecordingFaults f;
    f.inputMajor = m_inputMajorFaults.load();
    f.inputMinor = m_inputMinorFaults.load();
    f.inputBlocks = m_inputBlocksCounted.load();
    f.keeperMajor = m_keeperMajorFaults.load();
    f.keeperMinor = m_keeperMinorFaults.load();
    f.keeperLongestPassNs = m_keeperLongestPassNs.load();
    return f;
}

void AudioEngine::inputBlock(int trackIndex, const float* samples, int frames)
{
    AudioTrackSource* src = m_source.load();
    if (!samples || frames <= 0 || !src)
        return;
    // Whatever this thread does from here on counts as the audio path's.
    ModelMutex::AudioThreadScope audioThread;
    // One NaN or infinity from a device would poison the meters, the take and
    // every recursive filter that later plays it: such samples become silence
    // here, before anything else sees them. Only the flag is set on this
    // thread; the tick reports it.
    const float* end = samples + 2 * qint64(frames);
    if (std::none_of(samples, end, fx::isNonFinite)) {
        takeInput(src, trackIndex, samples, frames);
        return;
    }
    m_nonFiniteTracks.fetch_or(quint64(1) << std::clamp(trackIndex, 0, 63), std::memory_order_relaxed);
    float clean[2 * kCleanFrames];
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kCleanFrames);
        std::memcpy(clean, samples + 2 * qint64(done), size_t(n) * 2 * sizeof(float));
        fx::zeroNonFinite(clean, 2 * qint64(n));
        takeInput(src, trackIndex, clean, n);
        done += n;
    }
}

void AudioEngine::reportNonFiniteInput()
{
    const quint64 bits = m_nonFiniteTracks.exchange(0, std::memory_order_relaxed);
    for (int b = 0; bits && b < 64; ++b) {
        if (!(bits & (quint64(1) << b)) || m_nonFiniteReported.contains(b))
            continue;
        m_nonFiniteReported.insert(b);
        qWarning().noquote() << QStringLiteral("[AudioEngine] La entrada de la pista %1%2 trae muestras no finitas "
                                               "(NaN o infinitas): se graban como silencio")
                                    .arg(b)
                                    .arg(b == 63 ? QStringLiteral(" o posterior") : QString());
    }
}

void AudioEngine::reportDroppedInput()
{
    qint64 dropped = 0;
    for (const Take* t : std::as_const(m_takeStore))
        dropped += t->dropped.load(std::memory_order_relaxed);
    if (dropped <= m_droppedReported)
        return;
    qWarning().noquote() << QStringLiteral("[AudioEngine] La toma perdió %1 frames de entrada: el búfer de la toma "
                                           "no tenía sitio")
                                .arg(dropped - m_droppedReported);
    m_droppedReported = dropped;
}

void AudioEngine::takeInput(AudioTrackSource* src, int trackIndex, const float* samples, int frames)
{
    float pl = 0, pr = 0;
    for (int k = 0; k < frames; ++k) {
        pl = std::max(pl, std::fabs(samples[2 * k]));
        pr = std::max(pr, std::fabs(samples[2 * k + 1]));
    }
    // The meters wait for nobody: the document's mixer values and levels
    // are atomics, read through its published plan. The gain is the same
    // value as the track data's "gain", without building a map.
    {
        PlanPublisher::Reader reader(src->planPublisher());
        const PlaybackPlan::Track* t = reader.plan() ? reader.plan()->track(trackIndex) : nullptr;
        const float g = t ? t->live->gain.load(std::memory_order_relaxed) : 1.0f;
        pl = std::min(g * pl, 1.0f);
        pr = std::min(g * pr, 1.0f);
        if (t) {
            TrackLive& live = *t->live;
            live.levelLeft.store(meterStep(live.levelLeft.load(std::memory_order_relaxed), pl),
                                 std::memory_order_relaxed);
            live.levelRight.store(meterStep(live.levelRight.load(std::memory_order_relaxed), pr),
                                  std::memory_order_relaxed);
        }
    }
    if (state() != Recording)
        return;
    raisePeaks(pl, pr);

    // The block goes into the take's ring and nowhere else: no lock, no
    // allocation, nothing waited for, and no page that is not in memory
    // already (the ring's and the copy's stream's were faulted in, and locked
    // where the limit allows, by the threads that made them). The keeper
    // takes it to the document, into the take's buffer, whose new pages are
    // the keeper's to fault in.
    m_inputsInFlight.fetch_add(1);
    const TakeRoutes* routes = m_takeRoutes.load();
    if (Take* take = routes ? routes->find(trackIndex) : nullptr) {
        // Only this thread fills the ring, so the room seen here stays.
        if (take->ring->freeFrames() >= frames) {
            // The copy first, past the document and its lock, so a crash
            // loses at most this block whatever holds the document.
            if (RecoveryStream* copy = take->copy.load(std::memory_order_acquire))
                copy->push(samples, frames);
            take->ring->push(samples, frames);
            const qint64 written = take->written.fetch_add(frames) + frames;
            atomicMax(m_samplesRecorded, written);
            raisePlayhead(take->startFrame + written);
        } else {
            take->dropped.fetch_add(frames, std::memory_order_relaxed);
        }
    }
    m_inputsInFlight.fetch_sub(1);
}

void AudioEngine::resumeTakeAfterGap(int trackIndex, qint64 gapFrames)
{
    AudioTrackSource* src = m_source.load();
    if (gapFrames <= 0 || !src || state() != Recording)
        return;
    // Only this thread changes the routes.
    const TakeRoutes* routes = m_takeRoutes.load();
    Take* take = routes ? routes->find(trackIndex) : nullptr;
    if (!take)
        return;
    qint64 end = 0;
    {
        // What the track delivered before the gap is placed first, at its own
        // place; the gap follows as silence. Into the take's own buffer that
        // costs nothing: the room past the take was never written and reads
        // as zeros. The document that takes blocks itself fills the gap when
        // the next one arrives past its end.
        std::lock_guard<std::mutex> work(m_keeperWork);
        placeTakeFrames(src, take, !take->buffer);
        if (take->buffer)
            take->placed = std::min(take->placed + gapFrames, take->buffer->capacity() / 2);
        else
            take->placed += gapFrames;
        end = take->startFrame + take->written.fetch_add(gapFrames) + gapFrames;
        // The recovery copy gets the same silence, so it stays the take frame
        // for frame. No input thread feeds this track while its device is
        // away, so this thread is the stream's only producer now.
        if (RecoveryStream* copy = take->copy.load(std::memory_order_acquire)) {
            static const std::array<float, 2 * 1024> zeros{};
            for (qint64 left = gapFrames; left > 0;) {
                const qint64 n = std::min<qint64>(left, 1024);
                if (!copy->push(zeros.data(), n))
                    break;
                left -= n;
            }
        }
    }
    m_keeperWake.notify_all();
    atomicMax(m_samplesRecorded, end - take->startFrame);
    raisePlayhead(end);
    qDebug().noquote() << "[AudioEngine] Pista" << trackIndex << "retoma la grabación tras" << gapFrames
                       << "frames sin entrada";
}

void AudioEngine::finishTake()
{
    // Withdrawn first: an input call that found its take before is still
    // writing into the ring; wait for it so the last pass gets every frame.
    m_takeRoutes.store(nullptr);
    while (m_inputsInFlight.load() != 0)
        std::this_thread::yield();
    stopRingKeeper();
    qint64 longest = 0;
    for (const Take* t : std::as_const(m_takeStore))
        longest = std::max(longest, t->written.load());
    const qint64 start = m_recordStartFrame;
    if (AudioTrackSource* src = m_source.load()) {
        {
            std::lock_guard<std::mutex> work(m_keeperWork);
            for (Take* t : std::as_const(m_takeStore))
                placeTakeFrames(src, t, true);
        }
        const int n = publishedTrackCount();
        for (int i = 0; i < n; ++i)
            src->finishRecording(i);
        recomputeTotalTime(true);
    }
    // The rings and the copies' streams go now rather than at the next
    // record(): seconds of memory per track, locked where the limit allowed,
    // which the playback reader's lanes may want.
    for (Take* t : std::as_const(m_takeStore)) {
        t->ring.reset();
        t->copy.store(nullptr, std::memory_order_release);
        t->copyOwner.reset();
    }
    reportDroppedInput();
    m_playheadFrame.store(start + longest);
    m_currentTime = double(start + longest) / kRate;
    emit timeChanged();
    qDebug().noquote() << "[AudioEngine] Record STOP: máximo" << longest << "frames esta toma";
    emit recordingStopped(longest);
}

void AudioEngine::setTakeReserveFrames(qint64 frames)
{
    m_takeReserveFrames = std::clamp<qint64>(frames, TakeRing::kSegmentFrames, kMaxTakeReserveFrames);
}

void AudioEngine::startRingKeeper(const QList<Take*>& takes)
{
    stopRingKeeper();
    {
        std::lock_guard<std::mutex> lock(m_keeperMutex);
        m_keeperRun = true;
    }
    m_ringKeeper = std::thread([this, takes] {
        raiseKeeperPriority();
        bool warned = false;
        std::unique_lock<std::mutex> lock(m_keeperMutex);
        while (m_keeperRun) {
            lock.unlock();
            bool ok = true;
            const bool counting = m_countFaults.load(std::memory_order_relaxed);
            const ThreadFaults before = counting ? threadFaults() : ThreadFaults{};
            const qint64 startNs = counting ? steadyNs() : 0;
            if (!m_keeperHeld.load(std::memory_order_relaxed)) {
                std::lock_guard<std::mutex> work(m_keeperWork);
                AudioTrackSource* src = m_source.load();
                for (Take* t : takes) {
                    ok = t->ring->replenish() && ok;
                    if (src)
                        placeTakeFrames(src, t, false);
                }
            }
            if (counting) {
                const ThreadFaults after = threadFaults();
                m_keeperMajorFaults.fetch_add(after.major - before.major, std::memory_order_relaxed);
                m_keeperMinorFaults.fetch_add(after.minor - before.minor, std::memory_order_relaxed);
                atomicMax(m_keeperLongestPassNs, steadyNs() - startNs);
            }
            if (!ok && !warned) {
                warned = true;
                qWarning().noquote() << "[AudioEngine] Sin memoria para el búfer de la toma: la entrada puede "
                                        "perder bloques";
            }
            lock.lock();
            m_keeperWake.wait_for(lock, kKeeperPeriod, [this] { return !m_keeperRun; });
        }
    });
}

void AudioEngine::stopRingKeeper()
{
    {
        std::lock_guard<std::mutex> lock(m_keeperMutex);
        m_keeperRun = false;
    }
    m_keeperWake.notify_all();
    if (m_ringKeeper.joinable())
        m_ringKeeper.join();
}
