// Playback of eight tracks of 45 minutes while their sources leave the page
// cache, heard at the sink against a witness stream: a frame counter plays on
// the first track, the seven others play digital silence from sources
// written out on the disk (x + 0 keeps the counter), and every 300 ms every
// source's pages are pushed out of memory (tests/support/PageCache.h) while a
// save and a crash-recovery backup of the whole document run too. The
// engine's output runs in an output unit of the benchmark's own, which reads
// the major page faults of its thread around each mix (tests/support/
// OutputProbe.h); pw-play plays the same counter into the same sink and
// pw-record records its monitor (tests/support/WitnessStream.h).
//   bash scripts/with-services.sh build/bench/readahead
// RV_BENCH_SCALE=0.1 shortens the tracks to that fraction, for a trial of the
// bench itself. Some 14 GB go into the temporary folder: 4.6 GB of sources,
// the project the save writes and the backup's copies.
//
//   playback_output_thread_major_faults_8x45min_cache_dropped
//       major page faults the output thread took while mixing, during the
//       whole run, count (goal 0)
//   playback_longest_unwitnessed_gap_ms_cache_dropped
//       the longest stretch of the counter lost at the sink beyond what the
//       witness lost (longer than any glitch of the witness), ms (goal <= 20)
//   playback_seek_to_sound_ms
//       from seekTime() to the seek frame itself heard at the sink's
//       monitor, playing, with the sources out of the page cache; median of
//       seven seeks across the episode, ms
//   playback_seek_to_sound_ms_cached
//       the same with the ten seconds from the seek frame in the page
//       cache, ms
//   playback_reader_memory_mb_8_tracks_45min, playback_reader_memory_mb_8_tracks_3h
//       what the reader ahead of the playhead holds for eight tracks of
//       45 minutes and of 3 hours, MB
//
// The witness's figures, the reader's counts and each step's time go to stderr.
#include "AudioDeviceUnit.h"
#include "AudioEngine.h"
#include "CounterDocument.h"
#include "OutputProbe.h"
#include "PageCache.h"
#include "PipeWireBackend.h"
#include "ProjectIO.h"
#include "TrackModel.h"
#include "WitnessStream.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace witness;

