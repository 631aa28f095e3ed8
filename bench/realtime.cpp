// Playback through heavy edits of a long document, heard at the sink against
// a witness stream: eight tracks of 45 minutes (one clip each on the three
// edited voices, 45 clips on the others), a frame counter playing on the
// first, and three rounds of a loudness normalisation, a gain bake, a merge of
// 45 clips and a silence truncation (270 pauses) on the GUI thread, each
// edit followed by a window without edits. pw-play plays the same counter
// into the same sink meanwhile and pw-record records the sink's monitor, so
// only the glitches the witness does not show count (tests/support/
// WitnessStream.h).
//   bash scripts/with-services.sh build/bench/realtime
// RV_BENCH_SCALE=0.2 shortens the tracks to that fraction, for a trial of the
// bench itself. Some 3 GB of mapped sources and a recording of the run go
// into the temporary folder; the program's heap holds the merges (1.5 GB).
//
//   playback_longest_unwitnessed_gap_ms_during_heavy_edits
//       the longest stretch of the counter lost at the sink (silence,
//       skipped or repeated frames) while an edit ran, beyond what the
//       witness lost around it, and longer than any glitch of the witness
//       in the run (shorter ones are the machine's), ms (goal 0)
//
// The witness's own longest glitch, the same figure for the windows without
// edits and each edit's time go to stderr.
#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "CounterDocument.h"
#include "PipeWireBackend.h"
#include "TrackModel.h"
#include "UndoManager.h"
#include "WitnessStream.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace witness;

