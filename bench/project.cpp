// Saving and opening a one-hour project of four mono tracks at 48 kHz, each
// against what the disk does for the same bytes without us: a plain
// sequential write (with fsync, as the save syncs too) and a plain kernel copy
// of the archive. Run by hand: build/bench/project [rounds]
//
// Everything lives in the run's folder under the temporary folder, which
// also serves as the temporary folder of the libraries, so the extraction and
// the copy land on the same disk as the archive; it is removed at the end.
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "TrackModel.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kTracks = 4;
constexpr qint64 kFloatsPerTrack = qint64(kRate) * 3600;

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Speech-level noise from a xorshift generator: cheap, and not compressible
// into nothing by any layer below.
std::shared_ptr<MmapAudioBuffer> noiseSource(quint32 seed)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(kFloatsPerTrack))
        return nullptr;
    float* p = b->data();
    quint32 x = seed;
    for (qint64 i = 0; i < kFloatsPerTrack; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = float(qint32(x)) * (0.3f / 2147483648.0f);
    }
    return b;
}

// The reference write: `bytes` bytes in 1 MiB writes taken from the sources'
// memory in order, then fsync, into a new file of the folder.
double plainWrite(const QString& path, const std::vector<std::shared_ptr<MmapAudioBuffer>>& sources, qint64 bytes)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    constexpr qint64 kStep = qint64(1) << 20;
    qint64 done = 0;
    for (size_t k = 0; done < bytes; k = (k + 1) % sources.size()) {
        const char* p = reinterpret_cast<const char*>(sources[k]->data());
        const qint64 len = std::min(sources[k]->byteLength(), bytes - done);
        for (qint64 off = 0; off < len;) {
            const ssize_t n = ::write(fd, p + off, size_t(std::min(kStep, len - off)));
            if (n <= 0) {
                ::close(fd);
                return -1;
            }
            off += n;
        }
        done += len;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok ? double(t.nsecsElapsed()) / 1e9 : -1;
}

// The reference copy: what cp does, copy_file_range until the end.
double plainCopy(const QString& from, const QString& to)
{
    QElapsedTimer t;
    t.start();
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n >= 0;
        if (n <= 0)
            break;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok ? double(t.nsecsElapsed()) / 1e9 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder folder("rv-bench-project");
    if (!folder.isValid())
        return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QCoreApplication app(argc, argv);
    const QString archive = folder.filePath("hour.morvproj");
    const qint64 audioBytes = qint64(kTracks) * kFloatsPerTrack * qint64(sizeof(float));

    // --- saving
    TrackModel model;
    std::vector<std::shared_ptr<MmapAudioBuffer>> sources;
    for (int k = 0; k < kTracks; ++k) {
        model.addTrack(QString("Voz %1").arg(k + 1));
        auto b = noiseSource(quint32(0x9E3779B9u * (k + 1)));
        if (!b || model.addMappedSourceToTrack(k, b, kRate, 1) != 0) {
            std::fprintf(stderr, "cannot build the sources\n");
            return 1;
        }
        model.addClipRaw(k, 0, 0, 0, kFloatsPerTrack);
        sources.push_back(b);
    }
    for (int k = 0; k < kTracks; ++k)
        model.clipMipmap(k, 0)->waitForBuilds();
    ProjectIO io;
    io.setTrackModel(&model);

    // Each write lands where the previous one of its kind was just removed,
    // so both pay alike for the freed space; the page cache is synced first.
    std::vector<double> writeTimes, saveTimes;
    const QString plain = folder.filePath("plain.bin");
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(archive);
        ::sync();
        QElapsedTimer t;
        t.start();
        if (!io.save(archive)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(io.lastError()));
            return 1;
        }
        saveTimes.push_back(double(t.nsecsElapsed()) / 1e9);
        QFile::remove(plain);
        ::sync();
        const double w = plainWrite(plain, sources, QFileInfo(archive).size());
        if (w < 0) {
            std::fprintf(stderr, "the reference write failed\n");
            return 1;
        }
        writeTimes.push_back(w);
        std::fprintf(stderr, "round %d: save %.2f s, plain write %.2f s\n", r + 1, saveTimes.back(), w);
    }
    QFile::remove(plain);
    sources.clear();
    model.reset();

    // --- opening. The last save's archive is in the page cache; the copy and
    // every open read it from there.
    std::vector<double> copyTimes, openTimes, heapPercents;
    for (int r = 0; r < rounds; ++r) {
        ::sync();
        const QString copy = folder.filePath("copy.morvproj");
        const double c = plainCopy(archive, copy);
        QFile::remove(copy);
        if (c < 0) {
            std::fprintf(stderr, "the reference copy failed\n");
            return 1;
        }
        copyTimes.push_back(c);
        ::sync();

        auto opened = std::make_unique<TrackModel>();
        auto reader = std::make_unique<ProjectIO>();
        reader->setTrackModel(opened.get());
        const size_t heapBefore = heapInUse();
        QElapsedTimer t;
        t.start();
        if (!reader->open(archive)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(reader->lastError()));
            return 1;
        }
        openTimes.push_back(double(t.nsecsElapsed()) / 1e9);
        // What stays once the pyramids are built counts, not a peak on the way.
        for (int k = 0; k < opened->count(); ++k)
            if (auto m = opened->clipMipmap(k, 0))
                m->waitForBuilds();
        std::fprintf(stderr, "round %d: open %.2f s, plain copy %.2f s\n", r + 1, openTimes.back(), c);
        heapPercents.push_back(100.0 * double(qint64(heapInUse()) - qint64(heapBefore)) / double(audioBytes));
        if (opened->count() != kTracks || opened->trackFrameCount(kTracks - 1) != kFloatsPerTrack) {
            std::fprintf(stderr, "the opened project differs\n");
            return 1;
        }
        reader.reset();
        opened.reset();
    }

    // Ratios are taken round by round, each against the reference run beside
    // it, so that a disk busy with something else for a while moves both.
    std::vector<double> saveRatios, openRatios;
    for (int r = 0; r < rounds; ++r) {
        saveRatios.push_back(writeTimes[size_t(r)] / saveTimes[size_t(r)]);
        openRatios.push_back(openTimes[size_t(r)] / copyTimes[size_t(r)]);
    }
    std::printf("audio_bytes: %lld bytes\n", static_cast<long long>(audioBytes));
    std::printf("save_seconds: %.2f s\n", median(saveTimes));
    std::printf("disk_write_seconds: %.2f s\n", median(writeTimes));
    std::printf("save_vs_disk_write_ratio: %.2f x\n", median(saveRatios));
    std::printf("open_seconds: %.2f s\n", median(openTimes));
    std::printf("copy_seconds: %.2f s\n", median(copyTimes));
    std::printf("open_vs_copy_ratio: %.2f x (both read the archive just written, page cache warm)\n",
                median(openRatios));
    std::printf("open_heap_percent_of_audio: %.2f %%\n", median(heapPercents));
    std::printf("rounds: %d (medians)\n", rounds);
    return 0;
}
