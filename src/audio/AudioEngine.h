#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QSet>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The scene reaches the master effects through the engine's properties.
#include "MasterChain.h"

class AudioTrackSource;
class PlaybackReader;
class TrackModel;
class MasterEffect;
class MmapAudioBuffer;
class RecoveryStream;
class TakeRing;

// The transport: play, record, stop, seek, loop and varispeed over the track
// document, the real-time mix the output thread asks for, the recording of
// what the input threads hand in and the meters. The mix ends in the master
// chain, which the application shares with the exporter; the engine's
// properties for it forward to that chain. Positions are 64-bit frames at
// 48 kHz.
class AudioEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float masterLeftLevel READ masterLeftLevel NOTIFY levelsChanged)
    Q_PROPERTY(float masterRightLevel READ masterRightLevel NOTIFY levelsChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY timeChanged)
    Q_PROPERTY(double totalTime READ totalTime NOTIFY totalTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(qlonglong samplesRecorded READ samplesRecorded NOTIFY samplesRecordedChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(bool returnPlayheadOnStop READ returnPlayheadOnStop WRITE setReturnPlayheadOnStop NOTIFY returnPlayheadOnStopChanged)
    Q_PROPERTY(CompressorEffect* compressor READ compressor CONSTANT)
    Q_PROPERTY(LimiterEffect* limiter READ limiter CONSTANT)
    Q_PROPERTY(HighPassFilter* highPassFilter READ highPassFilter CONSTANT)
    Q_PROPERTY(LowPassFilter* lowPassFilter READ lowPassFilter CONSTANT)
    Q_PROPERTY(NotchFilter* notchFilter READ notchFilter CONSTANT)
    Q_PROPERTY(NoiseGateEffect* noiseGate READ noiseGate CONSTANT)
    Q_PROPERTY(RNNoiseEffect* deNoiser READ deNoiser CONSTANT)
    Q_PROPERTY(DeepFilterEffect* deepFilter READ deepFilter CONSTANT)
    Q_PROPERTY(DeEsserEffect* deEsser READ deEsser CONSTANT)
    Q_PROPERTY(ExpanderEffect* expander READ expander CONSTANT)
    Q_PROPERTY(AutoDuckEffect* autoDuck READ autoDuck CONSTANT)
    Q_PROPERTY(AutoGainEffect* autoGain READ autoGain CONSTANT)
    Q_PROPERTY(EqualizerEffect* equalizer READ equalizer CONSTANT)
    Q_PROPERTY(StereoWidener* stereoWidener READ stereoWidener CONSTANT)
    Q_PROPERTY(PhaseInvertEffect* phaseInvert READ phaseInvert CONSTANT)
    Q_PROPERTY(MonoMixerEffect* monoMixer READ monoMixer CONSTANT)
    Q_PROPERTY(TrimGainEffect* trimGain READ trimGain CONSTANT)
    Q_PROPERTY(int activeMasterFxCount READ activeMasterFxCount NOTIFY masterFxChanged)
    Q_PROPERTY(bool limiterEnabled READ limiterEnabled WRITE setLimiterEnabled NOTIFY limiterChanged)
    Q_PROPERTY(float limiterThresholdDb READ limiterThresholdDb WRITE setLimiterThresholdDb NOTIFY limiterChanged)
    Q_PROPERTY(float limiterGainReduction READ limiterGainReduction NOTIFY levelsChanged)
    Q_PROPERTY(bool compEnabled READ compEnabled WRITE setCompEnabled NOTIFY compChanged)
    Q_PROPERTY(float compThresholdDb READ compThresholdDb WRITE setCompThresholdDb NOTIFY compChanged)
    Q_PROPERTY(float compRatio READ compRatio WRITE setCompRatio NOTIFY compChanged)
    Q_PROPERTY(float compAttackMs READ compAttackMs WRITE setCompAttackMs NOTIFY compChanged)
    Q_PROPERTY(float compReleaseMs READ compReleaseMs WRITE setCompReleaseMs NOTIFY compChanged)
    Q_PROPERTY(float compMakeupDb READ compMakeupDb WRITE setCompMakeupDb NOTIFY compChanged)
    Q_PROPERTY(float compGainReduction READ compGainReduction NOTIFY levelsChanged)
    // First of the members: masterChain below is a view of it.
    MasterChain* m_master;

public:
    enum State { Stopped = 0, Playing = 1, Recording = 2 };
    Q_ENUM(State)

    static constexpr int kSampleRate = 48000;

    // Without a master chain given, the engine makes one of its own.
    explicit AudioEngine(QObject* parent = nullptr);
    explicit AudioEngine(MasterChain* master, QObject* parent = nullptr);
    ~AudioEngine() override;

    // The document, through its adapter; or any other track source (tests).
    void setTrackModel(TrackModel* model);
    void setTrackSource(AudioTrackSource* source);
    AudioTrackSource* trackSource() const { return m_source.load(); }

    // Output thread: one stereo chunk of the program.
    void playbackMix(float* out, int frames);
    // Input threads: one stereo chunk of input for one track.
    void onAudioInput(int trackIndex, const float* samples, int frames);
    // Frames each take keeps allocated ahead of its input (from the next
    // record() on); more are added while the document stays locked.
    void setTakeReserveFrames(qint64 frames);
    qint64 takeReserveFrames() const { return m_takeReserveFrames; }
    // GUI thread, while no input reaches that track: its device was away for
    // gapFrames and is back, so the track's next chunk lands that much past
    // the end of its take and the frames between stay silent.
    void resumeTakeAfterGap(int trackIndex, qint64 gapFrames);

    State state() const { return State(m_state.load(std::memory_order_relaxed)); }
    float masterLeftLevel() const { return m_masterLeft; }
    float masterRightLevel() const { return m_masterRight; }
    double currentTime() const { return m_currentTime; }
    double totalTime() const { return m_totalTime; }
    bool isPlaying() const { return state() == Playing; }
    bool isRecording() const { return state() == Recording; }
    qlonglong samplesRecorded() const { return m_samplesRecorded.load(std::memory_order_relaxed); }
    float playbackRate() const { return m_rate.load(std::memory_order_relaxed); }
    bool returnPlayheadOnStop() const { return m_returnPlayhead.load(std::memory_order_relaxed); }
    void setReturnPlayheadOnStop(bool v);
    qint64 playheadFrame() const { return m_playheadFrame.load(); }
    qint64 loopStartFrame() const { return m_loopStart.load(std::memory_order_relaxed); }
    qint64 loopEndFrame() const { return m_loopEnd.load(std::memory_order_relaxed); }
    bool isMonitoring() const { return m_monitoring; }
    bool isTimerActive() const { return m_updateTimer.isActive(); }

    // What the output thread played of the document's tracks other than from
    // the reader's current renders, since the engine was made. Frames are
    // a track's own timeline frames; the held ones are output frames.
    struct ReadAheadStats
    {
        qint64 missedFrames = 0; // of audible tracks, silent: the reader had not rendered them
        qint64 missedStalls = 0; // runs of blocks with missed frames
        qint64 staleFrames = 0;  // from a track's previous render: an edit not rendered yet
        qint64 heldFrames = 0;   // of silence while the playhead waited for the first render at a new place
        qint64 holdTimeouts = 0; // of those waits, the ones that ran out
    };
    ReadAheadStats readAheadStats() const;
    // Memory of the renders held ahead of the playhead, bytes.
    qint64 readAheadMemoryBytes() const;
    // GUI thread: waits, up to timeoutMs, until the reader has rendered the
    // window at the playhead as things stand now.
    bool waitForReadAhead(int timeoutMs);
    // Tests: the reader waits this long before each chunk it renders, as a
    // disk slower than real time would make it; negative holds it off.
    void setReadAheadDelayForTests(qint64 microsecondsPerChunk);

    // What the recording path cost the threads it runs on while counting is
    // on (tests and benchmarks; off, it costs one relaxed load per block):
    // the page faults the input threads took inside onAudioInput, each major
    // one a wait for the disk and each minor one a wait for the process's
    // memory map, and the keeper's, whose waits the rings absorb.
    struct RecordingFaults
    {
        qint64 inputMajor = 0;
        qint64 inputMinor = 0;
        qint64 inputBlocks = 0;
        qint64 keeperMajor = 0;
        qint64 keeperMinor = 0;
        qint64 keeperLongestPassNs = 0;
    };
    void setRecordingFaultCounting(bool on);
    RecordingFaults recordingFaults() const;
    // Tests: the take keeper skips its passes while held, as a keeper kept
    // off its core, or waiting in the kernel for memory, would.
    void holdTakeKeeperForTests(bool held) { m_keeperHeld.store(held); }

    MasterChain* masterEffects() const { return m_master; }
    CompressorEffect* compressor() const { return m_master->compressor(); }
    LimiterEffect* limiter() const { return m_master->limiter(); }
    HighPassFilter* highPassFilter() const { return m_master->highPassFilter(); }
    LowPassFilter* lowPassFilter() const { return m_master->lowPassFilter(); }
    NotchFilter* notchFilter() const { return m_master->notchFilter(); }
    NoiseGateEffect* noiseGate() const { return m_master->noiseGate(); }
    RNNoiseEffect* deNoiser() const { return m_master->deNoiser(); }
    DeepFilterEffect* deepFilter() const { return m_master->deepFilter(); }
    DeEsserEffect* deEsser() const { return m_master->deEsser(); }
    ExpanderEffect* expander() const { return m_master->expander(); }
    AutoDuckEffect* autoDuck() const { return m_master->autoDuck(); }
    AutoGainEffect* autoGain() const { return m_master->autoGain(); }
    EqualizerEffect* equalizer() const { return m_master->equalizer(); }
    StereoWidener* stereoWidener() const { return m_master->stereoWidener(); }
    PhaseInvertEffect* phaseInvert() const { return m_master->phaseInvert(); }
    MonoMixerEffect* monoMixer() const { return m_master->monoMixer(); }
    TrimGainEffect* trimGain() const { return m_master->trimGain(); }
    int activeMasterFxCount() const;
    bool limiterEnabled() const;
    float limiterThresholdDb() const;
    float limiterGainReduction() const;
    bool compEnabled() const;
    float compThresholdDb() const;
    float compRatio() const;
    float compAttackMs() const;
    float compReleaseMs() const;
    float compMakeupDb() const;
    float compGainReduction() const;

    // The seventeen master effects in processing order: the master chain's.
    const QList<MasterEffect*>& masterChain;

    Q_INVOKABLE void play();
    Q_INVOKABLE void record();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seekTime(double seconds);
    Q_INVOKABLE void setLoopRegion(double startSec, double endSec);
    Q_INVOKABLE void clearLoopRegion();
    Q_INVOKABLE void setPlaybackRate(float rate);
    Q_INVOKABLE double freshPlayheadTime() const;
    Q_INVOKABLE void setLimiterEnabled(bool v);
    Q_INVOKABLE void setLimiterThresholdDb(float v);
    Q_INVOKABLE void setCompEnabled(bool v);
    Q_INVOKABLE void setCompThresholdDb(float v);
    Q_INVOKABLE void setCompRatio(float v);
    Q_INVOKABLE void setCompAttackMs(float v);
    Q_INVOKABLE void setCompReleaseMs(float v);
    Q_INVOKABLE void setCompMakeupDb(float v);
    Q_INVOKABLE void checkMonitoring();

signals:
    void levelsChanged();
    void timeChanged();
    void totalTimeChanged();
    void stateChanged();
    void masterFxChanged();
    void recordingStarted();
    void recordingStopped(qint64 totalFrames);
    void samplesRecordedChanged();
    void playbackStarted();
    void playbackStopped();
    void playbackRateChanged();
    void returnPlayheadOnStopChanged();
    void limiterChanged();
    void compChanged();

private slots:
    void onUpdateTimer();

private:
    struct Take
    {
        int track = -1;
        qint64 startFrame = 0;
        // Frames handed in: by the track's input thread, and by the GUI
        // thread for a gap while no input reaches the track.
        std::atomic<qint64> written{0};
        // Blocks the ring had no room for: lost, and reported by the tick.
        std::atomic<qint64> dropped{0};
        std::unique_ptr<TakeRing> ring;
        // The recovery copy's own way to disk; owned here, read by the input
        // thread through the plain pointer.
        std::shared_ptr<RecoveryStream> copyOwner;
        std::atomic<RecoveryStream*> copy{nullptr};
        // The keeper's, under m_keeperWork. The document's buffer for the
        // take, filled past what it shows without the document lock (null:
        // the document takes the frames through writeSamplesAt instead).
        std::shared_ptr<MmapAudioBuffer> buffer;
        qint64 placed = 0;    // frames in the buffer, or written through writeSamplesAt
        qint64 published = 0; // of those in the buffer, frames the document shows
        bool gone = false;    // no take of the document records into the buffer any more
        qint64 publishedNs = 0; // steady clock, when the keeper last published
    };
    // Which take each track's input goes to, published whole by the GUI
    // thread at record() and withdrawn by stop(), so an input thread finds
    // its take without a lock.
    struct TakeRoutes
    {
        std::vector<Take*> byTrack; // indexed by track; null where none records
        Take* find(int track) const
        {
            return track >= 0 && size_t(track) < byTrack.size() ? byTrack[size_t(track)] : nullptr;
        }
    };

    struct MixDoc;

    qint64 computeTotalFrames() const;
    // GUI thread: the tracks of the document's current plan.
    int publishedTrackCount() const;
    void recomputeTotalTime(bool always);
    void finishTake();
    void readTrack(MixDoc& doc, int track, qint64 pos, int frames, double rate, bool unity, qint64 need, float* dst,
                   float* segment, bool own);
    void mixDocument(MixDoc& doc, float* out, int frames, State st);
    bool holdForReader(MixDoc& doc, qint64 pos, qint64 span, bool anySolo, int frames);
    // Where the playhead's position stops being where the output left it
    // (a seek, a play, another document): the output holds until it can
    // sound from there.
    void markDiscontinuity();
    void reportReadAheadStalls(bool stopping);
    // m_keeperWork held.
    void keepTake(AudioTrackSource* src, Take* take, bool final);
    void placeTakeFrames(AudioTrackSource* src, Take* take, bool wait);
    void inputBlock(int trackIndex, const float* samples, int frames);
    void takeInput(AudioTrackSource* src, int trackIndex, const float* samples, int frames);
    void startRingKeeper(const QList<Take*>& takes);
    void stopRingKeeper();
    void reportDroppedInput();
    void reportNonFiniteInput();
    void raisePlayhead(qint64 frame);
    void raisePeaks(float left, float right);

    std::atomic<int> m_state{Stopped};
    bool m_monitoring = false;
    // Read by the audio threads; cleared when the document goes away.
    std::atomic<AudioTrackSource*> m_source{nullptr};

    qint64 m_recordStartFrame = 0;
    std::atomic<qint64> m_samplesRecorded{0};
    std::atomic<TakeRoutes*> m_takeRoutes{nullptr};
    std::unique_ptr<TakeRoutes> m_takeRoutesStore; // kept until the next record()
    QList<Take*> m_takeStore; // owns the takes; kept until the next record()
    std::atomic<int> m_inputsInFlight{0};
    qint64 m_takeReserveFrames;
    // Off the input threads while recording: moves each take's frames from
    // its ring into the document, tops the rings up, and never waits for
    // the document.
    std::thread m_ringKeeper;
    std::mutex m_keeperMutex;
    std::condition_variable m_keeperWake;
    bool m_keeperRun = false;
    // One pass over the takes at a time: the keeper's, or the GUI thread's
    // for a gap or the end of the take.
    std::mutex m_keeperWork;
    qint64 m_droppedReported = 0;
    // Tracks whose input carried non-finite samples (bit 63: that track or a
    // later one), set by the input threads and reported by the tick.
    std::atomic<quint64> m_nonFiniteTracks{0};
    std::atomic<bool> m_countFaults{false};
    std::atomic<bool> m_keeperHeld{false};
    std::atomic<qint64> m_inputMajorFaults{0};
    std::atomic<qint64> m_inputMinorFaults{0};
    std::atomic<qint64> m_inputBlocksCounted{0};
    std::atomic<qint64> m_keeperMajorFaults{0};
    std::atomic<qint64> m_keeperMinorFaults{0};
    std::atomic<qint64> m_keeperLongestPassNs{0};
    QSet<int> m_nonFiniteReported;

    std::atomic<qint64> m_playheadFrame{0};
    std::atomic<bool> m_endReached{false}; // output thread: playback reached its end
    // Where the display interpolates the playhead from: the frames the last
    // output block played and when. Two writers, each with a stamp of its
    // own so that neither waits for the other: the output thread's behind a
    // sequence count (the tick reads it), the GUI thread's (play, seek) read
    // only by the tick, on the same thread. The newer stamp wins.
    struct ClockStamp
    {
        qint64 baseFrame = 0;
        qint64 endFrame = 0;
        qint64 timeNs = 0;
    };
    struct OutputClock
    {
        std::atomic<quint32> seq{0};
        std::atomic<qint64> baseFrame{0};
        std::atomic<qint64> endFrame{0};
        std::atomic<qint64> timeNs{0};
        void write(const ClockStamp& s);
        ClockStamp read() const;
    };
    OutputClock m_outputClock;
    ClockStamp m_guiClock;
    std::atomic<qint64> m_loopStart{-1};
    std::atomic<qint64> m_loopEnd{-1};
    std::atomic<float> m_rate{1.0f};
    std::atomic<bool> m_returnPlayhead{false};
    qint64 m_playStartFrame = 0;
    float m_masterLeft = 0;
    float m_masterRight = 0;
    std::atomic<float> m_pendingPeakLeft{0};
    std::atomic<float> m_pendingPeakRight{0};
    std::atomic<bool> m_peaksPending{false};
    double m_currentTime = 0;
    double m_totalTime = 0;


    QTimer m_updateTimer;

    // The output thread's disk thread (made after the values it follows).
    std::unique_ptr<PlaybackReader> m_reader;
    std::atomic<quint32> m_discontinuity{0};
    // The output thread's: the discontinuity it last resolved, the one it
    // holds for and since when (steady clock).
    std::atomic<quint32> m_discontinuityResolved{0};
    std::atomic<quint32> m_holdingFor{0};
    std::atomic<qint64> m_holdSinceNs{0};
    std::atomic<bool> m_lastBlockMissed{false};
    std::atomic<qint64> m_missedFrames{0};
    std::atomic<qint64> m_missedStalls{0};
    std::atomic<qint64> m_staleFrames{0};
    std::atomic<qint64> m_heldFrames{0};
    std::atomic<qint64> m_holdTimeouts{0};
    // The tick's report of the stalls.
    qint64 m_missedReported = 0;
    qint64 m_stallFrom = 0;
    bool m_stallOpen = false;
};
