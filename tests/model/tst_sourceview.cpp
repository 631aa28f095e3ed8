#include "FloatWavFile.h"
#include "MmapAudioBuffer.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <sys/resource.h>

namespace {

// Address space the process uses now, from /proc.
qint64 addressSpaceBytes()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong() * qint64(::sysconf(_SC_PAGESIZE));
}

// Caps the address space so that a take's reservation cannot be had and the
// model records into a list, as on a machine without room for the mapping.
struct AddressSpaceCap
{
    rlimit saved{};
    bool active = false;
    explicit AddressSpaceCap(bool on)
    {
        if (!on || ::getrlimit(RLIMIT_AS, &saved) != 0)
            return;
        rlimit cap = saved;
        cap.rlim_cur = rlim_t(addressSpaceBytes() + (qint64(1) << 30));
        active = ::setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap()
    {
        if (active)
            ::setrlimit(RLIMIT_AS, &saved);
    }
};

QList<float> noise(qint64 n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    QList<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

QList<float> viewed(const TrackModel::SourceView& v)
{
    return v.data ? QList<float>(v.data, v.data + v.count) : QList<float>();
}

// A source's current content read under the lock.
QList<float> modelSamples(const TrackModel& m, int track, int source)
{
    return m.trackSourceSamples(track, source, nullptr, nullptr);
}

QString writeWav(const QString& path, const QList<float>& samples, int channels)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(FloatWavFile::header(samples.size() / channels, 48000, channels));
    f.write(reinterpret_cast<const char*>(samples.constData()), samples.size() * 4);
    return path;
}

std::shared_ptr<MmapAudioBuffer> mapWav(const QString& path)
{
    FloatWavFile::Info info;
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!FloatWavFile::probe(path, &info) || !b->mapFile(path, info.dataOffset, info.floatCount))
        return nullptr;
    return b;
}

} // namespace

