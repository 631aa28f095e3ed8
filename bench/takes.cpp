// Takes against the audio server: virtual sources of the private PipeWire
// session play a counter signal, each recorded by a track of the program and,
// at the same time, by pw-record as its witness; a frame the take lacks that
// the witness kept is a frame the program lost.
//   bash scripts/with-services.sh build/bench/takes
// RV_BENCH_TAKE_SECONDS (60), RV_BENCH_HOLD_SECONDS (15), RV_BENCH_ROUNDS (3)
// and RV_BENCH_DISK_GB (4) shorten a run; RV_BENCH_TAKES_PARTS (busy,edit,disk)
// picks its parts.
#include "AudioDeviceUnit.h"
#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "DiskPressure.h"
#include "PipeWireBackend.h"
#include "TakeWitness.h"
#include "TrackModel.h"
#include "bench_temp.h"
#include "TrackModelProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace takewitness;

namespace {

// Records takes from counted PipeWire sources under three kinds of load and prints how many frames
// they lost beyond their witnesses. Each part builds its own Rig, starts its sources, waits until
// every armed track shows a level, records under the load, and compares the newest source of each
// take track with the witness. Waiting goes through spin() and spinUntil(), which keep Qt's events
// running on the main thread; only the edit part blocks that thread, on purpose. Without a
// PipeWire session the program exits with 0, and with 1 when sources do not start.
int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    // Zero and negative values fall back like unset or unreadable ones, so durations, rounds and
    // gigabytes are at least 1.
    return ok && v > 0 ? v : fallback;
}

