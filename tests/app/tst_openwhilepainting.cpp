// The window goes on drawing while a project opens: the real program, in a
// child process on the test's X display, opens a generated episode of four
// ten-minute tracks given on its command line. The child asks for a frame
// every 16 ms, as an animation would, and reports the longest time between
// two frames its window swapped, from the last one before the open began to
// the first one after the open returned, with the frames swapped while the
// open ran and whether the window showed its progress.
#include "EndToEndMain.h"
#include "EndToEndChild.h"
#include "EndToEndSupport.h"

#include "FloatWavFile.h"
#include "MmapAudioBuffer.h"
#include "ProjectArchive.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackModel.h"
#include "WindowFrameTimes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace e2e;

namespace {

constexpr int kTracks = 4;
constexpr qint64 kFrames = qint64(10) * 60 * kRate;
constexpr int kClipsPerTrack = 4;
// A frame later than this after the one before is a window that stopped.
constexpr double kMaxGapMs = 250;
constexpr int kRuns = 3;

struct Clip
{
    qint64 start = 0;
    qint64 length = 0;
    qint64 fade = 0;
};

// The clips of every track: one per slot, a little shorter than the slot.
QList<Clip> clipLayout()
{
    QList<Clip> clips;
    const qint64 slot = kFrames / kClipsPerTrack;
    for (int c = 0; c < kClipsPerTrack; ++c)
        clips.append(Clip{c * slot, slot - kRate / 10, 2400});
    return clips;
}

// The child: the real start-up, watched from its hook.
int openChildMain(int argc, char** argv)
{
    struct Watch
    {
        WindowFrameTimes times;
        qint64 started = -1;
        int progressValues = 0;
        bool badgeShown = false;
    };
    auto watch = std::make_shared<Watch>();
    StartupOptions options;
    options.onRunning = [watch](AppServices& s) {
        QQuickWindow* w = mainWindow(s);
        if (!w) {
            say(QStringLiteral("FAILED no window"));
            QCoreApplication::exit(2);
            return;
        }
        watch->times.watch(w);
        // Before the project opens, the window shows a document of the very
        // shape the project has (its tracks, names and clips, in silence), so
        // that what the scene does the first time it shows such a document
        // in a process lies outside what is measured.
        for (int t = 0; t < kTracks; ++t) {
            s.trackModel->addTrack(QStringLiteral("Voz %1").arg(t + 1));
            auto silence = std::make_shared<MmapAudioBuffer>();
            if (!silence->createZeros(kFrames) || s.trackModel->addMappedSourceToTrack(t, silence, kRate, 1) != 0) {
                say(QStringLiteral("FAILED no silent source"));
                QCoreApplication::exit(2);
                return;
            }
            for (const Clip& c : clipLayout())
                s.trackModel->addClipRaw(t, 0, c.start, c.start, c.length, c.fade, c.fade);
        }
        auto* tick = new QTimer(w);
        tick->setTimerType(Qt::PreciseTimer);
        QObject::connect(tick, &QTimer::timeout, w, [w] { w->update(); });
        tick->start(16);
        QObject::connect(s.projectIO, &ProjectIO::openingChanged, w, [&s, watch] {
            if (s.projectIO->isOpening() && watch->started < 0)
                watch->started = watch->times.now();
        });
        QObject::connect(s.projectIO, &ProjectIO::openProgressChanged, w, [&s, w, watch] {
            ++watch->progressValues;
            auto* badge = w->findChild<QQuickItem*>(QStringLiteral("openProgressBadge"));
            watch->badgeShown = watch->badgeShown
                                || (badge && badge->isVisible() && s.projectIO->openProgressText().contains('%'));
        });
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, w, [w, watch] { watch->times.noteReturnQueued(w); });
        auto* report = new QTimer(w);
        QObject::connect(report, &QTimer::timeout, w, [&s, watch, report] {
            const WindowFrameTimes::Snapshot f = watch->times.snapshot();
            if (f.firstAfter < 0)
                return;
            report->stop();
            // From the last frame before the open began (the window's first
            // frame when the open came before it) to the first frame after
            // the open returned.
            const size_t from = WindowFrameTimes::lastFrameBy(f, watch->started);
            const WindowFrameTimes::Gap gap = WindowFrameTimes::longestGap(f, from);
            int during = 0;
            for (qint64 t : f.frames)
                during += t > watch->started && t < f.returned ? 1 : 0;
            int clips = 0;
            for (int t = 0; t < s.trackModel->count(); ++t)
                clips += int(s.trackModel->clipsOf(t).size());
            const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
            say(QStringLiteral("OPENED tracks=%1 clips=%2 gap=%3 gapAt=%10 frames=%4 during=%11 first=%5 started=%6 "
                               "returned=%7 progress=%8 badge=%9")
                    .arg(s.trackModel->count())
                    .arg(clips)
                    .arg(ms(gap.length))
                    .arg(gap.counted)
                    .arg(ms(f.frames.empty() ? -1 : f.frames[from]))
                    .arg(ms(watch->started))
                    .arg(ms(f.returned))
                    .arg(watch->progressValues)
                    .arg(int(watch->badgeShown))
                    .arg(ms(gap.at))
                    .arg(during));
            QCoreApplication::exit(0);
        });
        report->start(20);
    };
    return runReziVarivo(argc, argv, options);
}

