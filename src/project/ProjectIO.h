#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class ChapterModel;
class JobContext;
class JobRunner;
namespace ProjectArchive {
struct Extraction;
}
class QJsonArray;
class QJsonObject;
class TrackModel;
class TranscriptionManager;

// The project service: owns the current episode's file path, metadata, dirty
// state and the folder that holds what was extracted from the open archive;
// saves the document (tracks, sources, clips, effect chains, chapters,
// transcripts, metadata) into a project archive and opens one (or a plain JSON
// project) back into the models; arms the crash-recovery backup.
//
// The calls are made on the GUI thread. What reads or writes the episode's
// audio (the reading of open and of a restore, the writing of save and of the
// backup) runs as a document-wide job of the job runner, on its worker
// thread; the results go in place on the GUI thread. open, save, newProject
// and recoverProject wait for their job while the runner goes on with the
// event loop, so their callers still have the result and the signals when
// the call returns; the backup does not wait. A save asked for while another
// job runs (an edit, an export) waits for it and then saves the document as
// that job left it; new, open and restore are refused while another job
// runs, and so is a save while one of them, or another save, runs. A backup
// that comes due meanwhile is postponed, silently. Changes of a take being
// recorded reach markDirty queued from the input thread.
//
// The members are implemented in six files: ProjectIO.cpp (state, new),
// ProjectIOSave.cpp (the save job), ProjectIOOpen.cpp (the open job),
// ProjectIODescription.cpp (project.json), ProjectIORecovery.cpp (the backup
// and restore jobs) and ProjectIORetitle.cpp (retitling a saved archive).
class ProjectIO : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentPathChanged)
    Q_PROPERTY(QString currentDisplayName READ currentDisplayName NOTIFY currentPathChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QVariantMap metadata READ metadata WRITE setMetadata NOTIFY metadataChanged)
    Q_PROPERTY(bool hasRecoveryProject READ hasRecoveryProject NOTIFY hasRecoveryChanged)
    // While open() works: the window keeps drawing, with this progress.
    Q_PROPERTY(bool opening READ isOpening NOTIFY openingChanged)
    Q_PROPERTY(int openProgress READ openProgress NOTIFY openProgressChanged)
    Q_PROPERTY(QString openProgressText READ openProgressText NOTIFY openProgressChanged)

public:
    // Where a source that the extraction folder lacks may be looked for.
    // Only applying the recovery description itself may read the recovery
    // folder: a plain open never takes audio from a backup of another document.
    enum class SourceFallback { Silence, RecoveryFolder };

    explicit ProjectIO(QObject* parent = nullptr);
    ~ProjectIO() override;

    // Cross references handed over at start-up; held as guarded pointers.
    // Without a job runner of the program's, the service makes one of its own
    // when it first needs one.
    void setJobRunner(JobRunner* runner);
    JobRunner* jobRunner();
    void setTrackModel(TrackModel* model);
    void setTranscriptionManager(TranscriptionManager* manager);
    void setChapterModel(ChapterModel* model);
    TrackModel* trackModel() const;
    TranscriptionManager* transcriptionManager() const;
    ChapterModel* chapterModel() const;

    // The change signals that make the project dirty: the track model's count,
    // clips, data, input device and clip gain, the chapter model's count and
    // data (not the end-time update of an episode duration write), and the
    // transcript store's finished and state changes. Any pointer may be null.
    static void connectDirtyTracking(ProjectIO* io, TrackModel* tracks, ChapterModel* chapters,
                                     TranscriptionManager* transcripts);

    QString currentPath() const { return m_currentPath; }
    QString currentDisplayName() const;
    bool isDirty() const { return m_dirty; }
    QVariantMap metadata() const { return m_metadata; }
    void setMetadata(const QVariantMap& metadata);
    bool hasRecoveryProject() const;

    void setDirty(bool dirty);
    void setCurrentPath(const QString& path);
    bool isLoading() const { return m_loading; }
    // While the runner runs this service's open.
    bool isOpening() const;
    int openProgress() const { return m_openProgress; }
    QString openProgressText() const;

    // Saves to path, or to currentPath when path is empty. False with
    // lastError() set when nothing was saved; the previous file, the dirty
    // state, currentPath and the recovery folder are then as they were.
    // Asked for while an edit or an export runs, it waits for that job and
    // saves what the job left.
    Q_INVOKABLE bool save(const QString& path);
    Q_INVOKABLE bool save() { return save(QString()); }
    // False with lastError() set when nothing was loaded; the open document,
    // its metadata, path, dirty state and extraction folder are then untouched.
    // The archive is read on the runner's worker while this thread goes on
    // with its events (the window keeps drawing, showing the progress); the
    // result and the signals still come before the call returns. The
    // extraction is refused at once when the temporary folder lacks the room.
    // While it runs, open, save, newProject and recoverProject are refused.
    Q_INVOKABLE bool open(const QString& path);
    // False (nothing done, lastError() set) while a track records.
    Q_INVOKABLE bool newProject();
    Q_INVOKABLE void markDirty();
    Q_INVOKABLE QString lastError() const { return m_lastError; }

    // The crash-recovery backup (ProjectIORecovery.cpp).
    Q_INVOKABLE bool recoverProject();
    // Stops the timer, and removes the recovery folder: it is gone when the
    // call returns, and what it held is deleted on the removals' thread
    // (MmapAudioBuffer::waitForRemovals). While any track records, the
    // recovery writer keeps running and the copies of the open takes stay
    // (they are the only copy of the take until it ends); the other files
    // of the folder go.
    Q_INVOKABLE void discardRecovery();
    QString recoveryDir() const;
    QByteArray buildProjectJsonForRecovery() const;

    // Retitling a saved episode without loading it (ProjectIORetitle.cpp).
    Q_INVOKABLE bool updateProjectPathAndTitle(const QString& oldProjPath, const QString& newProjPath,
                                               const QString& newTitle);

    // The project description (ProjectIODescription.cpp). applyProjectJson
    // fails only on text that is not JSON, and then changes nothing; callers
    // set the loading flag around it.
    QByteArray buildProjectJson() const;
    bool applyProjectJson(const QByteArray& json, const QString& extractDir,
                          SourceFallback fallback = SourceFallback::Silence);

    // Archive and WAV helpers kept on the service for its callers.
    bool writeTarball(const QString& path, const QByteArray& projectJson,
                      const QList<QPair<QString, QByteArray>>& files) const;
    bool readTarball(const QString& path, QByteArray& projectJson, const QString& extractDir) const;
    static bool writeWavFloat32(const QString& path, const float* data, qint64 frames, int sampleRate, int channels);
    static bool readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels);

    // The metadata map of a new project.
    static QVariantMap defaultMetadata();

