// The heavy edits on an episode of 8 tracks × 45 minutes, run as jobs of the
// program's own objects: the longest time the model lock stays unavailable to
// a thread that keeps taking it (what an audio thread would wait), for each
// operation and for all of them; and the normalisation's time against the
// same loudness kernel run on the same samples with nothing around it.
#include "LockWatch.h"
#include "ModelMutex.h"
#include "JobRunner.h"
#include "LevelMath.h"
#include "MmapAudioBuffer.h"
#include "SourceOverview.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"
#include "UndoManager.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// RV_BENCH_MINUTES shortens the episode for a quick look.
qint64 minutes()
{
    const int m = qEnvironmentVariableIntValue("RV_BENCH_MINUTES");
    return m > 0 ? m : 45;
}

// Speech-like material written straight into a mapping: 9.4 s of noise
// bursts and 0.6 s of silence in every 10 s (270 silences in 45 minutes),
// with a click now and then.
std::shared_ptr<MmapAudioBuffer> material(qint64 frames, quint32 seed)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(frames * kChannels))
        return nullptr;
    float* d = b->data();
    quint32 x = 2463534242u ^ seed;
    for (qint64 f = 0; f < frames; ++f) {
        const qint64 inCycle = f % (10 * kRate);
        float s = 0.0f;
        if (inCycle < qint64(9.4 * kRate)) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = (float(x % 20001) - 10000.0f) / 50000.0f;
            if (inCycle == 3 * kRate)
                s = 0.9f;
        }
        d[f * 2] = s;
        d[f * 2 + 1] = s * 0.7f;
    }
    return b;
}