namespace {

const double kLengthScale = qEnvironmentVariableIsSet("RV_BENCH_SCALE") ? qEnvironmentVariable("RV_BENCH_SCALE").toDouble() : 1.0;
const qint64 kTrackFrames = qint64(45 * 60 * kLengthScale) * kRate;
constexpr int kTracks = 8;
constexpr int kSeeks = 7;

void note(const QString& s)
{
    std::fprintf(stderr, "[readahead] %s\n", qPrintable(s));
    std::fflush(stderr);
}

qint64 nowNs()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename F> bool waitFor(F ready, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool playOn(const AudioEngine& engine, qint64 frames)
{
    const qint64 from = engine.playheadFrame();
    return waitFor([&] { return engine.playheadFrame() > from + frames || !engine.isPlaying(); }, 600000)
           && engine.isPlaying();
}

// The sink's monitor, listened to in the process: the moment the counter
// value `target`, or one of the next few blocks (a seek made while a block
// is mixed moves on with that block), first arrives there.
struct SinkCapture
{
    std::unique_ptr<AudioDeviceUnit> unit;
    std::atomic<qint64> target{-1};
    std::atomic<qint64> heardNs{0};
    float left[8192];
    float right[8192];

    static int input(void* ctx, quint32 frames)
    {
        auto* c = static_cast<SinkCapture*>(ctx);
        frames = std::min<quint32>(frames, 8192);
        AudioChannelBuffer b[2] = {{1, frames * 4, c->left}, {1, frames * 4, c->right}};
        AudioBufferSet set{2, b};
        if (c->unit->render(frames, &set) != 0)
            return 0;
        const qint64 want = c->target.load();
        if (want < 0 || c->heardNs.load() != 0)
            return 0;
        const float* ours = kOursChannel == 0 ? c->left : c->right;
        for (quint32 i = 0; i < frames; ++i) {
            const qint64 got = decode(ours[i]);
            if (got >= 0 && ((got - want) & (kPeriod - 1)) < 4096) {
                c->heardNs = nowNs();
                break;
            }
        }
        return 0;
    }

    bool start(AudioDeviceBackend& backend, const QString& sinkUid)
    {
        AudioDeviceHandle sink = 0;
        for (AudioDeviceHandle h : backend.devices())
            if (backend.deviceUid(h) == sinkUid)
                sink = h;
        unit = backend.createUnit(AudioDirection::Input);
        return sink && unit && unit->setDevice(sink) && unit->setFormat({48000, 2, false})
               && unit->setInputCallback(input, this) && unit->initialize() && unit->start();
    }
    ~SinkCapture()
    {
        if (unit)
            unit->stop();
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder tmp("readahead");
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (!tmp.isValid()) {
        note(QStringLiteral("no temporary folder"));
        return 1;
    }
    const QString sinkName = qEnvironmentVariable("RV_PW_SINK");
    if (sinkName.isEmpty()) {
        note(QStringLiteral("no audio server; run bash scripts/with-services.sh build/bench/readahead"));
        return 2;
    }
    PipeWireBackend backend;
    if (!backend.isConnected()) {
        note(QStringLiteral("PipeWire server not reachable"));
        return 2;
    }

    QElapsedTimer built;
    built.start();
    TrackModel model;
    ProjectIO io;
    AudioEngine engine;
    counterdoc::Jobs jobs(model, io);
    io.setTrackModel(&model);
    engine.setTrackModel(&model);
    std::vector<std::shared_ptr<MmapAudioBuffer>> sources(1);
    model.addTrack(QStringLiteral("Contador"));
    bool ok = counterdoc::addCounterClips(model, 0, kTrackFrames, 45, &sources[0]);
    for (int t = 1; t < kTracks && ok; ++t) {
        model.addTrack(QStringLiteral("Pista %1").arg(t));
        auto quiet = counterdoc::quietSource(kTrackFrames, 1);
        const int s = quiet ? model.addMappedSourceToTrack(t, quiet, kRate, 1) : -1;
        ok = s >= 0;
        for (int c = 0; c < 45 && ok; ++c) {
            const qint64 a = kTrackFrames * c / 45, b = kTrackFrames * (c + 1) / 45;
            model.addClipRaw(t, s, a, a, b - a);
        }
        sources.push_back(quiet);
    }
    for (int t = 0; t < kTracks && ok; ++t)
        model.clipMipmap(t, 0)->waitForBuilds();
    auto evict = [&] {
        for (const auto& b : sources)
            pagecache::drop(*b);
    };
    const QString witnessWav = tmp.filePath(QStringLiteral("witness.wav"));
    ok = ok && writeCounterWav(witnessWav, qMin<qint64>(kTrackFrames, qint64(15) * 60 * kRate), kWitnessChannel);
    if (!ok) {
        note(QStringLiteral("could not make the document"));
        return 1;
    }
    evict(); // writes the sources out once, so the drops that follow are quick
    note(QStringLiteral("document of %1 x %2 min made and written out in %3 s")
             .arg(kTracks)
             .arg(double(kTrackFrames) / kRate / 60, 0, 'f', 1)
             .arg(double(built.elapsed()) / 1000, 0, 'f', 1));

    // --- playback while the sources leave the page cache, a save and a backup
    const QString sink = tmp.filePath(QStringLiteral("sink.wav"));
    SinkRecorder recorder;
    WitnessPlayer witnessPlayer;
    OutputProbe output;
    if (!recorder.start(sinkName, sink) || !recorder.waitForData(30000) || !witnessPlayer.start(sinkName, witnessWav)
        || !waitFor([&] { return tailHasCounter(sink, kWitnessChannel); }, 30000)) {
        note(QStringLiteral("the recorder or the witness did not start"));
        return 1;
    }
    if (!output.start(backend, sinkName, engine)) {
        note(QStringLiteral("no output unit"));
        return 1;
    }
    engine.seekTime(60.0 * kLengthScale);
    engine.play();
    if (!waitFor([&] { return tailHasCounter(sink, kOursChannel); }, 30000) || !playOn(engine, kRate)) {
        note(QStringLiteral("playback did not reach the sink"));
        return 1;
    }
    const qint64 settled = recorder.mark();
    output.resetCounts();
    QTimer pushOut;
    pushOut.setInterval(300);
    QObject::connect(&pushOut, &QTimer::timeout, [&] { evict(); });
    pushOut.start();
    QElapsedTimer step;
    step.start();
    ok = playOn(engine, 10 * kRate);
    step.restart();
    ok = ok && io.save(tmp.filePath(QStringLiteral("episodio.morvproj")));
    note(QStringLiteral("save: %1 s").arg(double(step.elapsed()) / 1000, 0, 'f', 1));
    ok = ok && playOn(engine, 3 * kRate);
    step.restart();
    QMetaObject::invokeMethod(&io, "saveRecoveryBackup", Qt::DirectConnection);
    jobs.settle();
    ok = ok && waitFor([&] { return io.hasRecoveryProject(); }, 600000);
    note(QStringLiteral("backup: %1 s").arg(double(step.elapsed()) / 1000, 0, 'f', 1));
    ok = ok && playOn(engine, 10 * kRate);
    pushOut.stop();
    recorder.stop();
    const qint64 faults = output.majorFaults();
    const qint64 minorFaults = output.minorFaults();
    const double longestMix = output.longestMixMs();
    if (!ok) {
        note(QStringLiteral("playback stopped during the run"));
        return 1;
    }
    Recording rec;
    QString why;
    if (!rec.open(sink, &why)) {
        note(why);
        return 1;
    }
    const Verdict v = compare(rec.data(), rec.frames(), rec.frameAtMark(settled));
    if (!v.problem.isEmpty()) {
        note(v.problem);
        return 1;
    }
    note(v.describe());
    note(QStringLiteral("output thread: %1 major page faults, %2 minor, longest mix %3 ms")
             .arg(faults)
             .arg(minorFaults)
             .arg(longestMix, 0, 'f', 2));
    const AudioEngine::ReadAheadStats r = engine.readAheadStats();
    note(QStringLiteral("reader: %1 frames missed in %2 stalls, %3 frames of earlier renders, %4 frames held")
             .arg(r.missedFrames)
             .arg(r.missedStalls)
             .arg(r.staleFrames)
             .arg(r.heldFrames));
    std::printf("playback_output_thread_major_faults_8x45min_cache_dropped: %lld count\n", (long long)faults);
    std::printf("playback_longest_unwitnessed_gap_ms_cache_dropped: %s ms\n",
                qPrintable(Verdict::ms(v.longestUnwitnessedFrames())));
    std::fflush(stdout);
    const double heldMb = double(engine.readAheadMemoryBytes()) / double(1 << 20);

    // --- seek to sound, playing: from seekTime() to the seek frame at the sink
    SinkCapture capture;
    if (!capture.start(backend, sinkName)) {
        note(QStringLiteral("cannot listen to the sink"));
        return 1;
    }
    // In the page cache: the ten seconds from the seek frame read into it
    // beforehand through the files, not the mappings.
    std::vector<float> scratch;
    auto cache = [&](qint64 frame) {
        for (const auto& b : sources) {
            const qint64 channels = b == sources.front() ? 2 : 1;
            const qint64 from = std::min(frame * channels, b->count());
            const qint64 n = std::min(10 * kRate * channels, b->count() - from);
            scratch.resize(size_t(n));
            b->copyOut(from, scratch.data(), n);
        }
    };
    auto seekToSound = [&](bool cold) {
        std::vector<double> ms;
        for (int s = 0; s < kSeeks; ++s) {
            playOn(engine, kRate / 2);
            const qint64 frame = qint64(double(kTrackFrames) * (s + 1) / (kSeeks + 2)) + 4321 * s;
            evict();
            if (!cold)
                cache(frame);
            capture.heardNs = 0;
            capture.target = frame & (kPeriod - 1);
            const qint64 t0 = nowNs();
            engine.seekTime(double(frame) / kRate);
            if (waitFor([&] { return capture.heardNs.load() != 0; }, 10000))
                ms.push_back(double(capture.heardNs.load() - t0) * 1e-6);
            capture.target = -1;
        }
        return ms;
    };
    const std::vector<double> cold = seekToSound(true);
    const std::vector<double> cached = seekToSound(false);
    engine.stop();
    output.stop();
    witnessPlayer.stop();
    auto list = [](const std::vector<double>& v) {
        QStringList s;
        for (double x : v)
            s << QString::number(x, 'f', 1);
        return s.join(QStringLiteral(", "));
    };
    note(QStringLiteral("seek to sound, out of the page cache: %1 ms; in it: %2 ms").arg(list(cold), list(cached)));
    if (cold.size() == size_t(kSeeks))
        std::printf("playback_seek_to_sound_ms: %.1f ms\n", median(cold));
    if (cached.size() == size_t(kSeeks))
        std::printf("playback_seek_to_sound_ms_cached: %.1f ms\n", median(cached));

    // --- the reader's memory: eight tracks of 45 minutes, and of three hours
    // (silent stand-ins, which cost no memory themselves)
    std::printf("playback_reader_memory_mb_8_tracks_45min: %.1f MB\n", heldMb);
    {
        TrackModel longer;
        for (int t = 0; t < kTracks; ++t) {
            longer.addTrack(QStringLiteral("Pista %1").arg(t + 1));
            auto zeros = std::make_shared<MmapAudioBuffer>();
            const qint64 frames = qint64(3 * 3600 * kLengthScale) * kRate;
            const int s = zeros->createZeros(frames) ? longer.addMappedSourceToTrack(t, zeros, kRate, 1) : -1;
            if (s >= 0)
                longer.addClipRaw(t, s, 0, 0, frames);
        }
        engine.setTrackModel(&longer);
        engine.seekTime(3600.0 * kLengthScale);
        engine.waitForReadAhead(10000);
        std::printf("playback_reader_memory_mb_8_tracks_3h: %.1f MB\n",
                    double(engine.readAheadMemoryBytes()) / double(1 << 20));
        engine.setTrackModel(&model);
    }
    std::fflush(stdout);
    return 0;
}
