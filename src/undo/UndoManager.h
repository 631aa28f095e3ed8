#pragma once

#include "JobRunner.h"
#include "TrackModel.h"

#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class ChapterModel;
class LambdaCommand;

// Track selector to track list: nothing, an invalid value, -1 or an empty
// list mean every track; a list keeps its in-range entries (repeats
// included); any other single index selects that track, or none when it is
// out of range.
QList<int> parseTrackList(const QVariant& value, int trackCount);

// A clip map (clipsOf) back to a clip snapshot at the given rate. Frame keys
// of the map win over its seconds, and seconds are rounded to the nearest
// frame, so a clip never comes back a frame early; "muted" travels along.
QVariantMap clipMapToSnapshot(const QVariantMap& clipMap, double rate);

// Replaces every clip of the track by the snapshots (frame form), without
// moving anything else.
void restoreTrackClips(TrackModel* model, int trackIndex, const QVariantList& snapshots);

// The edit history. Every undoable edit is one invokable; it captures what its
// undo needs, builds one LambdaCommand and pushes it.
//
// Commands address tracks, clips and nodes by position. So that an undo never
// lands on the wrong track or drops audio that arrived after its step, the
// history watches the track model. A recorded take and an imported file are
// steps of their own, taken when they end (a take when the last track stops
// recording, an import when its audio lands), so the steps before them stay
// whole. Any other change of the track list (rows inserted, removed, moved,
// reset) or of a track's sources that the history did not make itself clears
// it: a history that cannot be replayed exactly must not be replayed at all.
//
// Heavy edits (levels, bakes, merges, silence truncation) run as jobs of the
// job runner when one is set: their audio work leaves the GUI thread, and
// their step is pushed, already performed, when the result is installed.
// While a job works on a track, the edits of that track (and undo and redo)
// are refused with a message (editRefused), so nothing changes beneath it.
// Without a runner they run at once, as every other edit does.
class UndoManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY stackChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY stackChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY stackChanged)
    Q_PROPERTY(QString redoText READ redoText NOTIFY stackChanged)

