#include "ExportFixture.h"
#include "MmapAudioBuffer.h"
#include "ProcessMemory.h"
#include "TrackFxChain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// What an export adds to the resident memory of the process that holds the
// document, measured in a child process of its own for a document of four
// tracks of 7.5 and of 30 minutes: the growth stays under 256 MB and is the
// same for both lengths.

namespace {

constexpr int kTracks = 4;
constexpr int kRate = 48000;

// A source of `frames` stereo frames as a sparse file: silence, with a
// second of tone every half minute, so it needs little disk.
std::shared_ptr<MmapAudioBuffer> sparseSource(const QString& path, qint64 frames, double hz)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(frames * 2 * sizeof(float))) != 0)
        return nullptr;
    const QList<float> burst = tone(kRate, 0.4f, hz);
    for (qint64 at = 0; at + kRate <= frames; at += 30 * kRate) {
        const qint64 bytes = burst.size() * qint64(sizeof(float));
        if (::pwrite(fd, burst.constData(), size_t(bytes), off_t(at * 2 * sizeof(float))) != bytes)
            return nullptr;
    }
    ::close(fd);
    auto b = std::make_shared<MmapAudioBuffer>();
    return b->mapFile(path, 0, frames * 2) ? b : nullptr;
}

// The child: builds the document in `folder`, exports it (16-bit WAV unless
// another format is named) and prints "<resident after open> <peak>
// <seconds>" in KiB and seconds.
int exportChild(const QString& folder, double minutes, const QString& format)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TMPDIR", QFile::encodeName(folder));
    const qint64 frames = qint64(minutes * 60 * kRate);
    ExportFixture fx;
    for (int t = 0; t < kTracks; ++t) {
        fx.model.addTrack(QStringLiteral("T%1").arg(t));
        auto source = sparseSource(QStringLiteral("%1/source%2.raw").arg(folder).arg(t), frames, 200.0 + 90 * t);
        if (!source || fx.model.addMappedSourceToTrack(t, source, kRate, 2) != 0)
            return 2;
        // Ten clips with fades and small gaps.
        const qint64 piece = frames / 10;
        for (int c = 0; c < 10; ++c)
            fx.model.addClipRaw(t, 0, c * piece + 480 * t, c * piece, piece - 4800, 2400, 2400, 0.9f);
        fx.model.updatePan(t, -0.6f + 0.4f * float(t));
    }
    // A chain with its auto-duck and the master auto-duck, whose buffers
    // are part of what an export holds. (Filters and dynamics would add
    // nothing to it but time: on the long digital silences of these
    // sources their states run in subnormal numbers.)
    fx.model.trackFxChain(1)->autoDuck->setControlTrack(0);
    fx.model.trackFxChain(1)->autoDuck->setEnabled(true);
    fx.engine.autoDuck()->setControlTrack(0);
    fx.engine.autoDuck()->setTargetTrack(2);
    fx.engine.autoDuck()->setEnabled(true);
    for (int t = 0; t < kTracks; ++t)
        fx.model.clipMipmap(t, 0)->waitForBuilds();

    const qint64 open = ProcessMemory::residentKb();
    QElapsedTimer took;
    took.start();
    const bool ok = fx.exporter.exportWithOptions(folder + "/episode." + format, {{"format", format},
                                                                                {"bitDepth", 16},
                                                                                {"sampleRate", 44100},
                                                                                {"normalizeLUFS", -16.0}});
    const double seconds = double(took.elapsed()) / 1000.0;
    if (!ok) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(fx.exporter.lastError()));
        return 3;
    }
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %ld %.2f\n", static_cast<long long>(open), usage.ru_maxrss, seconds);
    return 0;
}

} // namespace

class TestExportMemory : public QObject
{
    Q_OBJECT

    // Resident growth of one export in MiB, or -1.
    double growthMb(double minutes)
    {
        QTemporaryDir folder;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "*.debug=false");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--export-child", folder.path(), QString::number(minutes)});
        if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
            qWarning() << "child failed:" << child.exitCode();
            return -1;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (f.size() != 3)
            return -1;
        const double open = f[0].toDouble() / 1024.0;
        const double peak = f[1].toDouble() / 1024.0;
        qInfo("%.1f min: resident %.0f MiB after the open, peak %.0f MiB, export %s s", minutes, open, peak,
              f[2].constData());
        return peak - open;
    }

private slots:
    void growthStaysFlat()
    {
        const double shorter = growthMb(7.5);
        const double longer = growthMb(30.0);
        QVERIFY(shorter >= 0 && longer >= 0);
        QVERIFY2(shorter < 256.0, qPrintable(QString::number(shorter)));
        QVERIFY2(longer < 256.0, qPrintable(QString::number(longer)));
        QVERIFY2(std::fabs(longer - shorter) < 64.0, qPrintable(QString("%1 vs %2").arg(longer).arg(shorter)));
    }
};

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--export-child") == 0) {
        QCoreApplication app(argc, argv);
        return exportChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toDouble(),
                           argc == 5 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("wav"));
    }
    QCoreApplication app(argc, argv);
    TestExportMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exportmemory.moc"
