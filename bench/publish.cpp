// Publishing benchmark: one 100 MB audio file (RV_BENCH_MB overrides)
// uploaded to the local test server on 127.0.0.1.
//   upload_mb_per_s_loopback   megabytes of the body sent per second
//   upload_heap_mb_100mb_file  growth of the heap in use during the upload,
//                              largest seen: the file is streamed from disk
#include "MorvPodClient.h"
#include "MorvPodTestServer.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>
#include <malloc.h>

namespace {

// Writes a synthetic audio file, logs in to a local test server and uploads the file three times,
// reporting the fastest upload and the largest heap growth. It all runs on the main thread's event
// loop: waiting on a signal spy spins that loop, which also lets the sampling timer fire during
// the transfer.
double heapMb()
{
    // Large blocks that malloc maps on their own are counted in `hblkhd`, not in `uordblks`, so a
    // whole-file buffer would be missed without the sum.
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder dir("rv-bench-publish");
    if (!dir.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    // An address with no bus behind it, set before the client exists, keeps the run off the user's
    // session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rv-no-bus");
    // A value that is not a number reads as 0 and leaves the file empty.
    const int mb = qEnvironmentVariableIsSet("RV_BENCH_MB") ? qEnvironmentVariableIntValue("RV_BENCH_MB") : 100;

    const QString audio = dir.filePath(QStringLiteral("episodio.mp3"));
    {
        QFile f(audio);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        // Replaces three bytes with three, so the block stays 1 MiB; the file then opens with an
        // ID3 tag's marker, as an MP3 may.
        block.replace(0, 3, "ID3");
        for (int i = 0; i < mb; ++i)
            f.write(block);
    }

    MorvPodTestServer server;
    if (!server.start({QStringLiteral("--lifetime"), QStringLiteral("600")})) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    MorvPodClient client;
    QSignalSpy loggedIn(&client, &MorvPodClient::loginSuccess);
    client.login(server.url(), QStringLiteral("ana"), QStringLiteral("secreto"));
    if (!loggedIn.wait(10000))
        return 1;

    double best = 0, worstHeap = 0;
    for (int run = 0; run < 3; ++run) {
        QSignalSpy finished(&client, &MorvPodClient::publishFinished);
        const double before = heapMb();
        double peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, heapMb()); });
        // With `sampler` as context the connection ends with the round; the client outlives it,
        // and the lambda refers to this round's `peak`.
        QObject::connect(&client, &MorvPodClient::publishProgress, &sampler, [&] { peak = qMax(peak, heapMb()); });
        sampler.start(5);
        QElapsedTimer t;
        t.start();
        client.publishEpisode(QStringLiteral("7"), {{"title", "Bench"}, {"audioPath", audio}});
        if (!finished.wait(120000) || !finished.first().first().toBool()) {
            std::fprintf(stderr, "upload failed\n");
            return 1;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        sampler.stop();
        best = qMax(best, mb / seconds);
        worstHeap = qMax(worstHeap, peak - before);
    }
    std::printf("upload_mb_per_s_loopback: %.0f MB/s\n", best);
    std::printf("upload_heap_mb_100mb_file: %.1f MB\n", worstHeap);
    return 0;
}
