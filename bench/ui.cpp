// The interface with real projects: start-up with a one-hour four-track
// project on the command line to the first frame that shows its tracks, and
// the scene graph's frame times while eight tracks play. The parent makes the
// projects, then starts this same program as a child that runs the real
// start-up and watches its window from the start-up hook.
#include "AudioEngine.h"
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackModel.h"
#include "bench_temp.h"
#include "bench_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;

using bench::percentile;
using bench::say;

// Whether the window shows `n` lanes: the timeline's own lanes once it has
// them, else the document's count (the window then has no lanes to show).
bool showsTracks(AppServices& s, QQuickWindow* w, int n, bool* byLanes)
{
    QObject* timeline = w->property("timelineView").value<QObject*>();
    if (!timeline) // hosted under its id only
        for (QObject* o : w->contentItem()->findChildren<QObject*>())
            if (QByteArray(o->metaObject()->className()).startsWith("TimelineView_QMLTYPE"))
                timeline = o;
    *byLanes = timeline && timeline->metaObject()->indexOfMethod("laneAt(QVariant)") >= 0;
    if (!*byLanes)
        return s.trackModel->count() == n;
    for (int i = 0; i < n; ++i) {
        QVariant lane;
        QMetaObject::invokeMethod(timeline, "laneAt", Q_RETURN_ARG(QVariant, lane), Q_ARG(QVariant, i));
        auto* item = lane.value<QQuickItem*>();
        if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return false;
    }
    return true;
}

int openChild(int argc, char** argv)
{
    return bench::runWithMainWindow(argc, argv, [](AppServices& s, QQuickWindow* w) {
        auto loaded = std::make_shared<bool>(false);
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, w, [w, loaded] {
            *loaded = true;
            w->update(); // a frame even where nothing in the window changes
        });
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [&s, w, loaded] {
            bool byLanes = false;
            if (!*loaded)
                return;
            if (!showsTracks(s, w, 4, &byLanes)) {
                w->update();
                return;
            }
            say(QStringLiteral("FIRST_FRAME %1").arg(byLanes ? "lanes" : "count"));
            QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
        QTimer::singleShot(60000, s.app, [] { QCoreApplication::exit(3); });
    });
}

int playChild(int argc, char** argv)
{
    return bench::runWithMainWindow(argc, argv, [](AppServices& s, QQuickWindow* w) {
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, w, [&s, w] {
            // Every frame is asked for at once, so each one's cost shows;
            // from the GUI thread's animation step to the swap.
            auto frames = std::make_shared<std::vector<double>>();
            auto stalls = std::make_shared<int>(0);
            auto clock = std::make_shared<QElapsedTimer>();
            auto begun = std::make_shared<qint64>(-1);
            clock->start();
            QObject::connect(w, &QQuickWindow::afterAnimating, w, [clock, begun] { *begun = clock->nsecsElapsed(); });
            QObject::connect(w, &QQuickWindow::frameSwapped, w, [clock, begun, frames] {
                if (*begun >= 0)
                    frames->push_back(double(clock->nsecsElapsed() - *begun) / 1e6);
                *begun = -1;
            }, Qt::DirectConnection);
            // The GUI thread's stalls: a 1 ms timer that comes more than 5 ms late.
            auto tick = new QTimer(w);
            tick->setTimerType(Qt::PreciseTimer);
            auto last = std::make_shared<qint64>(clock->nsecsElapsed());
            QObject::connect(tick, &QTimer::timeout, w, [clock, last, stalls] {
                const qint64 now = clock->nsecsElapsed();
                if (now - *last > 6'000'000)
                    ++*stalls;
                *last = now;
            });
            // Frames first, each asked for at once; then the stalls, with the
            // window asking for frames only as its views change.
            auto forcing = std::make_shared<bool>(true);
            auto renderThread = std::make_shared<bool>(false);
            QObject::connect(w, &QQuickWindow::frameSwapped, w, [w, forcing, renderThread] {
                *renderThread = QThread::currentThread() != w->thread();
                if (*forcing)
                    w->update();
            }, Qt::DirectConnection);
            QTimer::singleShot(1000, w, [&s, w, frames, stalls, tick, last, clock, forcing, renderThread] {
                frames->clear();
                s.audioEngine->play();
                w->update();
                QTimer::singleShot(4000, w, [&s, w, frames, stalls, tick, last, clock, forcing, renderThread] {
                    *forcing = false;
                    *stalls = 0;
                    *last = clock->nsecsElapsed();
                    tick->start(1);
                    QTimer::singleShot(4000, w, [&s, frames, stalls, tick, renderThread] {
                        tick->stop();
                        const bool playing = s.audioEngine->isPlaying();
                        s.audioEngine->stop();
                        say(QStringLiteral("FRAMES %1 p95=%2 stalls=%3 playing=%4 loop=%5")
                                .arg(frames->size())
                                .arg(percentile(*frames, 0.95), 0, 'f', 2)
                                .arg(*stalls)
                                .arg(int(playing))
                                .arg(*renderThread ? "threaded" : "basic"));
                        QCoreApplication::exit(0);
                    });
                });
            });
        });
        QTimer::singleShot(60000, s.app, [] { QCoreApplication::exit(3); });
    });
}

