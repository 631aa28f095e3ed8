// Figures of the audio engine: the real-time mix with every effect on, the
// allocations its callbacks make in steady state, the input path of a take
// (document, ring and recovery copy), and, when a PipeWire session answers,
// the time from play() to sound at the sink.
#include "AllocationCounter.h"
#include "AudioDeviceUnit.h"
#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "ModelMutex.h"
#include "PipeWireBackend.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace {

QList<float> speechLike(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    // Interleaved stereo: frame i sits at 2 * i and 2 * i + 1.
    QList<float> s(frames * 2);
    for (int i = 0; i < frames; ++i) {
        // The seed shifts this envelope as well as the noise, so tracks made with different seeds
        // are not loud and quiet together.
        const float env = 0.5f + 0.5f * std::sin(float(i) * 0.0005f + float(seed));
        const float v = env * (0.3f * std::sin(float(i) * 0.05f) + noise(rng));
        s[2 * i] = v;
        s[2 * i + 1] = 0.9f * v;
    }
    return s;
}

void enableAllButNoiseReduction(const QList<MasterEffect*>& effects, MasterEffect* denoiser)
{
    // The denoiser is switched off here, not merely left as it was.
    for (MasterEffect* fx : effects)
        fx->setEnabled(fx != denoiser);
}

