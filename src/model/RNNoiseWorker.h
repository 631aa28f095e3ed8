#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>

#include <functional>

// One offline noise-suppression job: the whole of one source, run through
// RNNoise at 48 kHz per channel on the thread pool. One worker serves one job.
class RNNoiseWorker : public QObject
{
    Q_OBJECT
public:
    explicit RNNoiseWorker(QObject* parent = nullptr);
    ~RNNoiseWorker() override;

    void processOffline(int trackIndex, int sourceIdx, const QList<float>& samples, int sampleRate, int channels);
    // The same with the samples taken on the pool thread: a mapped source's
    // copy is as long as the source, too long for the caller's lock.
    void processOffline(int trackIndex, int sourceIdx, std::function<QList<float>()> takeSamples, int sampleRate,
                        int channels);
    bool isBusy() const { return m_busy; }

    // Linear resampling of one channel; the input itself when the rates match.
    static QList<float> resampleMonoLinear(const QList<float>& in, int fromRate, int toRate);
    // The suppression itself (pool thread); stops early when cancelled is set.
    static QList<float> denoise(const QList<float>& samples, int sampleRate, int channels,
                                const std::atomic<bool>* cancelled = nullptr);

signals:
    void processingStarted(int trackIndex, int sourceIdx);
    void processingFinished(int trackIndex, int sourceIdx, const QList<float>& outSamples);
    void progressUpdated(int trackIndex, int sourceIdx, float progress);

private:
    bool m_busy = false;
    QFuture<QList<float>> m_future;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
