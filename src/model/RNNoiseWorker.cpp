/*
 * Denoises whole buffers on a pool thread, one at a time, and reports the result by signal.
 * processOffline() starts the task, which fetches the samples and passes them to denoise(); that
 * splits the channels, resamples each to 48000 Hz, filters it frame by frame and converts it back.
 * The busy flag is set at the start and cleared when the watcher reports the end.
 */
#include "RNNoiseWorker.h"

#include "RNNoiseState.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

RNNoiseWorker::RNNoiseWorker(QObject* parent)
    : QObject(parent)
{
}

RNNoiseWorker::~RNNoiseWorker()
{
    if (m_future.isRunning()) {
        // The task checks this flag before each frame, so the wait is short once filtering is
        // under way.
        m_cancelled->store(true, std::memory_order_relaxed);
        m_future.waitForFinished();
    }
}

QList<float> RNNoiseWorker::resampleMonoLinear(const QList<float>& in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.isEmpty() || fromRate <= 0 || toRate <= 0)
        return in;
    const double ratio = double(toRate) / double(fromRate);
    const qsizetype n = qsizetype(std::llround(ratio * double(in.size())));
    QList<float> out(n, 0.0f);
    const qsizetype size = in.size();
    for (qsizetype i = 0; i < n; ++i) {
        // From 24000 to 48000, three samples become six: output 3 lies at 1.5, halfway between
        // inputs 1 and 2, and output 5 at 2.5 repeats the last input.
        const double p = double(i) / ratio;
        const qsizetype j = qsizetype(std::floor(p));
        const double f = p - double(j);
        if (j >= 0 && j < size)
            out[i] = float(in[std::min(j + 1, size - 1)] * f + in[j] * (1.0 - f));
    }
    return out;
}

QList<float> RNNoiseWorker::denoise(const QList<float>& samples, int sampleRate, int channels,
                                    const std::atomic<bool>* cancelled)
{
    if (sampleRate <= 0 || channels <= 0 || samples.isEmpty())
        return samples;
    const qsizetype frames = samples.size() / channels;
    QList<float> result(samples.size(), 0.0f);
    for (int c = 0; c < channels; ++c) {
        QList<float> ch(frames);
        for (qsizetype k = 0; k < frames; ++k)
            ch[k] = samples[k * channels + c];
        QList<float> x = resampleMonoLinear(ch, sampleRate, 48000);
        x.detach();
        // Each channel gets a state of its own, so no filter history crosses over. Without a state
        // the channel passes through unfiltered.
        if (auto state = RNNoiseState::create()) {
            float buf[RNNoiseState::kFrameSize];
            for (qsizetype pos = 0; pos < x.size(); pos += RNNoiseState::kFrameSize) {
                if (cancelled && cancelled->load(std::memory_order_relaxed))
                    break;
                const qsizetype take = std::min<qsizetype>(RNNoiseState::kFrameSize, x.size() - pos);
                // A short last block is padded with zeros, and only its `take` real samples are
                // written back.
                for (qsizetype i = 0; i < RNNoiseState::kFrameSize; ++i)
                    buf[i] = i < take ? x[pos + i] * 32768.0f : 0.0f;
                state->processFrame(buf, buf);
                for (qsizetype i = 0; i < take; ++i)
                    x[pos + i] = buf[i] * (1.0f / 32768.0f);
            }
        }
        const QList<float> back = resampleMonoLinear(x, 48000, sampleRate);
        // Rounding in the two conversions may leave `back` a little shorter or longer than the
        // input; missing frames stay zero and extra ones are dropped.
        for (qsizetype k = 0; k < frames && k < back.size(); ++k)
            result[k * channels + c] = back[k];
    }
    return result;
}

void RNNoiseWorker::processOffline(int trackIndex, int sourceIdx, const QList<float>& samples, int sampleRate,
                                   int channels)
{
    processOffline(trackIndex, sourceIdx, [samples] { return samples; }, sampleRate, channels);
}

void RNNoiseWorker::processOffline(int trackIndex, int sourceIdx, std::function<QList<float>()> takeSamples,
                                   int sampleRate, int channels)
{
    // A request made while busy is dropped, with no signal for it.
    if (m_busy)
        return;
    m_busy = true;
    emit processingStarted(trackIndex, sourceIdx);
    auto cancelled = m_cancelled;
    m_future = QtConcurrent::run([takeSamples = std::move(takeSamples), sampleRate, channels, cancelled] {
        return denoise(takeSamples(), sampleRate, channels, cancelled.get());
    });
    auto* watcher = new QFutureWatcher<QList<float>>(this);
    connect(watcher, &QFutureWatcher<QList<float>>::finished, this, [this, watcher, trackIndex, sourceIdx] {
        // Cleared before the signal, so a slot may start the next job at once; the result is
        // already copied out of m_future by then.
        m_busy = false;
        const QList<float> result = m_future.result();
        watcher->deleteLater();
        emit processingFinished(trackIndex, sourceIdx, result);
    });
    watcher->setFuture(m_future);
}
