// Single clip operations on one track holding many clips of one source.
// Run by hand: build/bench/clips
#include "TrackModel.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Counted in frames at 48 kHz: clip i starts at i * 6000 and ends 4800 later, so 10,000 clips span
// about 1,250 s.
constexpr qint64 kClip = 4800, kStep = 6000; // 0.1 s clips, 0.025 s apart

void fill(TrackModel& m, int clips)
{
    m.addTrack("A");
    // 96,000 samples in two channels make one second of audio. The clips all read its first 0.1 s,
    // so a longer track adds clips but no audio.
    m.addSourceToTrack(0, QList<float>(2 * 48000, 0.25f), 48000, 2);
    QVariantList snaps;
    snaps.reserve(clips);
    for (int i = 0; i < clips; ++i)
        snaps << QVariantMap{{"sourceIdx", 0}, {"timelineStart", i * kStep}, {"length", kClip}, {"sourceOffset", 0}};
    m.insertClipSnapshots(0, snaps);
}

// Median milliseconds of one operation over fresh models.
double measure(int clips, const std::function<void(TrackModel&)>& op)
{
    QList<double> ms;
    for (int run = 0; run < 7; ++run) {
        // The operation changes the model, so running it again on the same one would measure a
        // different track. Filling stays outside the timer.
        TrackModel m;
        fill(m, clips);
        QElapsedTimer t;
        t.start();
        op(m);
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Op
{
    const char* name;
    // The second argument is the clip count, from which an operation derives its position and
    // selection.
    std::function<void(TrackModel&, int)> run;
};

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-clips");
    if (!folder.isValid())
        return 1;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    // Every other clip of the first half: selections that grow with the track.
    auto half = [](int n) {
        QVariantList l;
        // 10,000 clips give indices 0, 2, ... 4998, which is 2,500 of them; 2,500 clips give 625,
        // so the selection keeps the same share.
        for (int i = 0; i < n / 2; i += 2)
            l << i;
        return l;
    };
    auto halfRefs = [half](int n) {
        QVariantList l;
        for (const QVariant& i : half(n))
            l << QVariantMap{{"track", 0}, {"clip", i}};
        return l;
    };
    const QList<Op> ops{
        {"split", [](TrackModel& m, int n) { m.splitClipsAt(0, double(n / 2 * kStep + kClip / 2) / 48000.0); }},
        {"trim", [](TrackModel& m, int n) { m.trimClip(0, n / 2, 0.01, -0.01); }},
        {"move_one_clip", [](TrackModel& m, int n) { m.moveClips(0, {n / 2}, 0.5, -1); }},
        {"move_many_clips", [half](TrackModel& m, int n) { m.moveClips(0, half(n), 0.01, -1); }},
        {"move_many_to_track",
         [half](TrackModel& m, int n) {
             // Adding the second track is part of the measured time.
             m.addTrack("B");
             m.moveClips(0, half(n), 0.01, 1);
         }},
        {"copy_many_to_track", [half](TrackModel& m, int n) { m.copyClipToTrack(0, half(n), 0, 1000.0, true); }},
        {"remove_many_ripple", [half](TrackModel& m, int n) { m.removeClips(0, half(n), true); }},
        {"insert_many_ripple",
         [](TrackModel& m, int n) {
             QVariantList snaps;
             // Each new clip starts 100 frames after an existing one starts, so it falls inside
             // that clip.
             for (int i = 0; i < n / 4; ++i)
                 snaps << QVariantMap{{"sourceIdx", 0}, {"timelineStart", i * kStep + 100}, {"length", kClip}};
             m.insertClipSnapshots(0, snaps, true);
         }},
        {"ripple_delete_region",
         [](TrackModel& m, int n) {
             // Ten seconds are 480,000 frames, or 80 clip steps, at both track sizes: the region
             // does not grow with the track.
             const double at = double(n / 2 * kStep) / 48000.0;
             m.deleteRegion(0, at, at + 10.0);
         }},
        {"clear_region_many",
         [](TrackModel& m, int n) { m.clearRegion(0, 0.0, double(n / 2 * kStep) / 48000.0); }},
        {"paste",
         [](TrackModel& m, int n) {
             m.copyClips({QVariantMap{{"track", 0}, {"clip", n / 3}}});
             m.pasteClipboardInternal(0, double(n / 2 * kStep + 100) / 48000.0, false);
         }},
        {"copy_paste_many",
         [halfRefs](TrackModel& m, int n) {
             m.copyClips(halfRefs(n));
             // On the large track 1000 s is where clip 8000 starts; the small one ends near 312 s,
             // so there the paste lands past its last clip.
             m.pasteClipboardInternal(0, 1000.0, true);
         }},
        {"copy_region_paste",
         [](TrackModel& m, int n) {
             m.copyRegion(0.0, double(n / 2 * kStep) / 48000.0, {0});
             m.pasteClipboardInternal(0, 1.0, true);
         }},
        {"merge_many",
         [](TrackModel& m, int n) {
             QVariantList l;
             // Neighbouring clips from the start of the track: 500 of 10,000, or 125 of 2,500.
             for (int i = 0; i < n / 20; ++i)
                 l << i;
             m.mergeClips(0, l);
         }},
        {"remove_gaps", [](TrackModel& m, int) { m.removeGaps(0); }},
        {"sort", [](TrackModel& m, int) { m.sortClips(0); }},
    };
    double worst = 0.0, worstGrowth = 0.0;
    for (const Op& op : ops) {
        const double big = measure(10000, [&](TrackModel& m) { op.run(m, 10000); });
        // A quarter of the clips: big / small comes near 1 for constant cost, 4 for linear and 16
        // for quadratic.
        const double small = measure(2500, [&](TrackModel& m) { op.run(m, 2500); });
        std::printf("clip_%s_ms_10000_clips: %.3f ms\n", op.name, big);
        worst = std::max(worst, big);
        if (small >= 0.02) { // below that the ratio is timer noise
            std::printf("clip_%s_growth_4x_clips: %.2f x\n", op.name, big / small);
            // Operations under the limit above leave this alone, so it stays 0 when none is slow
            // enough to compare.
            worstGrowth = std::max(worstGrowth, big / small);
        }
    }
    std::printf("clip_op_max_ms_10000_clips: %.3f ms\n", worst);
    std::printf("clip_op_max_growth_4x_clips: %.2f x\n", worstGrowth);
    return 0;
}