public:
    // Kinds of edit that merge with their own kind on the same target.
    enum MergeKind {
        MergeRenameTrack = 1,
        MergeSetGain,
        MergeSetPan,
        MergeClipFades,
        MergeClipGain,
        MergeEnvelopeNode,
        MergeMoveChapter,
    };

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    void setTrackModel(TrackModel* model);
    void setChapterModel(ChapterModel* model);
    void setJobRunner(JobRunner* runner);
    JobRunner* jobRunner() const { return m_jobRunner; }
    TrackModel* trackModel() const { return m_trackModel; }
    ChapterModel* chapterModel() const { return m_chapterModel; }

    bool canUndo() const { return m_stack.canUndo(); }
    bool canRedo() const { return m_stack.canRedo(); }
    QString undoText() const { return m_stack.undoText(); }
    QString redoText() const { return m_stack.redoText(); }
    const QUndoStack& stack() const { return m_stack; }

    void adjustUndoLimit();

    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void clear();

    // Split, region and move.
    Q_INVOKABLE void splitAt(double atSec, const QVariant& trackVal = QVariant());
    Q_INVOKABLE void deleteRegion(double startSec, double endSec, bool rippleClose = true,
                                  const QVariant& tracksVal = QVariant());
    Q_INVOKABLE void deleteTrackRegions(const QVariantList& regions, bool rippleClose = false);
    Q_INVOKABLE void deleteClipsInTrack(int trackIndex, const QVariantList& clipIndices, bool rippleClose = false);
    Q_INVOKABLE void moveClips(int srcTrackIndex, const QVariantList& clipIndices, double deltaSec, int dstTrackIndex);
    Q_INVOKABLE void trimClip(int trackIndex, int clipIndex, double deltaStartSec, double deltaEndSec);

    // Merge and gaps.
    Q_INVOKABLE void removeGaps(const QVariant& trackVal = QVariant());
    Q_INVOKABLE void mergeClips(int trackIndex, const QVariantList& clipIndices);
    Q_INVOKABLE void mergeAllClips(int trackIndex);

    // Selections across tracks.
    Q_INVOKABLE void moveMultipleClips(const QVariantList& selectedClips, double deltaSec, int deltaTrack);
    Q_INVOKABLE void deleteMultipleClips(const QVariantList& selectedClips, bool rippleClose = false);

    // Copy and paste.
    Q_INVOKABLE void pasteClips(int trackIndex, const QVariantList& snapshots, bool ripple = false);
    Q_INVOKABLE void copyClipToTrack(int srcTrackIndex, const QVariantList& clipIndices, int dstTrackIndex,
                                     double timelineStartSec, bool ripple = false);
    Q_INVOKABLE void copyMultipleClipsToTrack(const QVariantList& clipsToCopy, int targetTrackIndex,
                                              double timelineStartSec, bool ripple = false);
    Q_INVOKABLE void pasteMultipleClipSnapshots(int targetTrackIndex, const QVariantList& snapshotsWithTrack,
                                                double timelineStartSec, bool ripple = false);
    Q_INVOKABLE void pasteClipboard(int targetTrackIndex, double timelineStartSec, bool ripple = false);

    // Chapters.
    Q_INVOKABLE void addChapterAtSec(double sec, const QString& title = QString());
    Q_INVOKABLE void removeChapter(int idx);
    Q_INVOKABLE void moveChapterToSec(int idx, double sec);
    Q_INVOKABLE void renameChapter(int idx, const QString& title);
    Q_INVOKABLE void clearChapters();

    // Tracks.
    Q_INVOKABLE void renameTrack(int trackIndex, const QString& newName);
    Q_INVOKABLE void setGain(int trackIndex, float newGain);
    Q_INVOKABLE void setPan(int trackIndex, float newPan);
    Q_INVOKABLE void moveTrack(int from, int to);
    Q_INVOKABLE void toggleMute(int trackIndex);
    Q_INVOKABLE void toggleSolo(int trackIndex);
    Q_INVOKABLE void toggleArmed(int trackIndex);
    Q_INVOKABLE void addTrack(const QString& name);
    Q_INVOKABLE void removeTrack(int trackIndex);

    // Clip gain, fades and envelope.
    Q_INVOKABLE void setClipFades(int trackIndex, int clipIndex, double fadeInSec, double fadeOutSec);
    Q_INVOKABLE void setClipGain(int trackIndex, int clipIndex, float gain);
    Q_INVOKABLE void addEnvelopeNode(int trackIndex, int clipIndex, double timeSec, float gain);
    Q_INVOKABLE void removeEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex);
    Q_INVOKABLE void setEnvelopeNode(int trackIndex, int clipIndex, int nodeIndex, double timeSec, float gain);
    Q_INVOKABLE void clearClipEnvelope(int trackIndex, int clipIndex);

    // Recording and import. A take needs no call: it becomes a step when the
    // recording stops. An import becomes one when its audio lands; with
    // trackIndex -1 it goes to a new track, which its step removes on undo.
    // False when the import could not start (nothing then changes).
    Q_INVOKABLE bool importAudioFile(int trackIndex, const QString& filePath, double timelineStartSec);

    // Audio processing.
    Q_INVOKABLE void clearAudio(const QVariant& trackVal = QVariant());
    // The number of silences shortened; run as a job, -1 at once and the
    // number later through silenceTruncated.
    Q_INVOKABLE int truncateSilence(int trackIndex, float thresholdDb, double minDurationSec, double truncateToSec);
    Q_INVOKABLE bool noiseReduce(int trackIndex, int clipIndex, float reductionDb = 12.0f, float sensitivity = 6.0f);

    // Levels. Each undo puts back the samples the bake replaced (and the
    // track gain of before), so nothing a bake clipped is lost.
    Q_INVOKABLE void normalizeTrack(int trackIndex, double targetDb);
    Q_INVOKABLE void autoLevelAllTracks(double targetDb);
    Q_INVOKABLE void normalizeClipPeak(int trackIndex, int clipIndex, double targetDb);
    Q_INVOKABLE void normalizeTrackPeak(int trackIndex, double targetDb);
    Q_INVOKABLE void dynamicNormalizeClip(int trackIndex, int clipIndex, double targetLufs);
    Q_INVOKABLE void dynamicNormalizeTrack(int trackIndex, double targetLufs);
    Q_INVOKABLE void dynamicNormalizeTracks(const QVariantList& tracks, double targetLufs);
    Q_INVOKABLE void dynamicNormalizeAllTracks(double targetLufs);

signals:
    void stackChanged();
    void dynNormClipApplied(int trackIndex, int clipIndex, double gainDb);
    // A silence truncation run as a job is over: the silences it shortened
    // (0 when none, or when the track changed meanwhile).
    void silenceTruncated(int trackIndex, int count);
    // An edit was refused: a job works on its track.
    void editRefused(const QString& message);
    // The history dropped its steps because the document changed beneath it.
    void historyInvalidated();