// processEvents returns at once when nothing is pending, so this polls rather than sleeps. One
// call may run for about 20 ms, and the wait can overshoot by that much.
void spin(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Tests the condition before the clock, so one that already holds succeeds whatever the limit.
// False means the time ran out; callers that only want an upper bound ignore it.
template <typename F> bool spinUntil(F done, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// An input stream of its own on one source, beside the program's, on the
// same data thread: how long that thread left it waiting.
struct CallbackProbe
{
    std::unique_ptr<AudioDeviceUnit> unit;
    // Time of the previous callback; 0 means there is none to measure from yet.
    std::atomic<qint64> lastNs{0};
    std::atomic<qint64> maxGapNs{0};
    // One row per channel, since the callback asks for two separate mono buffers rather than
    // interleaved frames.
    float scratch[2][16384];

    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static int callback(void* ctx, quint32 frames)
    {
        auto* p = static_cast<CallbackProbe*>(ctx);
        // Keeps the render inside scratch: at the cap each channel takes 16384 * 4 = 65,536 bytes.
        frames = std::min<quint32>(frames, 16384);
        AudioChannelBuffer b[2] = {{1, frames * 4, p->scratch[0]}, {1, frames * 4, p->scratch[1]}};
        AudioBufferSet set{2, b};
        p->unit->render(frames, &set);
        const qint64 now = nowNs();
        // Swaps in the new time and gets the old one in one step. The interval runs from the end
        // of one render to the end of the next, so it includes the render itself.
        const qint64 last = p->lastNs.exchange(now);
        if (last > 0)
            p->maxGapNs.store(std::max(p->maxGapNs.load(), now - last));
        return 0;
    }
    bool open(PipeWireBackend& backend, const QString& node)
    {
        // 0 stands for a node that was not found, which makes open() return false below.
        AudioDeviceHandle h = 0;
        for (AudioDeviceHandle d : backend.devices())
            if (backend.deviceUid(d) == node)
                h = d;
        unit = backend.createUnit(AudioDirection::Input);
        // The chain stops at the first step that fails. Device, format and callback are set before
        // initialize(), and start() comes last because callbacks may arrive from then on.
        return h && unit && unit->setDevice(h) && unit->setFormat({48000, 2, false})
               && unit->setInputCallback(callback, this) && unit->initialize() && unit->start();
    }
    void resetGap()
    {
        // Clearing the last time as well as the maximum leaves out the interval that spans the
        // reset.
        lastNs.store(0);
        maxGapNs.store(0);
    }
    ~CallbackProbe()
    {
        // Stops the stream while scratch and the atomics still exist, as the callback writes to
        // them. The unit is null if open() was never called or could not create one.
        if (unit)
            unit->stop();
    }
};

// The names of this process's threads that run at a realtime policy.
QStringList realtimeThreads()
{
    QStringList names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        // A thread can end between the listing and this open; it is then left out.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // A thread name may itself hold spaces or parentheses, so the name ends at the last
        // closing one and the fields are split only after it.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        // The first piece is the state, field 3 of the line, so field n is at index n - 3 and the
        // policy, field 41, at 38. A policy of 0 is the normal SCHED_OTHER.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Field 41 of the line, the policy, is the 39th after the name.
        if (open > 0 && fields.size() > 38 && fields.at(38).toInt() != 0)
            names << QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    }
    return names;
}

// Page faults of this process's realtime threads other than the take
// keeper (the streams' data thread), summed over the thread's whole work,
// the audio server's own included.
struct ThreadFaults
{
    // Faults that needed a read from storage, which can hold a thread up for long.
    qint64 major = 0;
    // Faults settled without such a read, for example the first touch of a fresh page.
    qint64 minor = 0;
};

// The kernel counts from each thread's start, so one result says little: callers take one before
// and one after the work and subtract. A thread that has ended in between drops out of the second
// sum.
ThreadFaults dataThreadFaults()
{
    ThreadFaults f;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Fields 10 and 12 of the line (minor and major faults) and 41 (the
        // policy), counted from the state, the third.
        if (open < 0 || fields.size() <= 38 || fields.at(38).toInt() == 0
            || stat.mid(open + 1, close - open - 1) == "rv-take-keeper")
            continue;
        // By the same n - 3 rule, fields 10 and 12 are at 7 and 9.
        f.minor += fields.at(7).toLongLong();
        f.major += fields.at(9).toLongLong();
    }
    return f;
}

// One complete recording setup. The order of the members matters: they are destroyed from last to
// first, so the model outlives the engine and the manager that were given its address. The
// destructor stops both of these before the sources go.
struct Rig
{
    TrackModel model;
    AudioEngine engine;
    CoreAudioManager mgr;
    std::vector<std::unique_ptr<CountedSource>> sources;
    // To be filled before start(), which makes one source per entry; sources[i] then feeds track
    // takeTracks[i].
    QList<int> takeTracks;

    Rig(PipeWireBackend& backend) : mgr(nullptr, &backend)
    {
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
    }
    ~Rig()
    {
        engine.stop();
        mgr.stopAll();
    }

    // Tracks takeTracks record one counted source each.
    bool start(const QString& folder, const QString& prefix, int seconds)
    {
        for (int i = 0; i < takeTracks.size(); ++i) {
            // The process id keeps the node names of two runs on one server apart.
            auto s = std::make_unique<CountedSource>(QStringLiteral("%1-%2-%3").arg(prefix).arg(i).arg(QCoreApplication::applicationPid()),
                                                     folder, seconds);
            if (!s->start())
                return false;
            sources.push_back(std::move(s));
        }
        for (int i = 0; i < takeTracks.size(); ++i) {
            const QString name = sources[size_t(i)]->name();
            // Starting a source does not mean the manager lists it yet, so each gets up to 15 s to
            // appear with its two channels before a track is pointed at it.
            if (!spinUntil([&] { return mgr.deviceChannelCount(name) == 2; }, 15000))
                return false;
            model.updateInputDevice(takeTracks[i], name, name);
        }
        if (!mgr.start())
            return false;
        // as_const keeps the loop from detaching the shared QList.
        for (int t : std::as_const(takeTracks))
            model.setArmed(t, true);
        // Every input delivers the counter before the first take.
        return spinUntil(
            [&] {
                return std::all_of(takeTracks.begin(), takeTracks.end(),
                                   [&](int t) { return model.getTrackLevelLeft(t) > 0.0f; });
            },
            15000);
    }

    // The take of the given track against its source's witness so far.
    Verdict verdict(int i, const QList<float>& witness) const
    {
        const int t = takeTracks[i];
        int rate = 0, channels = 0;
        // A take is read as the last source of its track. That matters in the edit part, where the
        // track already holds an imported source and each round records again.
        const int source = model.trackSourceCount(t) - 1;
        return compare(model.trackSourceSamples(t, source, &rate, &channels), witness);
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-takes");
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (!folder.isValid() || pwtest::sinkName().isEmpty()) {
        std::printf("takes: needs the private PipeWire session: bash scripts/with-services.sh build/bench/takes\n");
        return 0;
    }
    PipeWireBackend backend;
    if (!backend.isConnected()) {
        std::printf("takes: no PipeWire server\n");
        return 0;
    }
    const int takeSeconds = envInt("RV_BENCH_TAKE_SECONDS", 60);
    const int holdSeconds = envInt("RV_BENCH_HOLD_SECONDS", 15);
    const int rounds = envInt("RV_BENCH_ROUNDS", 3);
    const int cores = std::max(1, QThread::idealThreadCount());
    // The default applies only when the variable is unset; set but empty, it selects no part at
    // all.
    const QStringList parts = qEnvironmentVariable("RV_BENCH_TAKES_PARTS", QStringLiteral("busy,edit,disk"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);

    // Eight takes with every core busy.
    if (parts.contains(QStringLiteral("busy"))) {
        Rig rig(backend);
        for (int i = 0; i < 8; ++i) {
            rig.model.addTrack(QStringLiteral("Voz %1").arg(i + 1));
            rig.takeTracks << i;
        }
        // The extra 20 s cover the time the sources already run before the take begins.
        if (!rig.start(folder.path(), QStringLiteral("rv-bench-busy"), takeSeconds + 20)) {
            std::printf("takes: the sources did not start\n");
            return 1;
        }
        CallbackProbe probe;
        // The probe only adds a figure: if it does not open, the takes go on and its line is left
        // out.
        const bool probed = probe.open(backend, rig.sources[0]->name());
        spin(500);
        BusyCores busy(cores);
        // Reset once the load is on, so the longest interval belongs to the busy stretch and not
        // to the settling before it.
        probe.resetGap();
        rig.engine.record();
        spin(qint64(takeSeconds) * 1000);
        rig.engine.stop();
        // Read before the load is lifted, so no later interval can enter the figure.
        const double gapMs = double(probe.maxGapNs.load()) / 1e6;
        busy.stop();
        // Larger than any ratio to be expected, so the first take replaces it.
        double worst = 1e9;
        qint64 lostMax = 0;
        for (int i = 0; i < 8; ++i) {
            // The witness has to be finished before its whole recording is read on the next line.
            rig.sources[size_t(i)]->stopWitness();
            const Verdict v = rig.verdict(i, rig.sources[size_t(i)]->witness());
            worst = std::min(worst, v.keptRatio());
            // The figure is the worst single take, not the sum over the eight.
            lostMax = std::max(lostMax, v.lostBeyondWitness());
            std::printf("# busy take %d: kept %lld, witness kept %lld, missing %lld (witness %lld), repeated %lld "
                        "(witness %lld)\n",
                        i, static_cast<long long>(v.take.kept), static_cast<long long>(v.witness.kept),
                        static_cast<long long>(v.take.missing), static_cast<long long>(v.witness.missing),
                        static_cast<long long>(v.take.repeated), static_cast<long long>(v.witness.repeated));
        }
        std::printf("take_frames_kept_vs_pw_record_8x%ds_all_cores_busy: %.4f ratio\n", takeSeconds, worst);
        std::printf("take_frames_lost_beyond_witness_8x%ds_all_cores_busy: %lld frames\n", takeSeconds,
                    static_cast<long long>(lostMax));
        if (probed)
            std::printf("input_callback_max_interval_all_cores_busy: %.1f ms\n", gapMs);
        // Listed after the engine has stopped. The figure below is 1 only if a realtime thread
        // other than the keeper remains: with two names of which one is the keeper, 2 > 1 holds.
        const QStringList rt = realtimeThreads();
        std::printf("# realtime threads: %s\n", qPrintable(rt.join(QLatin1Char(' '))));
        // The take's keeper is one of them while recording; the streams'
        // data thread is the other.
        std::printf("stream_data_thread_realtime: %d bool\n",
                    rt.size() > rt.filter(QStringLiteral("rv-take-keeper")).size() ? 1 : 0);
        std::fflush(stdout);
    }

    // Takes on seven tracks of an 8 x 45 min document while the GUI thread
    // holds the document lock, as a long edit of the eighth track does.
    if (parts.contains(QStringLiteral("edit"))) {
        Rig rig(backend);
        // One minute of tone serves all 45 clips of a track, laid end to end, so the long document
        // needs little audio in memory.
        const QList<float> minute = pwtest::tone(60 * 48000, 220, 0.2f);
        for (int i = 0; i < 8; ++i) {
            rig.model.addTrack(QStringLiteral("Pista %1").arg(i + 1));
            const int src = rig.model.addSourceToTrack(i, minute, 48000, 2);
            for (int c = 0; c < 45; ++c)
                rig.model.addClipRaw(i, src, qint64(c) * 60 * 48000, 0, 60 * 48000);
            // Track 0 is left out as the one being edited, so take i records on track i + 1.
            if (i > 0)
                rig.takeTracks << i;
        }
        // The six seconds are the three recorded before the hold and the three after it.
        const int roundSeconds = holdSeconds + 6;
        // The sources must outlast every round: with the defaults that is 3 * (21 + 4) + 20 = 95
        // s. A round spins and holds for 22 s, which leaves 3 s for its comparisons.
        if (!rig.start(folder.path(), QStringLiteral("rv-bench-edit"), rounds * (roundSeconds + 4) + 20)) {
            std::printf("takes: the sources did not start\n");
            return 1;
        }
        qint64 lostMax = 0, repeatedMax = 0;
        qint64 holdMsMax = 0;
        for (int r = 0; r < rounds; ++r) {
            // Each round starts from the beginning again, so its takes lie over the same clips as
            // the round before.
            rig.engine.seekTime(0);
            rig.engine.record();
            spin(3000);
            QElapsedTimer held;
            held.start();
            // Held on the main thread and followed by a plain sleep, not spin(): no Qt events run
            // here, and any thread that needs this mutex waits for the whole hold.
            TrackModelProbe::mutex(rig.model)->lock();
            QThread::msleep(qint64(holdSeconds) * 1000);
            TrackModelProbe::mutex(rig.model)->unlock();
            // The clock started before lock(), so time spent getting the mutex counts too.
            holdMsMax = std::max(holdMsMax, held.elapsed());
            spin(3000);
            rig.engine.stop();
            // Runs events for a further second before the takes are read, and lets the witness
            // file grow past the end of the take.
            spin(1000);
            for (int i = 0; i < rig.takeTracks.size(); ++i) {
                // The witness goes on; its file so far covers the take.
                const Verdict v = rig.verdict(i, readWav16(folder.filePath(rig.sources[size_t(i)]->name()
                                                                            + QStringLiteral("-witness.wav"))));
                lostMax = std::max(lostMax, v.lostBeyondWitness());
                repeatedMax = std::max(repeatedMax, v.repeatedBeyondWitness());
                std::printf("# round %d take %d: kept %lld, missing %lld (witness %lld), repeated %lld (witness %lld)\n",
                            r, i, static_cast<long long>(v.take.kept), static_cast<long long>(v.take.missing),
                            static_cast<long long>(v.witness.missing), static_cast<long long>(v.take.repeated),
                            static_cast<long long>(v.witness.repeated));
            }
        }
        std::printf("take_frames_lost_beyond_witness_during_heavy_edits: %lld frames\n", static_cast<long long>(lostMax));
        std::printf("take_frames_repeated_beyond_witness_during_heavy_edits: %lld frames\n", static_cast<long long>(repeatedMax));
        std::printf("heavy_edit_lock_hold: %.1f s\n", double(holdMsMax) / 1000.0);
        std::fflush(stdout);
    }

    // Eight takes while a file of gigabytes is written beside them, as a
    // save or a backup writes one, and the page cache of that file and of
    // the takes' recovery copies is dropped every quarter second.
    if (parts.contains(QStringLiteral("disk"))) {
        Rig rig(backend);
        for (int i = 0; i < 8; ++i) {
            rig.model.addTrack(QStringLiteral("Voz %1").arg(i + 1));
            rig.takeTracks << i;
        }
        if (!rig.start(folder.path(), QStringLiteral("rv-bench-disk"), 200)) {
            std::printf("takes: the sources did not start\n");
            return 1;
        }
        const QString recovery =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
        // Widened before the shift, because 4 GB is 4,294,967,296 bytes and does not fit an int.
        const qint64 bytes = qint64(envInt("RV_BENCH_DISK_GB", 4)) << 30;
        // Baseline for the difference taken after the take; it leaves out the faults of starting
        // the streams.
        const ThreadFaults dataBefore = dataThreadFaults();
        // Switched on before record() and off only after recordingFaults() has been read, so the
        // counts span the whole take.
        rig.engine.setRecordingFaultCounting(true);
        rig.engine.record();
        QElapsedTimer writing;
        // Started ahead of DiskPressure so that the printed seconds include its setup.
        writing.start();
        DiskPressure disk(folder.filePath(QStringLiteral("busy.raw")), bytes, {recovery});
        // Until the file is written, ten seconds of take at least, three
        // minutes at most.
        spinUntil([&] { return disk.done(); }, 180000);
        const double writeSeconds = double(writing.elapsed()) / 1000.0;
        // A fast disk can finish the file within seconds; this holds the take open until 480,000
        // frames are in, or gives up after a minute.
        spinUntil([&] { return rig.engine.samplesRecorded() >= 10 * 48000; }, 60000);
        rig.engine.stop();
        // Progress is read before stop(), so the line below reports what was written and dropped
        // while the takes ran.
        const qint64 written = disk.written();
        const int drops = disk.drops();
        disk.stop();
        const AudioEngine::RecordingFaults f = rig.engine.recordingFaults();
        rig.engine.setRecordingFaultCounting(false);
        const ThreadFaults dataAfter = dataThreadFaults();
        qint64 lostMax = 0;
        for (int i = 0; i < 8; ++i) {
            rig.sources[size_t(i)]->stopWitness();
            const Verdict v = rig.verdict(i, rig.sources[size_t(i)]->witness());
            lostMax = std::max(lostMax, v.lostBeyondWitness());
        }
        // The shift by 20 turns bytes into units of 1,048,576, so a full 4 GB file prints as 4096
        // MB.
        std::printf("# disk busy: %lld MB written%s in %.1f s, the cache dropped %d times, %lld input blocks counted\n",
                    static_cast<long long>(written >> 20), disk.failed() ? " (then a write failed)" : "", writeSeconds,
                    drops, static_cast<long long>(f.inputBlocks));
        // These totals also hold faults outside the program's own input work, so they are printed
        // as a remark next to the engine's own counts below.
        std::printf("# the data thread whole, the server's work included: %lld major, %lld minor page faults\n",
                    static_cast<long long>(dataAfter.major - dataBefore.major),
                    static_cast<long long>(dataAfter.minor - dataBefore.minor));
        std::printf("take_input_thread_major_faults_8_tracks_disk_busy: %lld faults\n",
                    static_cast<long long>(f.inputMajor));
        std::printf("take_input_thread_minor_faults_8_tracks_disk_busy: %lld faults\n",
                    static_cast<long long>(f.inputMinor));
        std::printf("take_keeper_major_faults_8_tracks_disk_busy: %lld faults\n", static_cast<long long>(f.keeperMajor));
        std::printf("take_keeper_minor_faults_8_tracks_disk_busy: %lld faults\n", static_cast<long long>(f.keeperMinor));
        // The pass is kept in nanoseconds; 2,500,000 prints as 2.5 ms.
        std::printf("take_keeper_longest_pass_ms_disk_busy: %.1f ms\n", double(f.keeperLongestPassNs) / 1e6);
        std::printf("take_frames_lost_beyond_witness_8_tracks_disk_busy: %lld frames\n",
                    static_cast<long long>(lostMax));
    }
    return 0;
}
