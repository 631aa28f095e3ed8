#pragma once

#include "RecoveryJob.h"

#include <QFile>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Writes a crash-safe float WAV copy of every take while it is recorded. The
// producers queue jobs (under the track model's lock), or push a take's blocks
// into the stream a Feed job attached to its copy (without any lock); the
// thread does all file work outside every lock and never touches the model.
// Destroying the writer drains the queue and the streams before the thread
// ends.
//
// The thread, its lock and its wake-up are the standard library's, not Qt's:
// QWaitCondition releases and retakes a QMutex inside Qt's library and
// QThread::wait learns of the thread's end there too, where ThreadSanitizer
// sees neither, so under the sanitizer every job handed over and every copy
// closed at the end looked unordered with the thread that used it.
class RecoveryWorker : public QObject
{
public:
    explicit RecoveryWorker(QObject* parent = nullptr);
    ~RecoveryWorker() override;

    void enqueueOpenJob(int trackIndex, int sourceIdx, int sampleRate, int channels);
    void enqueueAppendJob(int trackIndex, int sourceIdx, const float* samples, int count);
    void enqueueCloseJob(int trackIndex, int sourceIdx);
    // From then on the copy also takes what stream holds, in order after the
    // jobs queued before this one. A copy that is not open closes the stream
    // at once, so its producer learns that the copy lacks its blocks.
    void enqueueFeedJob(int trackIndex, int sourceIdx, std::shared_ptr<RecoveryStream> stream);

    QString folder() const { return m_folder; }
    static QString copyPath(const QString& folder, int trackIndex, int sourceIdx);
    // The name of the copy a file of the folder is being made into (a hidden
    // one, until the copy's header is on disk); empty for any other file.
    static QString copyOfPending(const QString& fileName);
    // Removes a file of the recovery folder unless it is a copy a writer is
    // still filling (one made after its remover looked at the document), which
    // stays: *inUse tells. False when a file that was free could not go.
    static bool removeUnlessWritten(const QString& path, bool* inUse = nullptr);

private:
    struct OpenRecoveryFile
    {
        std::shared_ptr<QFile> file;
        int channels = 2;
        int sampleRate = 48000;
        qint64 framesWritten = 0;
        std::shared_ptr<RecoveryStream> stream;
        bool refusalLogged = false;
        bool failed = false; // a write fell short: nothing more goes in
    };
    using CopyTable = QMap<QPair<int, int>, OpenRecoveryFile>;

    void run();
    void enqueue(RecoveryJob&& job);
    void processJob(const RecoveryJob& job);
    // The copy at path, open for its blocks; null, with a warning, when it
    // cannot be made.
    static std::shared_ptr<QFile> createCopy(const QString& path, int sampleRate, int channels);
    static void appendToCopy(const QPair<int, int>& key, OpenRecoveryFile& copy, const float* samples, qint64 count);
    static void updateHeader(OpenRecoveryFile& copy);
    // Writes whatever the streams hold; true when it wrote anything.
    bool drainStreams();
    void drainStream(const QPair<int, int>& key, OpenRecoveryFile& copy);
    void detachStream(const QPair<int, int>& key, OpenRecoveryFile& copy);

    bool m_running = true;
    QQueue<RecoveryJob> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_folder;
    CopyTable m_open;
    int m_streams = 0; // copies with a stream attached; the writer's thread alone
    std::thread m_thread; // last: started once everything above is set up
};
