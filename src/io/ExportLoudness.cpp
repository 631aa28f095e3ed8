// Rate conversion and loudness normalisation of ExportManager: stateless
// operations on interleaved float buffers.
#include "ExportManager.h"

#include "Loudness.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Runs fn(first, last) over [0, count) in a few slices side by side; the
// buffers of an export are large and every element is independent.
template<class Fn>
void forSlices(qint64 count, Fn fn)
{
    constexpr qint64 kMinSlice = 1 << 20;
    const int threads =
        int(std::clamp<qint64>(count / kMinSlice, 1, std::max(1u, std::thread::hardware_concurrency())));
    if (threads == 1) {
        fn(qint64(0), count);
        return;
    }
    std::vector<std::thread> pool;
    const qint64 step = (count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const qint64 a = std::min(count, t * step), b = std::min(count, (t + 1) * step);
        pool.emplace_back([=] { fn(a, b); });
    }
    fn(0, std::min(count, step));
    for (std::thread& t : pool)
        t.join();
}

} // namespace

void ExportManager::resampleLinear(const QList<float>& in, int inRate, QList<float>& out, int outRate, int channels)
{
    if (inRate == outRate) {
        out = in;
        return;
    }
    const qint64 inFrames = channels > 0 ? in.size() / channels : 0;
    if (channels <= 0 || inFrames == 0 || inRate <= 0 || outRate <= 0) {
        out.clear();
        return;
    }
    const double ratio = double(outRate) / double(inRate);
    const qint64 outFrames = qint64(double(inFrames) * ratio);
    out = QList<float>(outFrames * channels);
    const float* src = in.constData();
    float* dst = out.data();
    const qint64 last = inFrames - 1;
    forSlices(outFrames, [=](qint64 first, qint64 end) {
        for (qint64 i = first; i < end; ++i) {
            const double p = double(i) / ratio;
            const qint64 i0 = qint64(p);
            const qint64 i1 = std::min(i0 + 1, last);
            const float f = float(p - double(i0));
            const float* s0 = src + i0 * channels;
            const float* s1 = src + i1 * channels;
            float* d = dst + i * channels;
            for (int c = 0; c < channels; ++c)
                d[c] = s0[c] + (s1[c] - s0[c]) * f;
        }
    });
    qDebug().nospace() << "[Export] Resample lineal " << inRate << " -> " << outRate << " : " << inFrames << " -> "
                       << outFrames << " frames";
}

double ExportManager::measureLUFS(const QList<float>& samples, int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0 || samples.isEmpty())
        return loudness::kNoLoudness;
    const qint64 frames = samples.size() / channels;
    if (frames < sampleRate)
        return loudness::kNoLoudness;
    return loudness::integratedLufs(samples.constData(), frames, channels, sampleRate);
}

void ExportManager::applyLUFSNormalization(QList<float>& samples, int sampleRate, int channels, double targetLufs)
{
    const double lufs = measureLUFS(samples, sampleRate, channels);
    if (lufs <= -99.0) {
        qDebug().noquote() << "[Export] LUFS no medible, se omite normalización";
        return;
    }
    float gain = float(std::pow(10.0, (targetLufs - lufs) / 20.0));
    qDebug().noquote() << "[Export] LUFS actual:" << lufs << "objetivo:" << targetLufs
                       << "→ gain:" << 20.0 * std::log10(double(gain)) << "dB";
    float peak = 0.0f;
    for (float v : std::as_const(samples))
        peak = std::max(peak, std::fabs(v));
    // Sample peaks, not true peaks: the guard keeps the samples themselves
    // below full scale.
    if (peak * gain > 0.99f) {
        gain = 0.99f / std::max(peak, 0.0001f);
        qDebug().noquote() << "[Export] Clip guard: gain reducido a" << 20.0 * std::log10(double(gain))
                           << "dB para evitar clipping";
    }
    float* d = samples.data();
    forSlices(samples.size(), [=](qint64 first, qint64 end) {
        for (qint64 i = first; i < end; ++i)
            d[i] *= gain;
    });
}
