// Runs the open and edit figures alone, on documents made here like the scale
// benchmark's: eight stereo tracks of 11 and 45 minutes with 2,000 clips and
// a four-stage chain on every track, saved in the temporary folder.
//   build/bench/scale_open [figure...]
// RV_BENCH_SCALE=0.1 shortens every document to that fraction.
#include "scale_open.h"

#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Makes synthetic multitrack documents on demand and hands them to the figures in scaleopen. main
// first offers the command line to scaleopen::childMain, and a result of zero or more ends the
// process there with that code. Otherwise each figure gets the archive callback, which has
// generate() build and save a document the first time a length is asked for and answers from a map
// after that. A figure that returns false makes the exit code 1, but the figures after it still
// run.
constexpr int kRate = 48000;
const double kScale = qEnvironmentVariableIsSet("RV_BENCH_SCALE") ? qEnvironmentVariable("RV_BENCH_SCALE").toDouble() : 1.0;

// Writes interleaved stereo, so out must have room for 2 * frames floats. The same seed gives the
// same signal.
void fillVoice(float* out, qint64 frames, quint32 seed)
{
    std::vector<float> table(4096);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = float(std::sin(2 * M_PI * double(i) / double(table.size())));
    // A xorshift state of zero would stay zero for good; setting the lowest bit rules that out.
    quint32 x = seed | 1;
    auto noise = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Read as signed and divided by 2^31, the 32-bit state lands between -1 and 1.
        return float(qint32(x)) * (1.0f / 2147483648.0f);
    };
    double phase = 0;
    float lp = 0, env = 0;
    qint64 phraseEnd = 0;
    bool speaking = false;
    for (qint64 f = 0; f < frames; ++f) {
        if (f >= phraseEnd) {
            // phraseEnd starts at 0, so the first frame already toggles and the voice opens with
            // speech. Speech then lasts 2 to 4 s and pauses 0.4 to 1 s.
            speaking = !speaking;
            const float u = noise() * 0.5f + 0.5f;
            phraseEnd = f + qint64((speaking ? 2.0f + 2.0f * u : 0.4f + 0.6f * u) * kRate);
        }
        // Moves 1/2000 of the remaining way per frame, a time constant of about 42 ms, so phrases
        // swell and fade instead of clicking.
        env += ((speaking ? 1.0f : 0.0f) - env) * 0.0005f;
        const double f0 = 110.0 + 30.0 * table[size_t(f / 512) % table.size()] + 20.0 * (seed % 5);
        phase += f0 / kRate;
        phase -= std::floor(phase);
        // The mask wraps the harmonics' indexes into the table: p = 3000 gives 6000 for the second
        // one, which reads entry 1904.
        const size_t p = size_t(phase * 4096.0) & 4095;
        const float voiced = 0.5f * table[p] + 0.25f * table[(2 * p) & 4095] + 0.12f * table[(3 * p) & 4095];
        lp += (noise() - lp) * 0.3f;
        const float v = 0.35f * env * (voiced + 0.2f * lp) + 0.001f * noise();
        out[2 * f] = v;
        out[2 * f + 1] = 0.9f * v + 0.0005f * noise();
    }
}

void podcastChain(TrackFxChain* c)
{
    c->highPassFilter->setCutoffHz(80.0f);
    c->compressor->setThresholdDb(-20.0f);
    c->compressor->setRatio(3.0f);
    c->equalizer->setMidGainDb(2.0f);
    // The casts give the list one element type; without them the braces would mix pointer types
    // and not compile.
    for (MasterEffect* e : {static_cast<MasterEffect*>(c->highPassFilter), static_cast<MasterEffect*>(c->compressor),
                            static_cast<MasterEffect*>(c->equalizer), static_cast<MasterEffect*>(c->limiter)})
        e->setEnabled(true);
}

