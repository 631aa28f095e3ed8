#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class JobRunner;

// What a job's work function sees of the runner, on the worker thread.
class JobContext
{
public:
    // 0..1; the GUI hears of it through a throttled progressChanged.
    void setProgress(double fraction);
    bool cancelRequested() const;

private:
    friend class JobRunner;
    explicit JobContext(JobRunner* runner) : m_runner(runner) {}
    JobRunner* m_runner;
};

// Runs the document's long operations (open, save, backup, export, whole-track
// level changes, merges, truncation, noise reduction, imports) one after
// another on a worker thread of its own, so the GUI thread paints and the
// document's lock is taken only for the installs. The one place that decides
// whether two such operations may overlap.
class JobRunner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString label READ label NOTIFY busyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // Whether the window shows the running job: false for one nobody asked
    // for, and while nothing runs.
    Q_PROPERTY(bool shown READ shown NOTIFY busyChanged)
    // The label of the first job queued behind the running one that the
    // window shows (a save waiting for an edit to end); empty when none.
    Q_PROPERTY(QString waiting READ waiting NOTIFY busyChanged)

public:
    struct Job
    {
        QString label;              // what the window shows while it runs
        QList<int> tracks;          // the tracks it works on
        bool documentWide = false;  // conflicts with every other job
        // Plain edits and undo wait for it (refused while it runs). A job
        // that only reads what it took by reference, as the crash-recovery
        // backup does, lets them go on.
        bool blocksEdits = true;
        // Set, the job gives way instead of refusing: a conflicting job
        // started meanwhile raises the flag, the work stops at its next
        // piece and the new job runs after it (the crash-recovery backup,
        // which is due again later).
        std::shared_ptr<std::atomic<bool>> giveWay;
        // A request of the user's that may as well run a little later (a
        // save, an export): a job it conflicts with makes it wait its turn
        // instead of refusing it, as Ctrl+S is expected to. It is still
        // refused behind a job that replaces the document, and behind one
        // of its own label, which it would only repeat.
        bool mayWait = false;
        // Open, new, restore: nothing waits behind it, since what waited
        // would work on a document that is gone by then.
        bool replacesDocument = false;
        // A job nobody asked for (the crash-recovery backup, housekeeping):
        // a refusal of it is a log line only, without the refused signal,
        // and its caller postpones it; the window does not show it running.
        bool silent = false;
        // GUI thread, once every job ahead of it that it conflicts with has
        // finished, right before its work: takes what the work reads of the
        // document, so a job that waited sees what those before it installed.
        std::function<void()> begin;
        std::function<void(JobContext&)> work;  // worker thread
        std::function<void()> finish;           // GUI thread, after work, in start order
    };

    explicit JobRunner(QObject* parent = nullptr);
    // Asks the running job to stop, waits for it and drops the finishes not
    // run yet: at quit nothing is installed into a document being torn down.
    ~JobRunner() override;

    // A job that conflicts with a running or queued one (a track in common,
    // or either of them document-wide) is refused, unless every one it
    // conflicts with gives way or it may wait behind them: false, *why holds
    // the message for the user and refused() carries it too (a silent job's
    // refusal is only logged).
    bool start(Job job, QString* why = nullptr);

    bool busy() const;
    QString label() const;
    double progress() const; // <0 while the running job has not said
    bool shown() const;
    QString waiting() const;
    // Whether a job of that label is queued or running.
    bool has(const QString& label) const;
    // Whether an edit of the track must wait: a job on it, or a
    // document-wide one that blocks edits.
    bool isTrackBusy(int track) const;
    // Whether a job that blocks edits is queued or running.
    bool editsBlocked() const;
    // The label of the first job that blocks edits, for the refusal's
    // message (empty when none does).
    QString editsBlockedBy() const;

    // Processes events until no job is queued, running or finishing (but
    // the finish it is called from). Only from the GUI thread; a job's own
    // work must never wait for the runner.
    void waitForIdle();

signals:
    void busyChanged();
    void progressChanged();
    void jobFinished(const QString& label);
    void refused(const QString& message);

private slots:
    void finishFront();
    void showProgress();

private:
    friend class JobContext;
    struct Entry
    {
        Job job;
        // Set on the GUI thread once its begin has run; the worker starts
        // its work only then.
        bool ready = false;
        bool beginning = false;
        bool workDone = false;
    };

    void workerLoop();
    void reportProgress(double fraction);
    static bool conflicts(const Job& a, const Job& b);
    // Runs the begin of every queued job that no job ahead of it conflicts
    // with any more, and lets the worker go on with it. GUI thread.
    void beginReady(bool inFinish = false);
    // Emits busyChanged (and progressChanged) when what the window shows changed.
    void announce();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Jobs in start order, from the one running (or awaiting its finish) to
    // the last queued; guarded by m_mutex.
    std::deque<std::shared_ptr<Entry>> m_queue;
    bool m_stopping = false;
    std::atomic<bool> m_cancel{false};

    std::atomic<double> m_progress{-1.0};
    std::atomic<double> m_progressShown{-1.0};
    std::atomic<bool> m_progressPosted{false};

    int m_finishing = 0; // GUI thread: finishes running right now
    bool m_busyShown = false;
    QString m_labelShown;
    QString m_waitingShown;

    std::thread m_worker;
};
