#pragma once

#include "AudioMipmap.h"
#include "AudioSnapshot.h"
#include "BuiltSamples.h"
#include "ClipGain.h"
#include "ClipRecord.h"
#include "ClipboardTrack.h"
#include "DenoiseJobKey.h"
#include "MixCopy.h"
#include "MixerSnapshot.h"
#include "MmapAudioBuffer.h"
#include "ModelMutex.h"
#include "OfflineEdit.h"
#include "PlaybackPlan.h"
#include "PreparedSource.h"
#include "PreparedTrack.h"
#include "ReleasedSource.h"
#include "SourceRecord.h"
#include "SourceView.h"
#include "StagedSource.h"
#include "SourceLimits.h"
#include "TakePublish.h"
#include "TrackAudioState.h"
#include "TrackLive.h"
#include "TrackReadView.h"
#include "TrackRecord.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPointer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class JobRunner;
class RecoveryStream;
class RecoveryWorker;
class RNNoiseWorker;
class TrackFxChain;

// The in-memory document of an episode: a list model whose rows are tracks,
// each owning its takes (sources), the clips that window onto them, a rendered
// mix cache and two meter levels.
//
// Threads. The GUI thread restructures the track list and changes settings;
// the output thread plays the published playback plan, the input threads
// append recorded blocks, the render thread fetches pyramids. One recursive
// mutex (the model lock) guards the track list itself as well as the
// sources, clips, caches, peaks, levels and the text settings: structural
// changes take it around the list mutation, so a reader on another thread
// sees the list either before or after a change, never half-way. The GUI
// thread, being the only writer of the list, reads it without the lock.
// Whoever lets the lock go last after a change publishes a new plan (an
// immutable view of every track, its sources held by reference), so the
// output thread never takes the lock: it mixes the plan it holds. Mixer
// values, meter levels and an open take's length are atomics (TrackLive)
// that the plans share.
class TrackModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int armedCount READ armedCount NOTIFY armedChanged)
    Q_PROPERTY(bool hasClipboard READ hasClipboard NOTIFY hasClipboardChanged)
    Q_PROPERTY(bool hasNoiseProfile READ hasNoiseProfile NOTIFY noiseProfileChanged)
    Q_PROPERTY(QVariantList noiseProfileMagnitudes READ noiseProfileMagnitudes NOTIFY noiseProfileChanged)