// Speech-level noise, not compressible into nothing by any layer below.
std::shared_ptr<MmapAudioBuffer> noise(qint64 floats, quint32 seed)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    if (!b->create(floats))
        return nullptr;
    float* p = b->data();
    quint32 x = seed;
    for (qint64 i = 0; i < floats; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = float(qint32(x)) * (0.3f / 2147483648.0f);
    }
    return b;
}

bool makeProject(const QString& path, int tracks, qint64 seconds)
{
    TrackModel model;
    for (int k = 0; k < tracks; ++k) {
        model.addTrack(QStringLiteral("Voz %1").arg(k + 1));
        auto b = noise(seconds * kRate, quint32(0x9E3779B9u * (k + 1)));
        if (!b || model.addMappedSourceToTrack(k, b, kRate, 1) != 0)
            return false;
        model.addClipRaw(k, 0, 0, 0, seconds * kRate);
    }
    for (int k = 0; k < tracks; ++k)
        model.clipMipmap(k, 0)->waitForBuilds();
    ProjectIO io;
    io.setTrackModel(&model);
    if (!io.save(path)) {
        std::fprintf(stderr, "ui: saving %s failed: %s\n", qPrintable(path), qPrintable(io.lastError()));
        return false;
    }
    return true;
}

struct Run
{
    double ms = -1;
    QString line;
};

Run runChild(const QProcessEnvironment& env, const QString& mode, const QString& project, const QByteArray& marker)
{
    QProcessEnvironment e = env;
    e.insert("RV_UI_CHILD", mode);
    QProcess child;
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {project});
    Run r;
    QByteArray out;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
        child.waitForReadyRead(5);
        out += child.readAllStandardOutput();
        const qsizetype at = out.indexOf(marker);
        if (at >= 0 && out.indexOf('\n', at) > at) {
            r.ms = double(t.nsecsElapsed()) / 1e6;
            r.line = QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at));
            break;
        }
    }
    if (!child.waitForFinished(20000))
        child.kill();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv("RV_UI_CHILD");
    if (mode == "open" || mode == "play") {
        // The real start-up sees the program path and the project only.
        char* args[] = {argv[0], argv[argc - 1], nullptr};
        return mode == "open" ? openChild(2, args) : playChild(2, args);
    }
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "ui: needs an X display and an audio server: bash scripts/with-services.sh build/bench/ui\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // The hour is 2.7 GB: point TMPDIR at a disk with the room.
    bench::TempFolder folder("rv-bench-ui");
    if (!folder.isValid())
        return 1;
    QProcessEnvironment env;
    if (!bench::makeChildHome(folder.path(), &env))
        return 1;
    env.insert("QT_LOGGING_RULES", "*.debug=false");

    const QString hour = folder.filePath("hour.morvproj");
    const QString eight = folder.filePath("eight.morvproj");
    if (!makeProject(hour, 4, 3600) || !makeProject(eight, 8, 120))
        return 1;

    std::vector<double> open;
    QString how;
    for (int i = 0; i <= runs; ++i) { // the first run warms the caches and is not counted
        const Run r = runChild(env, "open", hour, "FIRST_FRAME");
        if (r.ms < 0) {
            std::fprintf(stderr, "ui: the child never showed the hour's tracks\n");
            return 1;
        }
        how = r.line.section(' ', 1);
        if (i > 0)
            open.push_back(r.ms);
    }
    const Run play = runChild(env, "play", eight, "FRAMES");
    if (play.ms < 0) {
        std::fprintf(stderr, "ui: the playing child reported no frames\n");
        return 1;
    }
    std::sort(open.begin(), open.end());
    std::printf("open_1h_project_to_first_frame_ms: %.0f\n", open[open.size() / 2]);
    std::printf("open_1h_project_first_frame_counted_by: %s\n", qPrintable(how));
    const QStringList f = play.line.split(' ');
    std::printf("frame_time_p95_ms_playing_8_tracks: %s\n", qPrintable(f.value(2).section('=', 1)));
    std::printf("frames_counted_playing_8_tracks: %s\n", qPrintable(f.value(1)));
    std::printf("gui_thread_stalls_over_5ms_playing_8_tracks: %s\n", qPrintable(f.value(3).section('=', 1)));
    std::printf("render_loop: %s\n", qPrintable(f.value(5).section('=', 1)));
    if (f.value(4) != QLatin1String("playing=1"))
        std::fprintf(stderr, "ui: playback had ended before the measurement did\n");
    return 0;
}