// Returns the path of the saved archive, or an empty string when a buffer, a source or the save
// fails.
QString generate(const QString& folder, double minutes)
{
    constexpr int kTracks = 8;
    constexpr int kClips = 2000;
    const QString archive = folder + QStringLiteral("/scale-%1x%2min.morvproj").arg(kTracks).arg(minutes);
    const qint64 frames = qint64(minutes * 60.0 * kRate);
    std::vector<std::shared_ptr<MmapAudioBuffer>> sources(kTracks);
    for (auto& s : sources) {
        s = std::make_shared<MmapAudioBuffer>();
        if (!s->create(frames * 2))
            return QString();
    }
    std::vector<std::thread> fill;
    // Copies t because the loop goes on changing it. The other captures are references, which hold
    // because the threads are joined before this function goes on.
    for (int t = 0; t < kTracks; ++t)
        fill.emplace_back([&, t] { fillVoice(sources[size_t(t)]->data(), frames, quint32(0x9E3779B9u * (t + 1))); });
    for (std::thread& t : fill)
        t.join();
    TrackModel model;
    const int perTrack = kClips / kTracks;
    // At 45 minutes a track has 129,600,000 frames and 250 clips, so a slot is 518,400 frames or
    // 10.8 s.
    const qint64 slot = frames / perTrack;
    for (int t = 0; t < kTracks; ++t) {
        model.addTrack(QStringLiteral("Voz %1").arg(t + 1));
        // The clips and the mipmap wait below address source 0, so any other index counts as
        // failure.
        if (model.addMappedSourceToTrack(t, sources[size_t(t)], kRate, 2) != 0)
            return QString();
        const qint64 shift = qint64(t) * kRate / 7;
        for (int c = 0; c < perTrack; ++c) {
            // Staggers the tracks by a seventh of a second each, up to 48,000 frames on the last,
            // while every first clip stays at 0. Clips end 0.1 s before their slot does, and the
            // minimum cuts the final clip of a shifted track at the end of the source.
            const qint64 start = c * slot + (c > 0 ? shift : 0);
            model.addClipRaw(t, 0, start, start, std::min(slot - kRate / 10, frames - start), kRate / 20, kRate / 20);
        }
        model.updatePan(t, -0.7f + 1.4f * float(t) / float(kTracks - 1));
        podcastChain(model.trackFxChain(t));
    }
    for (int t = 0; t < kTracks; ++t)
        model.clipMipmap(t, 0)->waitForBuilds();
    sources.clear();
    ProjectIO io;
    io.setTrackModel(&model);
    return io.save(archive) ? archive : QString();
}

} // namespace

int main(int argc, char** argv)
{
    if (const int child = scaleopen::childMain(argc, argv); child >= 0)
        return child;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Points QStandardPaths at Qt's test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir folder(QDir::tempPath() + "/rezivarivo-scale-XXXXXX");
    if (!folder.isValid())
        return 1;
    folder.setAutoRemove(!qEnvironmentVariableIsSet("RV_BENCH_KEEP"));
    QMap<double, QString> docs;
    // An empty path from a failed build is stored too, so a later figure gets the same failure
    // without a second attempt.
    const scaleopen::ArchiveOf archive = [&](double minutes) {
        if (!docs.contains(minutes)) {
            std::fprintf(stderr, "generating 8 x %g min ...\n", minutes);
            docs.insert(minutes, generate(folder.path(), minutes));
        }
        return docs.value(minutes);
    };
    const double longMin = 45.0 * kScale, shortMin = 11.0 * kScale;
    const std::vector<std::pair<const char*, std::function<bool()>>> figures = {
        {"open_vs_cp_8x45min", [&] { return scaleopen::openVsCp(archive, longMin); }},
        {"open_growth_45_vs_11min", [&] { return scaleopen::openGrowth(archive, longMin, shortMin); }},
        {"open_in_window_vs_bare_process", [&] { return scaleopen::openInWindowVsBare(archive, longMin); }},
        {"open_max_frame_gap_ms_8x45min", [&] { return scaleopen::openMaxFrameGap(archive, longMin); }},
        {"edit_undo_redo_worst_ms_8x3h_2000_clips", [&] { return scaleopen::editUndoRedoWorst(kScale); }},
    };
    int failed = 0;
    for (const auto& [name, run] : figures) {
        if (!args.isEmpty() && !args.contains(QLatin1String(name)))
            continue;
        if (!run()) {
            std::printf("%s: failed\n", name);
            ++failed;
        }
        // Brings each figure's lines out as soon as it ends, even when stdout is a pipe or a file.
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