public:
    using EnvelopeNode = ClipEnvelopeNode;
    using Clip = ClipRecord;

    enum Roles {
        NameRole = Qt::UserRole + 1,
        ColorRole,
        InputDeviceRole,
        InputDeviceNameRole,
        InputChannelIndexRole,
        InputModeRole,
        GainRole,
        PanRole,
        MutedRole,
        SoloRole,
        ArmedRole,
        DurationRole,
        HasAudioRole,
    };

    // The document's records, each in a header of its own; the names here
    // are the ones callers and the scene's helpers have always used.
    using AudioSource = ::SourceRecord;
    using TrackAudioState = ::TrackAudioState;
    using ReleasedSource = ::ReleasedSource;
    using ReleasedSources = QList<ReleasedSource>;
    using MixerSnapshot = ::MixerSnapshot;
    using SourceView = ::SourceView;
    using ClipboardTrack = ::ClipboardTrack;
    using Track = ::TrackRecord;
    using PreparedSource = ::PreparedSource;
    using PreparedTrack = ::PreparedTrack;

    // Floats above which an imported source lives in a mapped file.
    static constexpr qint64 kMapThresholdFloats = SourceLimits::kMapThresholdFloats;
    // The most floats one take may hold.
    static constexpr qint64 kMaxTakeFloats = SourceLimits::kMaxTakeFloats;

    explicit TrackModel(QObject* parent = nullptr);
    ~TrackModel() override;

    // List model.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;
    void emitRowChanged(int row, const QList<int>& roles);

    int count() const { return rowCount(); }
    int armedCount() const;
    Q_INVOKABLE bool hasClipboard() const { return !m_clipboard.isEmpty(); }
    bool hasNoiseProfile() const { return !m_noiseProfile.isEmpty(); }
    QVariantList noiseProfileMagnitudes() const;

    // Tracks. The operations that shift track indices are refused (false)
    // while a take is being recorded, since the engine and the recovery copies
    // address the recording tracks by index.
    Q_INVOKABLE void addTrack(const QString& name, const QColor& color);
    Q_INVOKABLE void addTrack(const QString& name);
    Q_INVOKABLE bool insertTrackAt(int index, const QString& name);
    Q_INVOKABLE bool removeTrack(int index);
    Q_INVOKABLE bool moveTrack(int from, int to);
    Q_INVOKABLE void updateTrackName(int index, const QString& name);
    Q_INVOKABLE void updateTrackColor(int index, const QColor& color);
    Q_INVOKABLE void updateInputDevice(int index, const QString& deviceId, const QString& deviceName);
    Q_INVOKABLE void updateInputChannel(int index, int mode, int channelIndex);
    Q_INVOKABLE void updateGain(int index, float gain);
    Q_INVOKABLE void updatePan(int index, float pan);
    Q_INVOKABLE void toggleMute(int index);
    Q_INVOKABLE void toggleSolo(int index);
    Q_INVOKABLE void setArmed(int index, bool armed);
    Q_INVOKABLE void toggleArmed(int index);
    // The chain goes with its track (removed, or its document replaced),
    // deleted on the event loop once nothing can be inside it: the views
    // follow the row signals at once, and a mix copy or a playback plan
    // (which the output thread runs it from) holds it.
    Q_INVOKABLE TrackFxChain* trackFxChain(int index);
    // The row whose chain this is, -1 when no track holds it (any more).
    Q_INVOKABLE int indexOfFxChain(QObject* chain) const;
    Q_INVOKABLE QList<int> armedTrackIndices() const;
    Q_INVOKABLE QString trackDeviceId(int index) const;
    Q_INVOKABLE float getTrackPan(int index) const;
    MixerSnapshot mixerSnapshot(int index) const;
    bool anyTrackInSolo() const;
    qint64 trackFrameCount(int index) const;
    Q_INVOKABLE int trackSampleRate(int index) const;
    Q_INVOKABLE int trackChannels(int index) const;
    bool isAnyTrackRecording() const;

    using MixCopy = ::MixCopy;

    // Mix cache and mix reading.
    // Takes the model lock for the copy only; an empty copy for a bad index.
    MixCopy mixCopy(int index) const;
    // Timeline frames [start, start + frames) of a copy, laid out and summed
    // exactly as the mix cache holds them: mixChannels(channels) × frames floats
    // into out. Samples of mapped sources are read through scratch without
    // the process keeping their pages. Any thread, no lock.
    static void renderMix(const MixCopy& copy, qint64 start, qint64 frames, float* out, std::vector<float>& scratch);
    Q_INVOKABLE void freeFlatCaches();
    void invalidateFlatCache(Track& track);
    // 2 × frames interleaved stereo floats from timeline frame startFrame,
    // as the plan's tracks read them (PlaybackPlan::Track::readSegment):
    // the track's snapshot taken under the lock, read past it. Not for the
    // audio threads.
    void readMixSegment(int trackIndex, qint64 startFrame, int frames, float* out) const;
    // The track's whole mix (the mix cache), rendered from its snapshot
    // without the lock when the cache is not there; empty for a bad index.
    QList<float> flatMix(int index, int* channels, int* sampleRate) const;
    QList<float> trackSamples(int index);
    // The rendered mix as a reference-counted list: it stays valid for as long
    // as the caller holds it, whatever edits or recorded blocks arrive
    // meanwhile (read it through constData()).
    QList<float> trackSamplesData(int index, int* frames, int* channels, int* sampleRate);

    // Recording. beginRecording/finishRecording on the GUI thread,
    // writeSamplesAt on the input thread of the track's device.
    int beginRecording(int trackIndex, qint64 startFrame, int sampleRate, int channels);
    void writeSamplesAt(int trackIndex, qint64 atFrame, const float* data, int frames, int sampleRate, int channels);
    void finishRecording(int trackIndex);
    // GUI thread, right after beginRecording: hands the feeding of the open
    // take's recovery copy to one producer, which then pushes every block it
    // writes into the take into the stream as well, without the model lock;
    // writeSamplesAt stops queueing the take's blocks itself. Null without an
    // open take or a recovery writer (the take is then recorded without a copy).
    std::shared_ptr<RecoveryStream> feedTakeCopy(int trackIndex, qint64 capacityFrames);
    // GUI thread, right after beginRecording: the open take's own growing
    // buffer. Its recorder writes the take's next frames past the buffer's
    // count without the model lock, then has them published with
    // publishTakeFrames, which changes only lengths under the lock. Null when
    // the take lives in a list (writeSamplesAt then).
    std::shared_ptr<MmapAudioBuffer> takeBuffer(int trackIndex) const;
    using TakePublish = ::TakePublish;
    // Any thread: the next frames written into buffer past its count join the
    // take recording into it (found by its buffer, wherever its track moved),
    // as writeSamplesAt would have added them. Busy, and nothing changed,
    // while another thread holds the model lock: the caller never waits.
    // Gone when no open take records into buffer any more, or it is full.
    TakePublish publishTakeFrames(int trackIndex, const MmapAudioBuffer* buffer, qint64 frames);
    Q_INVOKABLE int recordingClipIndex(int trackIndex) const;
    Q_INVOKABLE double recordingClipLengthSec(int trackIndex) const;
    Q_INVOKABLE bool isSourceRecording(int trackIndex, int sourceIdx) const;
    Q_INVOKABLE void stopRecoveryWorker();
    RecoveryWorker* recoveryWorker() const;

    // Peaks and levels.
    Q_INVOKABLE QVariantList trackPeaks(int index) const;
    Q_INVOKABLE QVariantList clipPeaks(int trackIndex, int clipIndex, int pixelWidth) const;
    Q_INVOKABLE QVariantList clipPeaks(int trackIndex, int clipIndex) const { return clipPeaks(trackIndex, clipIndex, 0); }
    Q_INVOKABLE QVariantList clipPeaksVisible(int trackIndex, int clipIndex, double fracStart, double fracEnd,
                                              int pixelWidth) const;
    Q_INVOKABLE QVariantList clipPeaksLive(int trackIndex, int clipIndex, double secPerPixel) const;
    Q_INVOKABLE QList<float> clipRawPeaks(int trackIndex, int clipIndex) const;
    Q_INVOKABLE qint64 clipCurrentLength(int trackIndex, int clipIndex) const;
    Q_INVOKABLE float getTrackLevelLeft(int index) const;
    Q_INVOKABLE float getTrackLevelRight(int index) const;
    void updateTrackLevel(int index, float left, float right);
    void updateSourcePeaksInRange(AudioSource& source, long long startFrame, long long endFrame);

    // Every in-place write into a source's samples (silencing a range, the
    // offline bakes) goes through these two, with the model lock held.
    // writableSamples gives the record a buffer of its own first when another
    // record shares it (another track, the clipboard, a saved state), so an
    // edit never reaches a holder it was not made on; null when the source has
    // no samples or no private copy could be made. samplesChanged then drops
    // what was built from the old content: the denoised copy, the peaks of the
    // frames written, the pyramid and the mix cache of every track playing it.
    float* writableSamples(AudioSource& source);
    void samplesChanged(AudioSource& source, qint64 fromFrame, qint64 toFrame);
    std::shared_ptr<AudioMipmap> clipMipmap(int trackIndex, int clipIndex) const;
    // A clip's place on the timeline and in its source, in seconds, as the
    // clip snapshot gives them but without building a map: for the waveform
    // items, which ask on every repaint. False, with nothing written, for a
    // bad index.
    bool clipWindow(int trackIndex, int clipIndex, double* startSec, double* sourceOffsetSec, double* lengthSec) const;

    // Whole tracks, sources and saved states.
    Q_INVOKABLE QVariantMap getTrackData(int index) const;
    int addTrackFromSnapshot(const QVariantMap& snapshot);
    // Decodes an audio file (a path or a "file:" URL) on the thread pool and
    // adds it to the track as a new source with one clip from timelineStartSec.
    // True when decoding was started; false for a track out of range or
    // recording, or a path that is no regular file. The import lands on the
    // track it was started for wherever that track has moved meanwhile, and is
    // dropped when the track is gone or recording by then.
    Q_INVOKABLE bool importAudioFile(int trackIndex, const QString& filePath, double timelineStartSec);
    Q_INVOKABLE int addSourceToTrack(int trackIndex, const QList<float>& samples, int sampleRate, int channels);
    int addSourceToTrack(int trackIndex, QList<float>&& samples, int sampleRate, int channels);
    Q_INVOKABLE void addClipRaw(int trackIndex, int sourceIdx, qint64 timelineStart, qint64 sourceOffset, qint64 length,
                                qint64 fadeInLen = 0, qint64 fadeOutLen = 0, float gain = 1.0f,
                                const QVariantList& envelope = QVariantList());
    Q_INVOKABLE bool clearAudio(int index);
    // Removes every track; refused (false, nothing changed) while a take is
    // being recorded, whose input thread and recovery copy address its track.
    bool reset();
    // Replaces every track with these in one model reset: a whole document
    // arrives at once, not in a signal per track, source and clip. Refused
    // (false, nothing changed) while a take is being recorded.
    bool replaceTracks(QList<PreparedTrack>&& tracks);
    int trackSourceCount(int trackIndex) const;
    QList<float> trackSourceSamples(int trackIndex, int sourceIdx, int* sampleRate, int* channels) const;
    // The pointer stays valid while the source's buffer is neither replaced nor
    // freed; a take's buffer never moves while it grows. Readers that use the
    // samples after the call returns take trackSourceView instead.
    const float* trackSourceData(int trackIndex, int sourceIdx, qint64* count, int* sampleRate, int* channels) const;
    // An empty view (no data, count 0) for a position that holds no source.
    SourceView trackSourceView(int trackIndex, int sourceIdx) const;
    // Adds a source that plays the buffer as it is, without copying it (a
    // mapped file, typically). Non-finite samples are zeroed in the buffer and
    // the peaks computed before the lock is taken, spread over the thread
    // pool (a file mapping is read for it from its file, so it must be handed
    // over as mapped, before anything was written into it). Returns the source
    // index, -1 for an unknown track, an empty buffer or a channel count below 1.
    int addMappedSourceToTrack(int trackIndex, std::shared_ptr<MmapAudioBuffer> buffer, int sampleRate, int channels);
    Q_INVOKABLE QVariantMap getSourceSamples(int trackIndex, int sourceIdx) const;
    Q_INVOKABLE bool isSourceDirty(int trackIndex, int sourceIdx) const;
    Q_INVOKABLE void setSourceDirty(int trackIndex, int sourceIdx, bool dirty);
    Q_INVOKABLE QVariant saveTrackAudioState(int trackIndex) const;
    Q_INVOKABLE bool restoreTrackAudioState(int trackIndex, const QVariant& state);
    // Lets go of every source that no clip plays and no running job reads,
    // on the tracks not recording: the slot keeps its place (and its rate and
    // channel count, which may set its track's reference) but drops its
    // buffers, so its audio, mapping and file go as soon as no saved state,
    // clipboard entry or view holds them either. Saves and backups skip such
    // slots. The records are returned for a caller (the edit history) that
    // may need them back; nothing is emitted, as nothing audible changed.
    ReleasedSources releaseUnusedSources();
    // Puts records back into the slots they left, where a slot is still
    // released from that very record.
    void restoreReleasedSources(const ReleasedSources& records);
    bool isSourceReleased(int trackIndex, int sourceIdx) const;

    // Clip records, maps and snapshots. Edits that would move, split, remove
    // or replace clips are refused on a track whose take is open.
    Q_INVOKABLE QVariantList clipsOf(int index) const;
    Q_INVOKABLE QVariantMap clipSnapshot(int trackIndex, int clipIndex) const;
    Q_INVOKABLE QVariantList removeClips(int trackIndex, const QVariantList& clipIndices, bool rippleClose = false);
    Q_INVOKABLE bool insertClipSnapshots(int trackIndex, const QVariantList& snapshots, bool ripple = false);
    Q_INVOKABLE void sortClips(int trackIndex);
    Q_INVOKABLE double findNearestClipEdge(double timeSec, double thresholdSec) const;
    void splitClipsAtLocked(int index, qint64 frame);
    Q_INVOKABLE void setClipMuted(int trackIndex, int clipIndex, bool muted);
    Q_INVOKABLE bool clipMuted(int trackIndex, int clipIndex) const;

    // Splitting, trimming and deleting ranges. Refused on a track whose take is open.
    Q_INVOKABLE void splitClipsAt(int index, double atSec);
    Q_INVOKABLE bool trimClip(int trackIndex, int clipIndex, double deltaStartSec, double deltaEndSec, bool live = false);
    Q_INVOKABLE qint64 deleteRegion(int index, double startSec, double endSec);
    Q_INVOKABLE qint64 deleteRegionNoRipple(int index, double startSec, double endSec);
    Q_INVOKABLE void clearRegion(int index, double startSec, double endSec);

    // Moving and copying clips between tracks.
    Q_INVOKABLE QList<int> moveClips(int srcTrackIndex, const QVariantList& clipIndices, double deltaSec,
                                     int dstTrackIndex);
    Q_INVOKABLE int copyClipToTrack(int srcTrackIndex, const QVariantList& clipIndices, int dstTrackIndex,
                                    double timelineStartSec, bool ripple = false);

    // Clip gain, fades and envelopes.
    Q_INVOKABLE void setClipFades(int trackIndex, int clipIndex, double fadeInSec, double fadeOutSec);
    Q_INVOKABLE double clipFadeInSec(int trackIndex, int clipIndex) const;
    Q_INVOKABLE double clipFadeOutSec(int trackIndex, int clipIndex) const;
    Q_INVOKABLE void setClipGain(int trackIndex, int clipIndex, float gain);
    Q_INVOKABLE void addEnvelopeNode(int trackIndex, int clipIndex, double timeSec, float gain, bool autoAnchors = true);
    Q_INVOKABLE void removeEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex);
    Q_INVOKABLE void setEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex, double timeSec, float gain);
    Q_INVOKABLE QVariantList getEnvelopeNodes(int trackIndex, int clipIndex) const;

    // Merging clips and removing gaps.
    Q_INVOKABLE int mergeClips(int trackIndex, const QVariantList& clipIndices);
    Q_INVOKABLE int mergeAllClips(int trackIndex);
    Q_INVOKABLE qint64 removeGaps(int trackIndex);

    // Offline clean-up: level measurement and bakes, silence truncation,
    // spectral noise reduction, hum detection and de-click. Measurements read
    // the raw source frames a clip shows (gain, fades, envelope and mute left
    // out). The long ones read their input under the model lock, compute
    // without it and take it again to install the result, so the audio
    // threads never wait for the computing; all writes go through
    // writableSamples, so a bake changes only the track it was made on. The
    // writes are refused on a track whose take is open.
    Q_INVOKABLE double computeTrackLoudnessDb(int trackIndex) const;
    Q_INVOKABLE double computeClipLoudnessLufs(int trackIndex, int clipIndex) const;
    Q_INVOKABLE double computeClipPeakDb(int trackIndex, int clipIndex) const;
    // Returns the factor applied, 1.0 when nothing changed.
    Q_INVOKABLE float bakeClipGain(int trackIndex, int clipIndex, float gainFactor);
    Q_INVOKABLE int autoLevelTracks(double targetDb);
    // Returns the former track gain, 1.0 when nothing changed.
    Q_INVOKABLE float bakeGainIntoSamples(int trackIndex);
    // Returns the number of silences shortened.
    Q_INVOKABLE int truncateSilence(int trackIndex, float thresholdDb, double minDurationSec, double truncateToSec);
    Q_INVOKABLE bool noiseProfileCapture(int trackIndex, int clipIndex, double startSec, double endSec);
    // True when the background reduction was started; its result replaces the
    // source's buffer later, unless the source changed or went meanwhile.
    Q_INVOKABLE bool noiseReduce(int trackIndex, int clipIndex, float reductionDb, float sensitivity);
    Q_INVOKABLE double detectHumFrequency(int trackIndex, double startSec, double endSec) const;
    // Returns the number of clicks repaired; with a job runner set, the
    // repair runs as a job: -1 at once, and the number through deClickDone.
    Q_INVOKABLE int deClickSelection(int trackIndex, double startSec, double endSec, float thresholdDb,
                                     double sensitivity);

    using OfflineEdit = ::OfflineEdit;
    using OfflineEditPtr = std::shared_ptr<OfflineEdit>;

    using AudioSnapshot = ::AudioSnapshot;
    // Tracks out of range are left out; the lock is held for the copy of the
    // records only.
    AudioSnapshot snapshotAudio(const QList<int>& tracks) const;

    using ClipGain = ::ClipGain;
    // The track gain times the factor plan gives (1 without a plan) baked
    // into every source of the track, the gain then 1; result: that product,
    // 1 when nothing changed. A plan's 1 changes nothing.
    OfflineEditPtr gainBakeEdit(int trackIndex, std::function<float(const AudioSnapshot&)> plan = {});
    // Factors baked into clips' source frames, one entry after another as
    // bakeClipGain would; plan lists them from the snapshot of the tracks.
    // result: the number of entries baked.
    OfflineEditPtr clipBakesEdit(const QList<int>& tracks,
                                 std::function<QList<ClipGain>(const AudioSnapshot&)> plan);
    OfflineEditPtr mergeEdit(int trackIndex, const QList<int>& clipIndices);
    OfflineEditPtr silenceEdit(int trackIndex, float thresholdDb, double minDurationSec, double truncateToSec);
    OfflineEditPtr declickEdit(int trackIndex, double startSec, double endSec, float thresholdDb, double sensitivity);

    // The internal clipboard.
    Q_INVOKABLE bool copyTracks(const QVariantList& trackIndices);
    Q_INVOKABLE bool copyClips(const QVariantList& clipsList);
    Q_INVOKABLE bool copyRegion(double startSec, double endSec, const QVariantList& trackIndices);
    Q_INVOKABLE bool copyTrackRegions(const QVariantMap& regions);
    Q_INVOKABLE int clipboardTrackCount() const { return int(m_clipboard.size()); }
    Q_INVOKABLE void clearClipboard();
    int pasteClipboardInternal(int trackIndex, double timelineStartSec, bool ripple);
    const QList<ClipboardTrack>& clipboard() const { return m_clipboard; }

    // The playback plan: published at the release of the model lock after
    // any change, read by the output thread without the lock.
    const PlanPublisher& planPublisher() const;
    // The plan last published, to hold (and free) on a thread that is no
    // audio thread.
    std::shared_ptr<const PlaybackPlan> playbackPlan() const;
    // The runner of the document's long operations (null: they run at once).
    void setJobRunner(JobRunner* runner);

    // One track read under the model lock, held for as long as the view
    // lives (see TrackReadView): for readers off the GUI thread, and for
    // those that need several of the track's records to agree.
    TrackReadView readTrack(int index) const;

