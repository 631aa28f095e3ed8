#pragma once

#include "RecoveryJob.h"

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// Writes a crash-safe float WAV copy of every take while it is recorded. The
// producers queue jobs (under the track model's lock); the thread does all file
// work outside every lock and never touches the model. Destroying the writer
// drains the queue before the thread ends.
class RecoveryWorker : public QThread
{
public:
    explicit RecoveryWorker(QObject* parent = nullptr);
    ~RecoveryWorker() override;

    void enqueueOpenJob(int trackIndex, int sourceIdx, int sampleRate, int channels);
    void enqueueAppendJob(int trackIndex, int sourceIdx, const float* samples, int count);
    void enqueueCloseJob(int trackIndex, int sourceIdx);

    QString folder() const { return m_folder; }
    static QString copyPath(const QString& folder, int trackIndex, int sourceIdx);

protected:
    void run() override;

private:
    struct OpenRecoveryFile
    {
        std::shared_ptr<QFile> file;
        int channels = 2;
        int sampleRate = 48000;
        qint64 framesWritten = 0;
    };

    void enqueue(RecoveryJob&& job);
    void processJob(const RecoveryJob& job);

    bool m_running = true;
    QQueue<RecoveryJob> m_queue;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QString m_folder;
    QMap<QPair<int, int>, OpenRecoveryFile> m_open;
};