private:
    // Holds the history's own edits apart from edits made elsewhere.
    class Applying
    {
    public:
        explicit Applying(UndoManager* m);
        ~Applying();
        // One scope, one count: a copy would end it twice.
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;

    private:
        UndoManager* m_manager;
    };

    // Pushes a command; drops it when its first redo found nothing it could do.
    void push(LambdaCommand* command);

    // A heavy edit's landing: given the install of its results, it captures
    // what the step needs around it and pushes the step.
    using Land = std::function<void(const std::function<bool()>& install)>;
    // Computes the edits (as one job of the runner, or at once without one)
    // and lands them, under the history's own scope. False when there is
    // nothing to run or the runner refused the job.
    bool runEdits(const QString& label, const QList<TrackModel::OfflineEditPtr>& edits, Land land);
    // A merge of the track's clips as one step; its redo puts back the
    // merged take the first run made.
    void runMerge(const QString& text, int trackIndex, const QList<int>& clipIndices);
    // A level step's landing: the states and gains of the tracks before and
    // after the install are its undo and redo; announce runs after each
    // application. Pushed only when the install changed something, or always.
    Land levelLand(const QString& text, const QList<int>& tracks, std::function<void()> announce = {},
                   bool always = false);
    // True, with the message sent, when a job works on one of the tracks.
    bool refuseBusy(const QList<int>& tracks);
    // True, with the message sent, while any job runs.
    bool refuseWhileBusy();
    // The start every edit of the history shares: nothing, when a job works
    // on one of the tracks (the message sent, whatever else holds), when there
    // is no document or when the edit has nothing to do (ready false);
    // otherwise the history's own scope, open until the edit returns.
    std::optional<Applying> openEdit(const QList<int>& tracks, bool ready = true);
    // The same for an edit that reaches any track: refused while any job runs.
    std::optional<Applying> openEditAll(bool ready = true);
    // The step at a stack position, null outside the stack.
    LambdaCommand* stepAt(int index) const;
    // After a step ran one way: the document lets go of the sources nothing
    // plays any more, and the step keeps them (only it can lead back to a
    // state that plays them); before it runs the other way it gives them back.
    void keepReleased(LambdaCommand* step, bool redone);
    void giveBackReleased(LambdaCommand* step, bool redone);
    bool trackRecording(int trackIndex) const;
    bool anyRecording() const;
    int clipCount(int trackIndex) const;
    QVariantList trackSnapshots(int trackIndex) const;
    // The clip snapshots of each listed track; false, with nothing saved
    // worth using, when one of them records (the command must not push).
    bool saveTrackSnapshots(const QList<int>& tracks, QMap<int, QVariantList>& saved) const;
    // Saved audio states by track, and the closure that puts them back.
    std::function<void()> restoreStatesFn(const QMap<int, QVariant>& states);

    struct NoiseJob;
    using LevelEntry = TrackModel::ClipGain;
    void pushClipEntries(const QString& text, const QList<int>& tracks,
                         std::function<QList<LevelEntry>(const TrackModel::AudioSnapshot&)> plan);
    // A finished noise reduction of a step of this history: taken into the
    // step (and withdrawn again when the step is undone) instead of clearing
    // the history. False when the change is not such a result.
    bool takeNoiseResult(int trackIndex, const QList<quintptr>& signature);

    struct TakeStart;
    struct ImportTrack;
    // A take opening or closing on the track explains the change of its
    // signature: followed, not a reason to clear the history.
    bool followTake(int trackIndex, const QList<quintptr>& signature);
    void pushTakes();
    void onImportLanding(int trackIndex);
    void onImportLanded(int trackIndex, int sourceIdx);

    void watchModel();
    void onTrackListChanged();
    void onTrackContentChanged(int trackIndex);
    void refreshSignatures();
    QList<quintptr> signatureOf(int trackIndex) const;
    void invalidate(const char* why);

    QUndoStack m_stack;
    TrackModel* m_trackModel = nullptr;
    ChapterModel* m_chapterModel = nullptr;
    QPointer<JobRunner> m_jobRunner;
    int m_applying = 0;
    QList<QList<quintptr>> m_signatures;
    QList<std::shared_ptr<NoiseJob>> m_noiseJobs;
    QList<std::shared_ptr<TakeStart>> m_takes;
    QList<std::weak_ptr<ImportTrack>> m_importTracks;
    // The state of the track an import is landing on, from just before it.
    int m_landingTrack = -1;
    QVariant m_landingBefore;
};