signals:
    void countChanged();
    void armedChanged();
    void hasClipboardChanged();
    void trackDeviceChanged(int index, const QString& deviceId);
    void trackArmedChanged(int index, bool armed);
    void trackPeaksUpdated(int index);
    void trackLevelsChanged();
    void clipsChanged(int index);
    void clipTrimmed(int trackIndex, int clipIndex, double newStartSec, double newLengthSec);
    void clipGainChanged(int trackIndex, int clipIndex);
    // A finished import is installed on the track between these two (GUI
    // thread): its new source, then its clip. sourceIdx is the source it
    // added, -1 when it was dropped after all.
    void importLanding(int index);
    void importLanded(int index, int sourceIdx);
    // A setting of the track's effect chain changed (an effect switched, a
    // value set, a preset or a project applied).
    void trackFxChanged(int index);
    void noiseProfileChanged();
    // A de-click run as a job is over: the clicks it repaired.
    void deClickDone(int index, int count);

private slots:
    void checkRNNoiseProcessing(int trackIndex);
    void onRNNoiseFinished(int trackIndex, int sourceIdx, const QList<float>& processedSamples);

private:
    friend struct TrackModelProbe;
    // Long operations as job types of their own files: each takes what it
    // reads from the document, works without the lock and installs its result.
    class DeclickJob; // TrackModelDeclick.cpp
    class ImportJob;  // TrackModelImport.cpp
    Track* track(int index) const;
    // The published count, not the vector: input threads check a row outside
    // the lock (to signal it) while the GUI thread may be appending a track.
    bool validIndex(int index) const { return index >= 0 && index < m_trackCount.load(std::memory_order_relaxed); }
    static double referenceRate(const Track& t);
    static int referenceChannels(const Track& t);
    static qint64 trackEnd(const Track& t);
    std::unique_ptr<Track> makeTrack(const QString& name, const QColor& color);
    std::unique_ptr<Track> trackFromSnapshot(const QVariantMap& snapshot);
    AudioSource sourceFromPrepared(PreparedSource&& prepared) const;
    // The document swap of replaceTracks and reset.
    void swapTracks(std::vector<std::unique_ptr<Track>>&& fresh);
    void giveChain(Track& t);
    // Chains of tracks taken out of the list (after the views were told),
    // to be deleted by sweepRetiredChains once no mix copy holds them.
    void retireChains(const std::vector<std::unique_ptr<Track>>& gone);
    void retireChain(Track& t);
    void scheduleChainSweep(int delayMs);
    void sweepRetiredChains();
    void emitClipSignals(int trackIndex);
    // The flat cache goes, the plan stays: a take's growth reaches the plan
    // through its live length.
    static void dropFlatCache(Track& t);
    static bool trackPlanCurrent(const Track& t);
    static std::shared_ptr<const PlaybackPlan::Track> makeTrackPlan(const Track& t);
    // The track as it stands now, lock held: its plan, or one made afresh
    // when an edit still holding the lock changed it since.
    static std::shared_ptr<const PlaybackPlan::Track> trackSnapshot(const Track& t);
    // The model lock's release hook: plans the tracks that changed and
    // publishes the plan when anything did.
    void refreshPlan();
    void schedulePlanSweep();
    AudioSource makeSource(int sampleRate, int channels) const;
    qint64 deleteRegionOne(int index, double startSec, double endSec, bool ripple);
    qint64 deleteRegionAny(int index, double startSec, double endSec, bool ripple);
    void clearRegionOne(int index, double startSec, double endSec);
    void splitOne(int index, double atSec);
    qint64 removeGapsOne(int index);
    bool copyRangeInto(const Track& t, int index, double startSec, double endSec, QList<ClipboardTrack>& out) const;
    bool finishCopy(QList<ClipboardTrack>&& entries);
    void rippleOpenLocked(int index, qint64 at, qint64 frames);
    static void applyOverlapCrossfade(QList<Clip>& clips);
    static int shareSource(QList<AudioSource>& dst, const AudioSource& src, QHash<const void*, int>& memo);
    // Adds a source where one was let go, else at the end, and returns its
    // index; so a long edit's merges do not lengthen the list without end.
    static int placeSource(QList<AudioSource>& list, AudioSource&& source);
    static void sortByStart(QList<Clip>& clips);
    // Sorts the track's clips by start, keeping the open take's index on its
    // clip; returns where the clip at index `follow` went (-1 for none).
    static int sortTrackClips(Track& t, int follow = -1);
    static bool clipFitsSource(const Clip& clip, const AudioSource& source);
    static double clipSourceRate(const Track& t, const Clip& c);
    static void shiftEnvelopeStart(Clip& c, qint64 frames, double rate);
    static QList<int> distinctIndices(const QVariantList& list);
    static QVariantList envelopeToList(const QList<EnvelopeNode>& env);
    static QList<EnvelopeNode> envelopeFromList(const QVariantList& list);