signals:
    void currentPathChanged();
    void dirtyChanged();
    void metadataChanged();
    void projectLoaded();
    void projectSaved();
    void hasRecoveryChanged();
    // After a project opened (or was restored) with sources whose files did
    // not read: they play as silence, and saves keep their original bytes.
    // The message names them for the user.
    void sourcesUnreadable(const QString& message);
    void openingChanged();
    // An open has read its file and is about to replace the document, on the
    // interface thread: the objects of the new one are made next.
    void documentRead();
    void openProgressChanged();

private slots:
    void onModelMutated();
    void saveRecoveryBackup();

private:
    // What the backup last copied to a recovery file, so that a source that
    // moved to another position (tracks removed or reordered) is copied again
    // instead of leaving a stale copy under its new position.
    struct RecoveryCopy
    {
        const void* identity = nullptr;
        quint64 version = 0;
        // The recovery writer's copy of a take seen recording: once the take
        // ended complete, it holds whatever version the take ended with.
        bool take = false;
        // The identity itself, held weakly: once it has expired, its address
        // may belong to a new source and proves nothing.
        std::weak_ptr<const void> alive;
        // The file in the recovery folder that holds it.
        QString file;
    };

    // The recovery description: the project description with the stored
    // path (built where the models live), and the copies' names put in it
    // (any thread).
    QJsonObject recoveryDescriptionBase() const;
    static QByteArray recoveryDescription(QJsonObject root, const QHash<QString, RecoveryCopy>& copies);
    QByteArray buildProjectJsonForRecovery(const QHash<QString, RecoveryCopy>& copies) const;
    // Moves the recovery folder dir (or, with names in `keep`, every entry
    // of it but those) into a new folder beside it and has that folder
    // removed on the removals' thread: O(1) here, whatever the backup holds.
    static void putRecoveryAside(const QString& dir, const QSet<QString>& keep);
    // Hands the folders that discards of an earlier run left beside the
    // recovery folder to the removals' thread.
    void removeDiscardedRecovery() const;
    // True (and lastError() set) when a track records, which refuses new,
    // open and restore: they would reset the model under the take.
    bool refuseWhileRecording();
    // How a job of this service meets the others. A save waits behind an
    // edit or an export under way; a job that replaces the document (new,
    // open, restore) has nothing wait behind it; the backup, which nobody
    // asked for, lets edits go on, gives way, and is postponed when it meets
    // another job.
    enum class JobKind { Save, Replace, Backup };
    // One of the service's long operations as a type of its own: begin takes
    // its inputs on this thread when its turn comes (at once, unless it
    // waits), work runs on the runner's worker without touching the service
    // or the models, and finish installs the result on this thread again.
    // The object lives as long as the runner holds the job.
    struct Job
    {
        virtual ~Job() = default;
        virtual void begin() {}
        virtual void work(JobContext& context) = 0;
        virtual void finish() = 0;
    };
    class SaveJob;    // ProjectIOSave.cpp
    class OpenJob;    // ProjectIOOpen.cpp
    class BackupJob;  // ProjectIORecovery.cpp
    class RestoreJob; // ProjectIORecovery.cpp
    // Starts a document-wide job on the runner. False, with lastError() set
    // to the runner's reason (or, while this service opens or saves, to the
    // text that names it), when the runner refuses it; a refused backup
    // leaves lastError() as it was. A job given `giveWay` (the backup) stops
    // at its next piece for any job started after it, rather than refusing
    // that one.
    bool runJob(JobKind kind, const QString& label, std::shared_ptr<Job> job,
                std::shared_ptr<std::atomic<bool>> giveWay = {});
    bool runJob(JobKind kind, const QString& label, std::function<void()> begin,
                std::function<void(JobContext&)> work, std::function<void()> finish,
                std::shared_ptr<std::atomic<bool>> giveWay = {});
    // The labels of this service's jobs, which the runner shows while they run.
    static QString openLabel();
    static QString saveLabel();
    // Emits openingChanged when isOpening() changed since it last did.
    void noteOpening();
    // The share of the open's progress that the extraction takes.
    static constexpr int kExtractionPercent = 95;
    // A fresh extraction folder in the temporary location; null with
    // lastError() set when it cannot be made.
    std::unique_ptr<QTemporaryDir> makeExtractionFolder();
    // Replaces the open project's extraction folder (the old one is removed).
    void adoptExtractionFolder(std::unique_ptr<QTemporaryDir> folder);
    // Lets go of the extraction folder, removed in the background.
    void dropExtractionFolder();
    // An extraction folder holds sources as large as the episode: it goes
    // on the removals' thread, not in this one's next seconds of frames.
    static void putAwayFolder(std::unique_ptr<QTemporaryDir>& folder);
    QString extractionPath() const;
    void setLastError(const QString& text);
    // The loading flag with its set/clear pair in one place.
    void setLoading(bool loading) { m_loading = loading; }
    // A description read with its sources into what the models take at once
    // (ProjectIOPrepared.h). Preparing reads files and touches no model and
    // no member, so it runs on any thread; installing puts it in place on the
    // GUI thread, false (nothing changed, lastError() set) while a take
    // records.
    struct PreparedDocument;
    static void prepareDocument(const QJsonObject& root, const QString& extractDir, SourceFallback fallback,
                                const QString& recoveryFolder, const ProjectArchive::Extraction* extraction,
                                const std::function<void(int done, int total)>& progress, PreparedDocument* out);
    bool installDocument(PreparedDocument&& doc);
    // newProject's reset of the models and the service, on this thread.
    bool resetToNewProject();
    void setOpenProgress(int percent);
    // A source whose file is in the document but does not read stands in as
    // silence; the file it came from (in the extraction folder) is what saves
    // write for it, so that a reader that cannot read it never costs its audio.
    struct UnreadableSource
    {
        std::weak_ptr<const void> identity; // the stand-in's, as SourceView::identity
        QString file;
        QString trackName;
    };
    void noteUnreadableSource(int row, int sourceIdx, const QString& file);
    // The original file for the source that a view shows, or empty.
    QString unreadableSourceFile(const void* identity) const;
    void reportUnreadableSources();
    // Fills empty metadata from the podcast folder's podcast.json.
    void mergePodcastFolder(const QString& projectPath);

    QPointer<JobRunner> m_jobRunner;
    std::unique_ptr<JobRunner> m_ownJobRunner;
    QPointer<TrackModel> m_trackModel;
    QPointer<TranscriptionManager> m_transcriptionManager;
    QPointer<ChapterModel> m_chapterModel;
    QString m_currentPath;
    QString m_lastError;
    QVariantMap m_metadata;
    bool m_dirty = false;
    bool m_loading = false;
    // The value of isOpening() that openingChanged last announced.
    bool m_openingAnnounced = false;
    // Counts the changes that made the document dirty: a save knows whether
    // one came while it wrote.
    quint64 m_changes = 0;
    int m_openProgress = 0;
    QTimer* m_recoveryTimer = nullptr;
    std::unique_ptr<QTemporaryDir> m_extractDir;
    QList<UnreadableSource> m_unreadableSources;
    // Keyed by the recovery file name ("track%1_src%2.wav").
    QHash<QString, RecoveryCopy> m_recoveryCopies;
    quint64 m_recoveryCopySerial = 0;
    // Counts the discards of the recovery folder, shared with a backup's job:
    // a backup that sees a discard after it wrote takes back what it wrote.
    std::shared_ptr<std::atomic<quint64>> m_recoveryDiscards = std::make_shared<std::atomic<quint64>>(0);
    static QString backupLabel();
};
