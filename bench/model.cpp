// Figures of the track document: pyramid builds, mix reading, recording and
// the heap cost of a mapped source. Run by hand: build/bench/model
#include "AudioMipmap.h"
#include "TrackModel.h"
#include "bench_temp.h"
#include "TrackModelProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kRate = 48000;

// The frame number wraps every 48000 to keep the float sine argument small. The phase then
// restarts each second, which is seamless only for whole-number frequencies, as all callers pass.
QList<float> tone(qint64 frames, int channels, float freq)
{
    QList<float> s(frames * channels);
    float* p = s.data();
    for (qint64 f = 0; f < frames; ++f) {
        const float v = 0.5f * std::sin(float(f % 48000) * freq * 6.2831853f / kRate);
        for (int c = 0; c < channels; ++c)
            *p++ = v;
    }
    return s;
}

// Large blocks are served by mmap and counted in hblkhd, apart from the arena's uordblks; without
// that term a big sample list would go unseen.
size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void pyramidBuild()
{
    // One hour is 172.8 million stereo frames, about 1.4 GB of floats, generated before the clock
    // starts.
    const qint64 frames = qint64(kRate) * 3600;
    const QList<float> s = tone(frames, 2, 220.0f);
    AudioMipmap m;
    QElapsedTimer t;
    t.start();
    m.loadFromVector(s, 2, kRate);
    // The clock is read only after this wait, so building still under way after the load is
    // included.
    m.waitForBuilds();
    const double sec = double(t.nsecsElapsed()) / 1e9;
    std::printf("pyramid_build_x_realtime: %.0f x\n", 3600.0 / sec);
}

void mixRead()
{
    TrackModel model;
    const qint64 frames = qint64(kRate) * 120;
    for (int k = 0; k < 8; ++k) {
        model.addTrack(QString("T%1").arg(k));
        model.addSourceToTrack(k, tone(frames, 2, 100.0f + 50.0f * float(k)), kRate, 2);
        // Four 30-second clips with fades; the second carries an envelope.
        for (int c = 0; c < 4; ++c) {
            QVariantList env;
            if (c == 1)
                env = {QVariantMap{{"x", 0.0}, {"y", 0.2}}, QVariantMap{{"x", 10.0}, {"y", 1.0}},
                       QVariantMap{{"x", 30.0}, {"y", 0.5}}};
            // Clip c uses the same offset for both positions: c = 2 gives frame 2,880,000. The
            // four clips cover the 120 seconds without a gap.
            model.addClipRaw(k, 0, c * 30 * kRate, c * 30 * kRate, 30 * kRate, 4800, 4800, 0.9f, env);
        }
    }
    QList<float> out(2 * 1024);
    QElapsedTimer t;
    t.start();
    // 5,760,000 frames make exactly 5625 blocks of 1024, so no read runs past the last clip; over
    // 8 tracks that is 45,000 reads.
    for (qint64 pos = 0; pos < frames; pos += 1024)
        for (int k = 0; k < 8; ++k)
            model.readMixSegment(k, pos, 1024, out.data());
    const double sec = double(t.nsecsElapsed()) / 1e9;
    std::printf("mix_read_8_tracks_x_realtime: %.0f x\n", 120.0 / sec);
}

void recordAppend(double seconds, bool withRecovery, const char* name, bool reportSlowest)
{
    TrackModel model;
    model.addTrack("A");
    model.beginRecording(0, 0, kRate, 2);
    if (!withRecovery)
        model.stopRecoveryWorker();
    const QList<float> block = tone(1024, 2, 440.0f);
    // Whole blocks only; 10,800 seconds give 506,250 and 600 seconds give 28,125, both without
    // remainder.
    const qint64 blocks = qint64(seconds * kRate / 1024);
    qint64 slowest = 0, over2ms = 0;
    QElapsedTimer total, one;
    total.start();
    for (qint64 b = 0; b < blocks; ++b) {
        one.start();
        model.writeSamplesAt(0, b * 1024, block.constData(), 1024, kRate, 2);
        const qint64 ns = one.nsecsElapsed();
        slowest = std::max(slowest, ns);
        // A block of 1024 frames lasts about 21.3 ms at 48 kHz, so 2 ms is under a tenth of its
        // playing time.
        over2ms += ns > 2'000'000 ? 1 : 0;
    }
    // Taken before finishRecording, so closing the recording is not part of the rate.
    const double sec = double(total.nsecsElapsed()) / 1e9;
    model.finishRecording(0);
    std::printf("%s: %.0f x\n", name, seconds / sec);
    if (reportSlowest)
    {
        std::printf("record_slowest_block_ms: %.3f ms\n", double(slowest) / 1e6);
        std::printf("record_blocks_over_2ms: %lld of %lld\n", over2ms, blocks);
    }
    model.stopRecoveryWorker();
}

void mappedHeap(double seconds)
{
    TrackModel model;
    model.addTrack("A");
    const qint64 frames = qint64(seconds * kRate);
    // Taken before the samples exist, so whatever part of them stays on the heap shows up in the
    // difference.
    const size_t before = heapInUse();
    QList<float> s = tone(frames, 2, 330.0f);
    const qint64 bytes = qint64(s.size()) * 4;
    // Moved, because a reference kept in s could hold the samples on the heap until the second
    // reading.
    model.addSourceToTrack(0, std::move(s), kRate, 2);
    {
        QMutexLocker lock(TrackModelProbe::mutex(model));
        // The pyramid must be finished before the second reading, or its heap share would be
        // measured half built.
        model.readTrack(0)->sources[0].mipmap->waitForBuilds();
    }
    malloc_trim(0);
    const size_t after = heapInUse();
    // The sizes are unsigned, so a shrunken heap is printed as 0 instead of wrapping round. For
    // one hour, 1,382,400,000 bytes of samples, a growth of 13,824,000 bytes prints 1.00 %.
    std::printf("mapped_source_heap_percent: %.2f %%\n",
                100.0 * double(after > before ? after - before : 0) / double(bytes));
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-model");
    if (!folder.isValid())
        return 1;
    // Set before the application object and the timed work, so debug logging does not add to the
    // figures.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    pyramidBuild();
    mixRead();
    recordAppend(3 * 3600.0, false, "record_append_x_realtime", true);
    recordAppend(600.0, true, "record_append_with_recovery_x_realtime", false);
    // The overhead (peaks, pyramid) grows with the length, so one hour gives
    // the same share as three without holding 8 GB of samples on the heap.
    mappedHeap(3600.0);
    return 0;
}