public:
    using DenoiseJobKey = ::DenoiseJobKey;

private:
    using BuiltSamples = ::BuiltSamples;
    // A writable copy of a source's samples, in a mapping when the source is
    // mapped (the heap when no mapping can be had); empty for none. An hour
    // takes seconds, most of them in the first touch of the new pages:
    // progress hears the share copied.
    static BuiltSamples copySamples(const AudioSource& s, const OfflineEdit::Progress& progress = {});
    // The copies behind it: into memory the caller has, and into a new list.
    static void copyFloats(float* to, const float* from, qint64 count, const OfflineEdit::Progress& progress = {});
    static QList<float> copiedList(const float* from, qint64 count, const OfflineEdit::Progress& progress = {});
    // count zeros to write into, mapped from the size at which an added
    // source is.
    static BuiltSamples zeroSamples(qint64 count);
    // Peaks and pyramid levels of what was written (any thread); progress
    // hears the share measured.
    static void measureBuilt(BuiltSamples& b, int channels, const OfflineEdit::Progress& progress = {});
    // GUI thread, before the lock: the pyramid of the new content, ready.
    static std::shared_ptr<AudioMipmap> pyramidOf(const BuiltSamples& b, int channels, int sampleRate);
    // Lock held: the record takes the new content and a new identity (the
    // holders of the old record keep the old audio with its caches), O(1).
    // The old record goes to `dead`, to be let go once the lock is released.
    static void installBuiltLocked(AudioSource& s, BuiltSamples&& b, std::shared_ptr<AudioMipmap> pyramid,
                                   QList<AudioSource>& dead);
    // Lock held: the mix cache leaves the track without being freed there;
    // the caller drops `dead` after the lock.
    static void retireFlatCache(Track& t, QList<QList<float>>& dead);
    // Lock held: the track a snapshot part was taken of, when it is still in
    // the list, not recording, with the clips and the source contents it had
    // (a source let go since counts as unchanged); null otherwise.
    Track* unchangedTrack(const AudioSnapshot::Part& part, int* trackIndex);
    static bool sameClips(const QList<Clip>& a, const QList<Clip>& b);

    using StagedSource = ::StagedSource;
    static StagedSource stageSource(const Track& t, int sourceIdx);
    // Seconds from the interface as a frame, truncated toward zero; a value
    // that is not a number counts as 0, and none leaves the frame range.
    static qint64 offlineFrame(double sec, double rate);
    // The source the staged input came from, when it is still on its track
    // with unchanged samples; null otherwise. The caller holds the lock.
    AudioSource* stagedTarget(const StagedSource& staged, int* trackIndex);
    // Writes `frames` interleaved frames into the staged source from `fromFrame`,
    // under the lock. False (and a log line) when the source changed or went.
    bool installFrames(const StagedSource& staged, qint64 fromFrame, const float* frames, qint64 count,
                       const char* tag);
    void finishNoiseReduce(const StagedSource& staged, BuiltSamples&& processed, float reductionDb,
                           float sensitivity);

    void finishRNNoiseJob(DenoiseJobKey key, const std::weak_ptr<std::atomic<quint64>>& identity, quint64 version,
                          const QList<float>& samples);

    std::unique_ptr<PlanPublisher> m_plans = std::make_unique<PlanPublisher>();
    std::shared_ptr<const PlaybackPlan> m_plan; // the published one, under the lock
    std::atomic<bool> m_planSweepQueued{false};
    std::atomic<bool> m_planReclaimDue{false}; // a plan was retired under the lock just released
    mutable ModelMutex m_mutex;
    QPointer<JobRunner> m_jobRunner;
    QMap<DenoiseJobKey, RNNoiseWorker*> m_rnnoiseWorkers;
    // Sources (by identity) that a running noise reduction reads, with the
    // number of such jobs: they are not released while it runs.
    QHash<const void*, int> m_noiseJobReads;
    RecoveryWorker* m_recoveryWorker = nullptr;
    quint64 m_recoveryGeneration = 0; // counts the writers created
    std::vector<std::unique_ptr<Track>> m_tracks;
    struct RetiredChain
    {
        // Guarded: the edit history still deletes the chain of a track it
        // removed itself.
        QPointer<TrackFxChain> chain;
        std::weak_ptr<const void> hold;
    };
    QList<RetiredChain> m_retiredChains;
    bool m_chainSweepQueued = false;
    std::atomic<int> m_trackCount{0};
    QList<ClipboardTrack> m_clipboard;
    QList<float> m_noiseProfile;
};

// Declared under the name the saved states have always carried in a QVariant.
Q_DECLARE_METATYPE(TrackModel::TrackAudioState)