namespace {

const double kScale = qEnvironmentVariableIsSet("RV_BENCH_SCALE") ? qEnvironmentVariable("RV_BENCH_SCALE").toDouble() : 1.0;
const qint64 kTrackFrames = qint64(45 * 60 * kScale) * kRate;
constexpr int kRounds = 3;
constexpr int kVoices = 3;      // tracks 1..3: one clip, muted, levelled and truncated
constexpr int kMergeTracks = 3; // tracks 4..6: 45 clips each, one merged per round
constexpr int kQuietMs = 5000;  // the window without edits after each edit

void note(const QString& s)
{
    std::fprintf(stderr, "[realtime] %s\n", qPrintable(s));
    std::fflush(stderr);
}

// Processes events until the engine has played `frames` more frames.
bool playOn(const AudioEngine& engine, qint64 frames)
{
    const qint64 from = engine.playheadFrame();
    QElapsedTimer t;
    t.start();
    while (engine.playheadFrame() <= from + frames) {
        if (t.elapsed() > 600000 || !engine.isPlaying())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

template <typename F> bool waitFor(F ready, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

struct Span
{
    QString label;
    qint64 from, to; // recorder marks
};

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder tmp("realtime");
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (!tmp.isValid()) {
        note(QStringLiteral("no temporary folder"));
        return 1;
    }
    const QString sinkName = qEnvironmentVariable("RV_PW_SINK");
    if (sinkName.isEmpty()) {
        note(QStringLiteral("no audio server; run bash scripts/with-services.sh build/bench/realtime"));
        return 2;
    }
    PipeWireBackend backend;
    if (!backend.isConnected()) {
        note(QStringLiteral("PipeWire server not reachable"));
        return 2;
    }

    TrackModel model;
    UndoManager undo;
    undo.setTrackModel(&model);
    AudioEngine engine;
    CoreAudioManager mgr(nullptr, &backend);
    counterdoc::Jobs jobs(model, undo);
    engine.setTrackModel(&model);
    mgr.setTrackModel(&model);
    mgr.setAudioEngine(&engine);
    mgr.setOutputDeviceId(sinkName);

    QElapsedTimer built;
    built.start();
    for (int t = 0; t < 8; ++t)
        model.addTrack(t == 0 ? QStringLiteral("Contador") : QStringLiteral("Pista %1").arg(t));
    bool ok = counterdoc::addCounterClips(model, 0, kTrackFrames, 45);
    for (int v = 1; v <= kVoices && ok; ++v) {
        ok = counterdoc::addBurstClip(model, v, kTrackFrames, 0.05f);
        model.toggleMute(v);
    }
    // The other tracks play silence (x + 0 keeps the counter) from sources
    // that cost no memory until a merge renders them.
    for (int t = 1 + kVoices; t < 8 && ok; ++t) {
        auto zeros = std::make_shared<MmapAudioBuffer>();
        const int s = zeros->createZeros(kTrackFrames) ? model.addMappedSourceToTrack(t, zeros, kRate, 1) : -1;
        ok = s >= 0;
        for (int c = 0; c < 45 && ok; ++c) {
            const qint64 a = kTrackFrames * c / 45, b = kTrackFrames * (c + 1) / 45;
            model.addClipRaw(t, s, a, a, b - a);
        }
    }
    // Longer than the run, which takes some ten minutes where every edit
    // holds playback up for tens of seconds.
    const QString witnessWav = tmp.filePath(QStringLiteral("witness.wav"));
    ok = ok && writeCounterWav(witnessWav, qMin<qint64>(kTrackFrames, qint64(25) * 60 * kRate), kWitnessChannel);
    if (!ok) {
        note(QStringLiteral("could not make the document"));
        return 1;
    }
    note(QStringLiteral("document of 8 x %1 min made in %2 s")
             .arg(double(kTrackFrames) / kRate / 60, 0, 'f', 1)
             .arg(double(built.elapsed()) / 1000, 0, 'f', 1));

    const QString sink = tmp.filePath(QStringLiteral("sink.wav"));
    SinkRecorder recorder;
    WitnessPlayer witnessPlayer;
    if (!mgr.start() || !recorder.start(sinkName, sink) || !recorder.waitForData(30000)
        || !witnessPlayer.start(sinkName, witnessWav) || !waitFor([&] { return tailHasCounter(sink, kWitnessChannel); }, 30000)) {
        note(QStringLiteral("the recorder or the witness did not start"));
        return 1;
    }
    engine.play();
    if (!waitFor([&] { return tailHasCounter(sink, kOursChannel); }, 30000) || !playOn(engine, kRate * kQuietMs / 1000)) {
        note(QStringLiteral("playback did not reach the sink"));
        return 1;
    }

    // Measured from here, past the start of the stream.
    const qint64 settled = recorder.mark();
    QList<Span> edits;
    auto edit = [&](const QString& label, const std::function<void()>& run) {
        QElapsedTimer t;
        t.start();
        Span e{label, recorder.mark(), 0};
        run();
        jobs.settle();
        e.to = recorder.mark();
        edits.append(e);
        note(QStringLiteral("%1: %2 s").arg(label).arg(double(t.elapsed()) / 1000, 0, 'f', 1));
        return playOn(engine, kRate * kQuietMs / 1000);
    };
    for (int r = 0; r < kRounds && ok; ++r) {
        const int voice = 1 + r % kVoices, merged = 1 + kVoices + r % kMergeTracks;
        const QString round = QStringLiteral("round %1 ").arg(r + 1);
        ok = edit(round + QStringLiteral("normalise"), [&] { undo.dynamicNormalizeTrack(voice, -16.0); })
             && edit(round + QStringLiteral("gain bake"), [&] { undo.normalizeTrack(voice, -20.0); })
             && edit(round + QStringLiteral("merge"), [&] { undo.mergeAllClips(merged); })
             && edit(round + QStringLiteral("truncation"), [&] { undo.truncateSilence(voice, -40.0f, 1.0, 0.2); });
    }
    recorder.stop();
    engine.stop();
    witnessPlayer.stop();
    mgr.stopAll();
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
    // A glitch belongs to an edit when it touches the edit's time, give or
    // take half a second for the recorder's marks.
    auto during = [&](const Glitch& g) {
        for (const Span& e : edits)
            if (g.end() >= rec.frameAtMark(e.from) - kRate / 2 && g.at <= rec.frameAtMark(e.to) + kRate / 2)
                return true;
        return false;
    };
    qint64 editing = 0, quiet = 0, editingUnmatched = 0;
    for (const Unwitnessed& u : v.beyond()) {
        qint64& worst = during(u.glitch) ? editing : quiet;
        worst = std::max(worst, u.frames);
    }
    for (const Unwitnessed& u : v.unmatched)
        if (during(u.glitch))
            editingUnmatched = std::max(editingUnmatched, u.frames);
    note(v.describe([&](qint64 at) {
        for (const Span& e : edits)
            if (at >= rec.frameAtMark(e.from) - kRate / 2 && at <= rec.frameAtMark(e.to) + kRate / 2)
                return QStringLiteral(" (%1)").arg(e.label);
        return QStringLiteral(" (no edit)");
    }));
    note(QStringLiteral("during the edits, the longest gap not shared in time with the witness: %1 ms; "
                        "without edits, the longest beyond the witness: %2 ms; the witness's longest glitch: %3 ms")
             .arg(Verdict::ms(editingUnmatched), Verdict::ms(quiet), Verdict::ms(v.witness.longestLost())));
    std::printf("playback_longest_unwitnessed_gap_ms_during_heavy_edits: %s ms\n", qPrintable(Verdict::ms(editing)));
    std::fflush(stdout);
    return 0;
}
