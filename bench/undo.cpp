// The edit history on one hour of stereo 48 kHz audio: the time of an undo
// then a redo of a normalisation, and how much the history holds after 30
// level steps against what those steps replaced. Saved audio is mapped to
// temporary files, so the held figure counts the mappings in this process's
// temporary folder beyond the track's own, plus any growth of the heap.
#include "TrackModel.h"
#include "UndoManager.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// A shorter track for a quick look; the reported figures use the hour. The
// held figure needs 30 track copies on disk (about 41 GB for the hour); it
// does not depend on the length, so it may be measured on a shorter track.
qint64 seconds(const char* name)
{
    const qint64 s = qEnvironmentVariableIntValue(name);
    return s > 0 ? s : 3600;
}

QList<float> material(qint64 frames)
{
    QList<float> v(frames * kChannels);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < v.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = float(int(x % 20001) - 10000) / 100000.0f; // peaks near -14 dBFS
    }
    return v;
}

// Bytes of the file mappings under the folder, and the heap's resident size.
qint64 mappedBytes(const QByteArray& folder)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    qint64 sum = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.contains(folder))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        if (range.size() == 2)
            sum += range[1].toLongLong(nullptr, 16) - range[0].toLongLong(nullptr, 16);
    }
    return sum;
}

qint64 heapBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

double msOf(auto&& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder tmp("rv-bench-undo");
    if (!tmp.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    const QByteArray folder = QFile::encodeName(tmp.path());

    const qint64 frames = seconds("RV_BENCH_UNDO_SECONDS") * kRate;
    TrackModel model;
    UndoManager undo;
    undo.setTrackModel(&model);
    model.addTrack("Hora");
    model.addSourceToTrack(0, material(frames), kRate, kChannels);
    model.addClipRaw(0, 0, 0, 0, frames);

    // Cycle: undo then redo of one normalisation (the redo bakes again).
    undo.normalizeTrack(0, -20.0);
    if (undo.stack().count() != 1)
        return 2;
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, msOf([&] {
            undo.undo();
            undo.redo();
        }));
    std::printf("undo_redo_cycle_ms_1h_track: %.3f\n", best);
    if (qEnvironmentVariableIsSet("RV_BENCH_UNDO_DETAIL")) {
        std::printf("undo_ms: %.1f\n", msOf([&] { undo.undo(); }));
        std::printf("redo_ms: %.1f\n", msOf([&] { undo.redo(); }));
        std::printf("bake_ms: %.1f\n", msOf([&] { model.bakeClipGain(0, 0, 0.9f); }));
        std::printf("save_ms: %.1f\n", msOf([&] { (void)model.saveTrackAudioState(0); }));
    }

    // Held memory: 30 level steps, each replacing every sample of the track.
    undo.clear();
    const qint64 heldFrames = seconds("RV_BENCH_UNDO_HELD_SECONDS") * kRate;
    if (heldFrames != frames) {
        model.clearAudio(0);
        undo.clear();
        model.addSourceToTrack(0, material(heldFrames), kRate, kChannels);
        model.addClipRaw(0, 0, 0, 0, heldFrames);
        undo.clear();
    }
    const qint64 heldBytes = heldFrames * kChannels * qint64(sizeof(float));
    const qint64 mappedBefore = mappedBytes(folder);
    const qint64 heapBefore = heapBytes();
    qint64 replaced = 0;
    for (int i = 0; i < 30; ++i) {
        undo.normalizeTrackPeak(0, (i % 2) ? -3.0 : -9.0);
        replaced += heldBytes;
    }
    if (undo.stack().count() != 30)
        return 3;
    // The track's own buffer was mapped before as well; what grew is held.
    const qint64 held = mappedBytes(folder) - mappedBefore + std::max<qint64>(0, heapBytes() - heapBefore);
    std::printf("undo_history_bytes_per_replaced_byte: %.3f\n", double(held) / double(replaced));
    return 0;
}