std::shared_ptr<MmapAudioBuffer> silence(qint64 frames)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    return b->createZeros(frames * kChannels) ? b : nullptr;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The float WAV header before frames × 2 floats.
bool writeWav(const QString& path, const float* data, qint64 frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    const quint32 bytes = quint32(frames * kChannels * 4);
    const QByteArray head = "RIFF" + le32(36 + bytes) + "WAVE" + "fmt " + le32(16) + le16(3) + le16(kChannels)
                            + le32(kRate) + le32(kRate * kChannels * 4) + le16(kChannels * 4) + le16(32) + "data"
                            + le32(bytes);
    return f.write(head) == head.size() && f.write(reinterpret_cast<const char*>(data), bytes) == bytes && f.flush();
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder temp("heavy");
    if (!temp.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    const qint64 frames = minutes() * 60 * kRate;

    TrackModel model;
    JobRunner runner;
    UndoManager undo;
    undo.setTrackModel(&model);
    undo.setJobRunner(&runner);
    model.setJobRunner(&runner);

    // Track 0: one clip over a source of the whole length; the others 45
    // clips each over silent mapped sources, as a recorded episode's guests.
    for (int t = 0; t < 8; ++t)
        model.addTrack(QStringLiteral("Pista %1").arg(t + 1));
    const auto voice = material(frames, 1);
    if (!voice) {
        std::fprintf(stderr, "no mapping for the material\n");
        return 1;
    }
    model.addMappedSourceToTrack(0, voice, kRate, kChannels);
    model.addClipRaw(0, 0, 0, 0, frames);
    const qint64 piece = frames / 45;
    for (int t = 1; t < 8; ++t) {
        model.addMappedSourceToTrack(t, t == 1 ? material(frames, 2) : silence(frames), kRate, kChannels);
        for (int c = 0; c < 45; ++c)
            model.addClipRaw(t, 0, c * piece, c * piece, piece - kRate / 10, 480, 480);
    }
    model.updateGain(0, 0.8f);

    struct Figure
    {
        const char* name;
        double held;
        double ms;
    };
    QList<Figure> figures;
    const auto measure = [&](const char* name, auto&& start, auto&& landed) {
        LockWatch watch(TrackModelProbe::mutex(model));
        const auto t0 = std::chrono::steady_clock::now();
        start();
        runner.waitForIdle();
        // Waits for the landing's events rather than spinning: a spin that
        // reads the document takes its lock hundreds of times a millisecond,
        // and the watcher, losing every one of those races, counted them as
        // one long hold.
        while (!landed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = msSince(t0);
        figures.append({name, watch.stop(), ms});
        // Nothing the history kept is needed any more; without this the
        // run would hold every replaced hour.
        undo.clear();
    };
    const auto always = [] { return true; };

    // The same loudness kernel on the same samples with nothing around it:
    // the measurement, then the scaled copy into a mapping of its own.
    const auto bareKernel = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        const qint64 n = voice->count();
        const double db = level::rmsDb(level::sumOfSquares(voice->data(), n), n);
        const float g = 0.8f * float(std::pow(10.0, (-18.0 - db) / 20.0));
        MmapAudioBuffer out;
        if (out.create(n)) {
            const float* in = voice->data();
            float* o = out.data();
            for (qint64 i = 0; i < n; ++i)
                o[i] = in[i] * g;
        }
        return msSince(t0);
    };
    // Five rounds of the bare kernel and the job on the same warm samples,
    // the one first in a round going second in the next: whichever writes a
    // fresh gigabyte right after the other is slowed by the kernel flushing
    // the other's pages, and a fixed order put that on one side only. The
    // job's undo puts the track back for the next round. The figure is the
    // best job over the best kernel, each the run least disturbed by the
    // disk; the median of the rounds' ratios goes to stderr beside it.
    constexpr int kRounds = 5;
    QList<double> ratios;
    double normaliseMs = 0, bareMs = 0, bestJob = 0, bestBare = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool bareFirst = round % 2 == 0;
        double bare = bareFirst ? bareKernel() : 0;
        LockWatch watch(TrackModelProbe::mutex(model));
        const auto t0 = std::chrono::steady_clock::now();
        undo.normalizeTrack(0, -18.0);
        runner.waitForIdle();
        const double job = msSince(t0);
        const double held = watch.stop();
        if (!bareFirst)
            bare = bareKernel();
        if (round == 0 || held > figures.last().held) {
            if (round > 0)
                figures.removeLast();
            figures.append({"normalise", held, job});
        }
        ratios << job / bare;
        normaliseMs += job / kRounds;
        bareMs += bare / kRounds;
        bestJob = round == 0 ? job : std::min(bestJob, job);
        bestBare = round == 0 ? bare : std::min(bestBare, bare);
        undo.undo();
        undo.clear();
    }
    std::sort(ratios.begin(), ratios.end());
    measure("clip_bake", [&] {
        model.updateGain(0, 1.5f);
        undo.normalizeTrackPeak(0, -3.0);
    }, always);
    measure("merge", [&] { undo.mergeAllClips(1); }, always);
    undo.mergeAllClips(2);
    runner.waitForIdle();
    measure("merge_undo_redo", [&] {
        undo.undo();
        undo.redo();
    }, always);
    measure("dynamic_normalise", [&] { undo.dynamicNormalizeTrack(0, -16.0); }, always);
    measure("truncate", [&] { undo.truncateSilence(0, -50.0f, 0.4, 0.2); }, always);
    measure("declick", [&] { model.deClickSelection(0, 0.0, double(frames) / kRate, -30.0f, 0.8); }, always);
    {
        model.noiseProfileCapture(3, 0, 0.0, 1.0) || model.noiseProfileCapture(0, 0, 0.1, 1.0);
        const void* before = model.trackSourceView(3, 0).identity;
        measure("noise_landing", [&] { undo.noiseReduce(3, 0, 12.0f, 6.0f); },
                [&] { return model.trackSourceView(3, 0).identity != before; });
    }
    {
        const QString wav = temp.filePath(QStringLiteral("import.wav"));
        if (writeWav(wav, voice->data(), frames)) {
            QSignalSpy landed(&model, &TrackModel::importLanded);
            measure("import_landing", [&] { undo.importAudioFile(-1, wav, 0.0); },
                    [&] { return landed.count() > 0; });
            QSignalSpy again(&model, &TrackModel::importLanded);
            undo.importAudioFile(-1, wav, 0.0);
            while (again.isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            measure("import_undo_redo", [&] {
                undo.undo();
                undo.redo();
            }, always);
            QFile::remove(wav);
        }
    }

    double worst = 0;
    for (const Figure& f : figures) {
        std::printf("model_lock_max_hold_ms_%s: %.2f ms\n", f.name, f.held);
        std::printf("%s_job_ms_%lldmin: %.0f ms\n", f.name, static_cast<long long>(minutes()), f.ms);
        worst = std::max(worst, f.held);
    }
    std::printf("model_lock_max_hold_ms_heavy_edit: %.2f ms\n", worst);
    std::printf("normalise_%lldmin_job_ms: %.0f ms\n", static_cast<long long>(minutes()), normaliseMs);
    std::printf("normalise_%lldmin_bare_kernel_ms: %.0f ms\n", static_cast<long long>(minutes()), bareMs);
    std::printf("normalise_45min_vs_same_kernel_in_bare_process: %.2f ratio\n", bestJob / bestBare);
    std::fprintf(stderr, "[heavy] normalise: best job %.0f ms, best kernel %.0f ms; median of the rounds' ratios %.2f\n",
                 bestJob, bestBare, ratios[kRounds / 2]);
    return 0;
}