class TestSourceView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The input thread appends while views are taken and read: each view keeps
    // exactly the floats it was given, also once the take has moved on (a list
    // take reallocates as it grows; the view's copy must keep the old memory).
    void viewStaysWhileTakeGrows_data()
    {
        QTest::addColumn<bool>("listTake");
        QTest::addColumn<int>("blocks");
        QTest::newRow("mapped take") << false << 2000;
        QTest::newRow("list take") << true << 300;
    }
    void viewStaysWhileTakeGrows()
    {
        QFETCH(bool, listTake);
        QFETCH(int, blocks);
        constexpr int kFrames = 4800;
        TrackModel m;
        m.addTrack("A");
        {
            AddressSpaceCap cap(listTake);
            if (listTake && !cap.active)
                QSKIP("cannot cap the address space");
            if (listTake)
                QTest::ignoreMessage(QtWarningMsg, "[MmapAudioBuffer] mmap() failed");
            QCOMPARE(m.beginRecording(0, 0, 48000, 1), 0);
        }
        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            QCOMPARE(m.readTrack(0)->sources[0].isMapped(), !listTake);
        }
        // The reader takes one view per block the input thread reports, while
        // that thread goes on with the next: the work stays the same however
        // the two threads are scheduled. A reader spinning on views would take
        // more of them the slower the input thread runs, and keep a share of
        // them to check in full at the end.
        // After its first block the input thread waits for the reader's first
        // view: a reader slower than the whole take would otherwise see it
        // only once it is complete, and hold no view of it growing.
        std::mutex progressMutex;
        std::condition_variable progressed;
        std::condition_variable firstViewTaken;
        int written = 0;
        bool firstView = false;
        std::atomic<bool> stop{false};
        // A standard thread, joined: the end of a QThread is waited for inside
        // Qt's library, out of ThreadSanitizer's sight.
        std::thread input;
        const auto writeTake = [&] {
            QList<float> b(kFrames);
            for (int k = 0; k < blocks && !stop; ++k) {
                for (int i = 0; i < kFrames; ++i)
                    b[i] = float(qint64(k) * kFrames + i);
                m.writeSamplesAt(0, qint64(k) * kFrames, b.constData(), kFrames, 48000, 1);
                {
                    std::lock_guard lock(progressMutex);
                    written = k + 1;
                }
                progressed.notify_one();
                if (k == 0) {
                    std::unique_lock lock(progressMutex);
                    firstViewTaken.wait_for(lock, std::chrono::seconds(60), [&] { return firstView || stop; });
                }
            }
        };
        // A failed check returns early: the input thread must not outlive the model.
        auto joinInput = qScopeGuard([&] {
            {
                std::lock_guard lock(progressMutex);
                stop = true;
            }
            firstViewTaken.notify_one();
            if (input.joinable())
                input.join();
        });
        input = std::thread(writeTake);

        // A few views spread over the take are kept to the end, at most one per
        // step of the take's length.
        constexpr int kHeldViews = 32;
        const qint64 total = qint64(blocks) * kFrames;
        const qint64 holdStep = std::max<qint64>(kFrames, total / kHeldViews);
        qint64 nextHold = kFrames;
        QList<TrackModel::SourceView> held;
        std::mt19937 rng(7);
        for (int seen = 0; seen < blocks;) {
            {
                std::unique_lock lock(progressMutex);
                if (!progressed.wait_for(lock, std::chrono::seconds(60), [&] { return written > seen; }))
                    QFAIL(qPrintable(QString("the input thread wrote no block for a minute after %1").arg(seen)));
                seen = written;
            }
            const TrackModel::SourceView v = m.trackSourceView(0, 0);
            QVERIFY(v.recording);
            QCOMPARE(v.count % kFrames, 0);
            QVERIFY(v.count >= qint64(seen) * kFrames);
            for (int probe = 0; probe < 8; ++probe) {
                const qint64 i = probe == 0 ? v.count - 1 : qint64(rng() % quint64(v.count));
                QCOMPARE(v.data[i], float(i));
            }
            if (v.count >= nextHold) {
                held << v;
                nextHold = v.count + holdStep;
            }
            if (!firstView) {
                {
                    std::lock_guard lock(progressMutex);
                    firstView = true;
                }
                firstViewTaken.notify_one();
            }
        }
        joinInput.dismiss();
        input.join();
        m.finishRecording(0);
        QVERIFY(held.size() >= 2);
        QVERIFY(held.size() <= kHeldViews + 1);
        QList<float> ramp(total);
        std::iota(ramp.begin(), ramp.end(), 0.0f);
        for (const TrackModel::SourceView& v : held) {
            if (std::memcmp(v.data, ramp.constData(), size_t(v.count) * sizeof(float)) == 0)
                continue;
            const qint64 i = std::mismatch(v.data, v.data + v.count, ramp.constData()).first - v.data;
            QFAIL(qPrintable(QString("float %1 of a view of %2 changed").arg(i).arg(v.count)));
        }
        QCOMPARE(m.trackSourceView(0, 0).count, qint64(blocks) * kFrames);
        QVERIFY(!m.trackSourceView(0, 0).recording);
    }

    // Whatever happens to the source after the view was taken, the view reads
    // what it was given; a bake reaches the model only.
    void viewOutlivesChanges_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        for (const char* kind : {"list", "mapped copy", "mapped file"})
            for (const char* change : {"bake", "clear", "remove track", "reset", "restore state"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(kind, change))) << QString(kind) << QString(change);
    }
    void viewOutlivesChanges()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        const qint64 n = kind == "list" ? 96000 : TrackModel::kMapThresholdFloats + 1000;
        const QList<float> samples = noise(n, 3);
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        const QVariant emptyState = m.saveTrackAudioState(1);
        if (kind == "mapped file") {
            auto b = mapWav(writeWav(m_dir.filePath(QString("src_%1.wav").arg(change)), samples, 1));
            QVERIFY(b);
            QCOMPARE(m.addMappedSourceToTrack(1, b, 48000, 1), 0);
        } else {
            QCOMPARE(m.addSourceToTrack(1, QList<float>(samples), 48000, 1), 0);
        }
        m.addClipRaw(1, 0, 0, 0, n);
        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            QCOMPARE(m.readTrack(1)->sources[0].isMapped(), kind != "list");
        }
        const TrackModel::SourceView v = m.trackSourceView(1, 0);
        QCOMPARE(v.count, n);
        QCOMPARE(v.channels, 1);
        QVERIFY(!v.recording);
        QVERIFY(v.identity);

        if (change == "bake") {
            QCOMPARE(m.bakeClipGain(1, 0, 0.5f), 0.5f);
            QCOMPARE(modelSamples(m, 1, 0)[10], samples[10] * 0.5f);
            const TrackModel::SourceView after = m.trackSourceView(1, 0);
            QVERIFY(after.identity != v.identity || after.version != v.version);
            QVERIFY(after.data != v.data);
        } else if (change == "clear") {
            QVERIFY(m.clearAudio(1));
        } else if (change == "remove track") {
            QVERIFY(m.removeTrack(1));
        } else if (change == "reset") {
            QVERIFY(m.reset());
        } else {
            QVERIFY(m.restoreTrackAudioState(1, emptyState));
        }
        QCOMPARE(viewed(v), samples);
    }

    void emptyPositions()
    {
        TrackModel m;
        m.addTrack("A");
        for (auto [t, s] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, -1}}) {
            const TrackModel::SourceView v = m.trackSourceView(t, s);
            QVERIFY(!v.data);
            QCOMPARE(v.count, qint64(0));
        }
    }

    // Samples from a mapped file: non-finite ones become 0 in the mapping
    // (never in the file), the peaks equal those of the same samples added
    // from the heap, over several scan tasks and a trailing partial frame.
    void mappedSourceIsCleanedAndMeasured()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QList<float> stored = noise(2 * 2'500'000 + 1, 11);
        const QList<qint64> bad{0, 7, 2'097'151, 2'097'152, 4'999'999, 5'000'000};
        for (qint64 i : bad)
            stored[i] = i % 2 ? inf : nan;
        stored[3'000'000] = 4.0f; // loud but finite: kept, its peak capped at 1
        const QString path = m_dir.filePath("dirty.wav");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sizes 0, "to the end": the trailing partial frame is part of the data.
            QByteArray h = FloatWavFile::header(stored.size() / 2, 48000, 2);
            h.replace(4, 4, QByteArray(4, '\0')).replace(40, 4, QByteArray(4, '\0'));
            f.write(h);
            f.write(reinterpret_cast<const char*>(stored.constData()), stored.size() * 4);
        }
        auto b = mapWav(path);
        QVERIFY(b);
        QCOMPARE(b->count(), stored.size());
        TrackModel m;
        m.addTrack("A");
        QTest::ignoreMessage(QtWarningMsg, "[TrackModel] non-finite samples set to 0 in an added source: 6");
        QCOMPARE(m.addMappedSourceToTrack(0, b, 48000, 2), 0);
        QList<float> clean = stored;
        for (qint64 i : bad)
            clean[i] = 0.0f;
        QCOMPARE(viewed(m.trackSourceView(0, 0)), clean);
        QCOMPARE(m.addSourceToTrack(0, clean.mid(0, clean.size() - 1), 48000, 2), 1);
        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            const QList<float>& mapped = m.readTrack(0)->sources[0].peaks;
            QCOMPARE(mapped.size(), qsizetype((2'500'000 + 1023) / 1024));
            QCOMPARE(mapped, m.readTrack(0)->sources[1].peaks);
            QCOMPARE(m.readTrack(0)->sources[0].frameCount(), qint64(2'500'000));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.seek(FloatWavFile::kHeaderSize + 7 * 4));
        float onDisk = 0;
        QCOMPARE(f.read(reinterpret_cast<char*>(&onDisk), 4), qint64(4));
        QVERIFY(std::isinf(onDisk));

        QCOMPARE(m.addMappedSourceToTrack(0, nullptr, 48000, 2), -1);
        QCOMPARE(m.addMappedSourceToTrack(0, std::make_shared<MmapAudioBuffer>(), 48000, 2), -1);
        QCOMPARE(m.addMappedSourceToTrack(0, b, 48000, 0), -1);
        QCOMPARE(m.addMappedSourceToTrack(3, b, 48000, 2), -1);
        QCOMPARE(m.trackSourceCount(0), 2);
    }
};

QTEST_GUILESS_MAIN(TestSourceView)
#include "tst_sourceview.moc"