// Four mono tracks of ten minutes, each with a short tone at its start and
// silence after it; the silence is a hole in the archive file, so the
// episode needs little disk until it is opened.
bool writeEpisode(const QString& path)
{
    QJsonArray tracks;
    for (int t = 0; t < kTracks; ++t) {
        QJsonArray clips;
        for (const Clip& c : clipLayout())
            clips.append(QJsonObject{{"sourceIdx", 0}, {"timelineStart", double(c.start)},
                                     {"sourceOffset", double(c.start)}, {"length", double(c.length)},
                                     {"fadeInLen", double(c.fade)}, {"fadeOutLen", double(c.fade)}});
        tracks.append(QJsonObject{{"name", QStringLiteral("Voz %1").arg(t + 1)},
                                  {"sources", QJsonArray{QJsonObject{{"file", QStringLiteral("sources/track%1_src0.wav").arg(t)}}}},
                                  {"clips", clips}});
    }
    const QByteArray json = QJsonDocument(QJsonObject{{"version", 1}, {"tracks", tracks}}).toJson();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const auto pad = [&f](qint64 n) { return f.write(QByteArray((512 - n % 512) % 512, '\0')) >= 0; };
    bool ok = f.write(ProjectArchive::makeTarHeader("project.json", quint64(json.size()))) == 512
              && f.write(json) == json.size() && pad(json.size());
    QList<float> tone(kRate);
    for (qsizetype i = 0; i < tone.size(); ++i)
        tone[i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    const QByteArray toneBytes(reinterpret_cast<const char*>(tone.constData()), tone.size() * 4);
    for (int t = 0; ok && t < kTracks; ++t) {
        const qint64 size = FloatWavFile::kHeaderSize + kFrames * 4;
        const qint64 start = f.pos();
        ok = f.write(ProjectArchive::makeTarHeader(QStringLiteral("sources/track%1_src0.wav").arg(t), quint64(size))) == 512
             && f.write(FloatWavFile::header(kFrames, kRate, 1)) == FloatWavFile::kHeaderSize
             && f.write(toneBytes) == toneBytes.size() && f.seek(start + 512 + size + (512 - size % 512) % 512);
    }
    return ok && f.write(QByteArray(1024, '\0')) == 1024;
}

} // namespace

class TestOpenWhilePainting : public QObject
{
    Q_OBJECT

private slots:
    void framesGoOnWhileOpening()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString project = dir.filePath("episodio.morvproj");
        QVERIFY(writeEpisode(project));
        const QString home = dir.filePath("home");
        QDir().mkpath(home + "/config/Morv");
        QFile conf(home + "/config/Morv/ReziVarivo.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[app]\nshowLibraryOnStart=false\n");
        conf.close();
        QDir().mkpath(dir.filePath("tmp"));

        // A first run opens the project unmeasured: what the program does
        // only the first time on a machine (the scene's compiled components
        // and, on the test display's software renderer, its shader programs,
        // cached in the home folder) lies outside what is measured, which is
        // the window going on while a project opens. A process on a busy
        // machine is also held back now and then: the window must keep
        // within the bound in one of a few runs, which a window that stops
        // while the project opens never does.
        double best = 1e9;
        for (int run = 0; run <= kRuns && best > kMaxGapMs; ++run) {
            App app(home);
            app.setEnv("TMPDIR", dir.filePath("tmp"));
            QVERIFY(app.start({project}));
            const QString line = app.waitFor(QStringLiteral("OPENED"), 120000);
            QVERIFY2(!line.isEmpty(), "the program never reported the open");
            qInfo("[openwhilepainting] %s: %s", run == 0 ? "first run" : qPrintable(QStringLiteral("run %1").arg(run)),
                  qPrintable(line));
            QCOMPARE(int(field(line, "tracks")), kTracks);
            QCOMPARE(int(field(line, "clips")), kTracks * kClipsPerTrack);
            QVERIFY2(field(line, "started") >= 0 && field(line, "started") < field(line, "returned"), qPrintable(line));
            QVERIFY(app.waitForExit(20000));
            if (run == 0)
                continue;
            // The window drew while the open ran, showing how far it got.
            QVERIFY2(field(line, "during") >= 2, qPrintable(line));
            QVERIFY2(field(line, "progress") >= 2, qPrintable(line));
            QVERIFY2(field(line, "badge") == 1, qPrintable(line));
            best = std::min(best, field(line, "gap"));
        }
        // Instrumented, the window draws several times slower: the frames
        // drawn while the open ran still say it went on, the gap's bound
        // does not.
        RV_SKIP_UNDER_SANITIZER("its bound on the time between frames is for uninstrumented code");
        QVERIFY2(best <= kMaxGapMs, qPrintable(QStringLiteral("the longest time between two frames was %1 ms at best")
                                                  .arg(best)));
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestOpenWhilePainting>(argc, argv, openChildMain, "the test");
}

#include "tst_openwhilepainting.moc"