double median(std::vector<double> v)
{
    // Sorts a copy, so the caller's order stays. The vector must hold at least one value: the
    // callers push a fixed number or test for empty first.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct SinkProbe
{
    AudioDeviceUnit* unit = nullptr;
    // Zero means nothing heard yet. main clears and polls it while probeInput sets it, hence the
    // atomic; the buffers below are touched by probeInput alone.
    std::atomic<qint64> firstSoundNs{0};
    float left[8192];
    float right[8192];
};

int probeInput(void* ctx, quint32 frames)
{
    auto* p = static_cast<SinkProbe*>(ctx);
    // The buffers hold 8192 frames, so a larger request is cut to what fits.
    frames = std::min<quint32>(frames, 8192);
    // One channel for each buffer, its size in bytes: four for each float frame.
    AudioChannelBuffer b[2] = {{1, frames * 4, p->left}, {1, frames * 4, p->right}};
    AudioBufferSet set{2, b};
    // render() stands first, so input is pulled on each callback, even after sound was found. The
    // first time found is kept until main clears it.
    if (p->unit->render(frames, &set) != 0 || p->firstSoundNs.load() != 0)
        return 0;
    for (quint32 i = 0; i < frames; ++i) {
        if (std::fabs(p->left[i]) > 0.01f) {
            // This is when the block was looked at, not where in it the sound began, so the figure
            // is no finer than one callback.
            p->firstSoundNs = std::chrono::steady_clock::now().time_since_epoch().count();
            break;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-engine");
    if (!folder.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    // --- the mix: 8 tracks of 60 s, every effect on but noise reduction
    {
        // The engine keeps working with the model it is given, so the model is declared first and
        // destroyed last.
        TrackModel model;
        AudioEngine engine;
        engine.setTrackModel(&model);
        const int frames = 60 * 48000;
        for (int t = 0; t < 8; ++t) {
            model.addTrack(QStringLiteral("Pista %1").arg(t + 1));
            const int src = model.addSourceToTrack(t, speechLike(frames, unsigned(t + 1)), 48000, 2);
            model.addClipRaw(t, src, 0, 0, frames);
            TrackFxChain* chain = model.trackFxChain(t);
            enableAllButNoiseReduction(chain->effects(), chain->deNoiser);
            // A ring: track 0 is ducked by track 1, and track 7 by track 0, so each track has a
            // control track.
            chain->autoDuck->setControlTrack((t + 1) % 8);
        }
        enableAllButNoiseReduction(engine.masterChain, engine.deNoiser());
        engine.autoDuck()->setControlTrack(0);
        engine.autoDuck()->setTargetTrack(1);
        std::vector<float> out(2048);
        std::vector<double> ratios;
        long allocs = 0;
        // Integer division gives 937 chunks, just under 20 s.
        const int chunks = 20 * 48000 / 1024; // 20 s of program per run
        for (int run = 0; run < 5; ++run) {
            engine.stop();
            // Runs start at 0, 5, 10, 15 and 20 s, so the last ends near 40 s, well inside the 60
            // s clips.
            engine.seekTime(run * 5.0);
            engine.play();
            engine.playbackMix(out.data(), 1024); // warm-up
            // Reset after the warm-up, so what the first chunk allocates is left out of the
            // steady-state figure.
            resetCountedAllocations();
            QElapsedTimer t;
            t.start();
            {
                // Counting lasts as long as this object, so the scope holds just the mixing loop.
                CountAllocations counting;
                for (int c = 0; c < chunks; ++c)
                    engine.playbackMix(out.data(), 1024);
            }
            const double wall = double(t.nsecsElapsed()) * 1e-9;
            ratios.push_back(double(chunks) * 1024.0 / 48000.0 / wall);
            allocs += countedAllocations();
        }
        engine.stop();
        std::printf("playback_mix_8_tracks_x_realtime: %.1f x realtime\n", median(ratios));
        std::printf("playback_mix_allocations_per_chunk: %.3f allocations\n", double(allocs) / (5.0 * chunks));
    }

    // --- the plan: the output thread mixes 8 tracks of 60 s, one of them
    // cut into 2,000 clips, while the GUI thread bakes gains into a whole
    // track and edits clips; the output never waits for the document
    {
        TrackModel model;
        AudioEngine engine;
        engine.setTrackModel(&model);
        const int frames = 60 * 48000;
        for (int t = 0; t < 8; ++t) {
            model.addTrack(QStringLiteral("Pista %1").arg(t + 1));
            const int src = model.addSourceToTrack(t, speechLike(frames, unsigned(t + 11)), 48000, 2);
            if (t == 7) {
                // 1300 frames every 1400 leave gaps of 100. The last clip ends at frame 2,799,900,
                // before the source does at 2,880,000.
                for (int c = 0; c < 2000; ++c)
                    model.addClipRaw(t, src, qint64(c) * 1400, qint64(c) * 1400, 1300);
            } else {
                model.addClipRaw(t, src, 0, 0, frames);
            }
        }
        // The loop keeps playback going however long the bakes take.
        engine.setLoopRegion(0.0, 50.0);
        engine.play();
        // Read before the output thread starts; the figure printed below is the growth since then.
        const quint64 locksBefore = ModelMutex::audioThreadAcquisitions();
        std::atomic<bool> run{true};
        std::atomic<qint64> worstNs{0};
        std::thread output([&] {
            std::vector<float> out(2048);
            engine.playbackMix(out.data(), 1024); // warm-up
            while (run) {
                const auto t0 = std::chrono::steady_clock::now();
                engine.playbackMix(out.data(), 1024);
                const qint64 ns = (std::chrono::steady_clock::now() - t0).count();
                // This thread alone writes worstNs, so comparing and storing in two steps loses
                // nothing.
                if (ns > worstNs)
                    worstNs = ns;
                // About real time, so the GUI thread has the document most of the time.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::vector<double> bakeMs, editUs;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer t;
            t.start();
            model.updateGain(round % 7, 0.9f);
            // Rounds 0 to 4 bake tracks 0 to 4, so the track cut into 2,000 clips is left to the
            // edits below.
            model.bakeGainIntoSamples(round % 7);
            bakeMs.push_back(double(t.nsecsElapsed()) * 1e-6);
            for (int k = 0; k < 50; ++k) {
                t.restart();
                // Five rounds of 50 reach clips 0 to 249, each edited once, with gains from 0.50
                // to 0.99.
                model.setClipGain(7, (round * 50 + k) % 2000, 0.5f + 0.01f * float(k));
                editUs.push_back(double(t.nsecsElapsed()) * 1e-3);
            }
            // Lets queued work run between rounds, outside both timings.
            QCoreApplication::processEvents();
        }
        run = false;
        // Joined before the engine stops, so no mix is running then and worstNs is final when
        // printed.
        output.join();
        engine.stop();
        std::printf("gain_bake_60s_track_ms: %.1f ms\n", median(bakeMs));
        std::printf("playback_worst_chunk_ms_during_bakes: %.2f ms\n", double(worstNs.load()) * 1e-6);
        std::printf("clip_edit_with_plan_publish_2000_clips_us: %.1f us\n", median(editUs));
        std::printf("output_model_lock_acquisitions_during_edits: %llu count\n",
                    (unsigned long long)(ModelMutex::audioThreadAcquisitions() - locksBefore));
    }

    // --- the input path: 4 armed tracks, 60 s of input each in chunks of
    // 1024 frames, handed in as fast as the path takes them
    {
        TrackModel model;
        AudioEngine engine;
        engine.setTrackModel(&model);
        constexpr int kTracks = 4;
        for (int t = 0; t < kTracks; ++t) {
            model.addTrack(QStringLiteral("Voz %1").arg(t + 1));
            model.setArmed(t, true);
        }
        const QList<float> input = speechLike(48000, 7);
        const int chunks = 60 * 48000 / 1024;
        std::vector<double> ratios, worstUs;
        long allocs = 0;
        for (int run = 0; run < 5; ++run) {
            engine.seekTime(0);
            engine.record();
            resetCountedAllocations();
            double worst = 0;
            QElapsedTimer t;
            t.start();
            for (int c = 0; c < chunks; ++c) {
                // The one second of input is read round and round. The start stays below 46,976,
                // so start + 1024 never passes the 48,000 frames; the factor 2 is for stereo.
                const float* chunk = input.constData() + 2 * ((c * 1024) % (48000 - 1024));
                for (int k = 0; k < kTracks; ++k) {
                    const qint64 t0 = t.nsecsElapsed();
                    {
                        // The scope keeps the loop's own work out of the allocation count.
                        CountAllocations counting;
                        engine.onAudioInput(k, chunk, 1024);
                    }
                    worst = std::max(worst, double(t.nsecsElapsed() - t0) * 1e-3);
                }
            }
            // Read before engine.stop(), so ending the take is not part of the input figure.
            const double wall = double(t.nsecsElapsed()) * 1e-9;
            allocs += countedAllocations();
            engine.stop();
            ratios.push_back(double(chunks) * 1024.0 / 48000.0 / wall);
            worstUs.push_back(worst);
            for (int k = 0; k < kTracks; ++k)
                model.clearAudio(k); // keep the document small between runs
            model.stopRecoveryWorker();
        }
        std::printf("record_input_4_tracks_x_realtime: %.1f x realtime\n", median(ratios));
        // The median of the five runs' worst chunks, so one disturbed run does not set the figure.
        std::printf("record_input_worst_chunk_us: %.1f us\n", median(worstUs));
        std::printf("record_input_allocations_per_chunk: %.3f allocations\n",
                    double(allocs) / (5.0 * chunks * kTracks));
    }

    // --- play to sound at the PipeWire sink
    if (!qEnvironmentVariableIsEmpty("RV_PW_SINK") || qEnvironmentVariableIsSet("PIPEWIRE_RUNTIME_DIR")) {
        PipeWireBackend backend;
        const QString sink = qEnvironmentVariable("RV_PW_SINK");
        // A sink named in RV_PW_SINK starts as 0 and must be found by its uid below. An unknown
        // name skips the measurement rather than falling back to the default sink.
        AudioDeviceHandle sinkHandle = sink.isEmpty() ? backend.defaultDevice(AudioDirection::Output) : 0;
        for (AudioDeviceHandle h : backend.devices())
            if (!sink.isEmpty() && backend.deviceUid(h) == sink)
                sinkHandle = h;
        if (backend.isConnected() && sinkHandle) {
            TrackModel model;
            AudioEngine engine;
            // Declared after the backend, model and engine it is given, so it is destroyed before
            // them.
            CoreAudioManager mgr(nullptr, &backend);
            engine.setTrackModel(&model);
            mgr.setTrackModel(&model);
            mgr.setAudioEngine(&engine);
            mgr.setOutputDeviceId(backend.deviceUid(sinkHandle));
            model.addTrack(QStringLiteral("Tono"));
            QList<float> tone(48000 * 2);
            for (int i = 0; i < 48000; ++i)
                tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(2.0f * float(M_PI) * 440.0f * float(i) / 48000.0f);
            const int src = model.addSourceToTrack(0, tone, 48000, 2);
            model.addClipRaw(0, src, 0, 0, 48000);
            mgr.start();

            // Declared before the unit that gets its address, so it outlives the unit and its
            // callback.
            SinkProbe probe;
            // An input unit set to the sink's own handle, so the probe captures what the sink is
            // playing.
            auto unit = backend.createUnit(AudioDirection::Input);
            probe.unit = unit.get();
            // Each step runs only if those before it succeeded, beginning with the null test. On
            // failure no run is made and the message below goes to stderr.
            bool ok = unit && unit->setDevice(sinkHandle) && unit->setFormat({48000, 2, false})
                      && unit->setInputCallback(probeInput, &probe) && unit->initialize() && unit->start();
            std::vector<double> ms;
            for (int run = 0; ok && run < 7; ++run) {
                // Gives the tone of the run before time to die away, so its tail is not taken for
                // the new sound.
                QThread::msleep(300);
                probe.firstSoundNs = 0;
                const qint64 t0 = std::chrono::steady_clock::now().time_since_epoch().count();
                engine.seekTime(0);
                engine.play();
                QElapsedTimer wait;
                wait.start();
                // Events are handled while waiting, as this thread has no running event loop.
                // After 2 s the run is given up and adds no value.
                while (probe.firstSoundNs.load() == 0 && wait.elapsed() < 2000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (probe.firstSoundNs.load() != 0)
                    ms.push_back(double(probe.firstSoundNs.load() - t0) * 1e-6);
                engine.stop();
                QCoreApplication::processEvents();
            }
            if (unit)
                unit->stop();
            mgr.stopAll();
            if (!ms.empty())
                std::printf("play_to_sound_ms: %.1f ms\n", median(ms));
            else
                std::fprintf(stderr, "play_to_sound_ms: no sound reached the sink\n");
        }
    }
    return 0;
}
