// The timeline at the size users reach: an eight-lane, 45-minute project of
// 2,000 clips opened in the real program, each figure measured against a
// plain Qt Quick window of the same size with 2,000 rectangles and a moving
// bar, drawn in the same run on the same display:
// - frame intervals while the eight tracks play;
// - how long the screen takes to settle after 40 wheel zoom steps, and after
//   40 Shift+wheel scroll steps, sent over 1.6 s;
// - the first frame that shows every lane's clips after the open returns;
// - the anonymous memory of the program with the project open, less the
//   same project open in a bare process.
// The parent makes the project, then starts this same program as children
// that run the real start-up and watch the window from its start-up hook.
// Needs an X display and an audio server:
//   bash scripts/with-services.sh build/bench/timeline_scale [runs]
#include "AudioEngine.h"
#include "MmapAudioBuffer.h"
#include "ProcessMemory.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackModel.h"
#include "bench_temp.h"
#include "bench_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kTracks = 8;
constexpr qint64 kSeconds = 45 * 60;
constexpr double kSourceSeconds = 30.0;

using bench::median;
using bench::percentile;
using bench::say;

double anonMb()
{
    return double(ProcessMemory::anonymousKb()) / 1024.0;
}

// Every clip its own piece of a short silent source per track, so the
// document needs little disk while each clip still reads its own frames.
bool makeProject(const QString& path, int clipsPerTrack)
{
    TrackModel model;
    const double pitch = double(kSeconds) / clipsPerTrack;
    quint32 x = 0x2545F491u;
    for (int k = 0; k < kTracks; ++k) {
        model.addTrack(QStringLiteral("Voz %1").arg(k + 1));
        auto b = std::make_shared<MmapAudioBuffer>();
        if (!b->create(qint64(kSourceSeconds * kRate)) || model.addMappedSourceToTrack(k, b, kRate, 1) != 0)
            return false;
        for (int i = 0; i < clipsPerTrack; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const double len = std::min(pitch * (0.55 + 0.4 * double(x % 1000) / 1000.0), kSourceSeconds - 1);
            const double start = i * pitch + 0.07 * k;
            const double offset = double(x % 997) / 997.0 * (kSourceSeconds - len);
            model.addClipRaw(k, 0, qint64(start * kRate), qint64(offset * kRate), qint64(len * kRate));
        }
    }
    for (int k = 0; k < kTracks; ++k)
        if (auto m = model.clipMipmap(k, 0))
            m->waitForBuilds();
    ProjectIO io;
    io.setTrackModel(&model);
    if (!io.save(path)) {
        std::fprintf(stderr, "timeline_scale: saving %s failed: %s\n", qPrintable(path), qPrintable(io.lastError()));
        return false;
    }
    return true;
}

// ------------------------------------------------------------ frame clock

// Swap times, from whichever thread swaps.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow* w)
    {
        m_clock.start();
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_swaps.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        }, Qt::DirectConnection);
    }
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    std::vector<double> swaps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_swaps;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_swaps.clear();
    }
    double lastSwap()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_swaps.empty() ? -1 : m_swaps.back();
    }

private:
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    std::vector<double> m_swaps;
};

std::vector<double> intervals(const std::vector<double>& swaps)
{
    std::vector<double> out;
    for (size_t i = 1; i < swaps.size(); ++i)
        out.push_back(swaps[i] - swaps[i - 1]);
    return out;
}

QString intervalLine(const char* tag, const std::vector<double>& swaps)
{
    const std::vector<double> d = intervals(swaps);
    return QStringLiteral("%1 median=%2 p95=%3 frames=%4")
        .arg(QLatin1String(tag))
        .arg(median(d), 0, 'f', 2)
        .arg(percentile(d, 0.95), 0, 'f', 2)
        .arg(d.size());
}

// ----------------------------------------------------------- the children

// The reference: the main window's size, 2,000 plain rectangles in eight
// rows and a bar moved on the transport's 16 ms tick.
int plainChild(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent c(&engine);
    c.setData(R"(
import QtQuick
Window {
    width: 1368; height: 800; visible: true; color: "#1a1d21"
    Repeater {
        model: 2000
        Rectangle {
            x: 340 + (index % 250) * 4; y: 60 + Math.floor(index / 250) * 90
            width: 3; height: 80; color: "#3498db"
        }
    }
    Rectangle { id: bar; width: 2; height: 760; color: "#e74c3c" }
    Timer {
        interval: 16; repeat: true; running: true
        onTriggered: bar.x = 340 + (bar.x - 339) % 1000
    }
}
)", QUrl());
    auto* w = qobject_cast<QQuickWindow*>(c.create());
    if (!w) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return 2;
    }
    FrameClock clock(w);
    QTimer::singleShot(1000, w, [&] {
        clock.clear();
        QTimer::singleShot(4000, w, [&] {
            say(intervalLine("PLAIN", clock.swaps()));
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}

QObject* timelineOf(QQuickWindow* w) { return w->property("timelineView").value<QObject*>(); }

QQuickItem* laneAt(QObject* timeline, int i)
{
    QVariant lane;
    QMetaObject::invokeMethod(timeline, "laneAt", Q_RETURN_ARG(QVariant, lane), Q_ARG(QVariant, i));
    return lane.value<QQuickItem*>();
}

void collectClips(QQuickItem* under, std::vector<QQuickItem*>& out)
{
    const auto items = under->childItems();
    for (QQuickItem* i : items) {
        if (!i->isVisible())
            continue;
        if (i->objectName() == QLatin1String("clipItem"))
            out.push_back(i);
        else
            collectClips(i, out);
    }
}

// Whether every lane shows a rectangle for each clip in the visible range.
bool showsAllClips(AppServices& s, QQuickWindow* w)
{
    QObject* timeline = timelineOf(w);
    if (!timeline || s.trackModel->count() != kTracks)
        return false;
    const double spp = w->property("secPerPixel").toDouble();
    const double scroll = w->property("timelineScrollX").toDouble();
    const double width = timeline->property("clipAreaWidth").toDouble();
    if (!(spp > 0) || !(width > 0))
        return false;
    const double from = scroll * spp, to = (scroll + width) * spp;
    // The lanes the list shows.
    auto* list = timeline->property("laneList").value<QQuickItem*>();
    if (!list)
        return false;
    const double top = list->property("contentY").toDouble(), bottom = top + list->height();
    for (int t = 0; t < kTracks; ++t) {
        QQuickItem* lane = laneAt(timeline, t);
        if (!lane && t > 0)
            continue;
        if (!lane || !lane->isVisible() || lane->height() <= 0)
            return false;
        if (lane->y() >= bottom || lane->y() + lane->height() <= top)
            continue;
        std::vector<QQuickItem*> items;
        collectClips(lane, items);
        int want = 0;
        for (const QVariant& v : s.trackModel->clipsOf(t)) {
            const QVariantMap c = v.toMap();
            if (c.value("startSec").toDouble() < to && c.value("endSec").toDouble() > from)
                ++want;
        }
        if (want == 0 || int(items.size()) < want)
            return false;
    }
    return true;
}

// Runs `then` once the window first shows every lane's clips after the
// project loaded, with the milliseconds from the open's return.
void afterFirstFrame(AppServices& s, QQuickWindow* w, std::function<void(double)> then)
{
    auto clock = std::make_shared<QElapsedTimer>();
    auto loaded = std::make_shared<bool>(false);
    auto done = std::make_shared<bool>(false);
    QObject::connect(s.projectIO, &ProjectIO::projectLoaded, w, [w, clock, loaded] {
        clock->start();
        *loaded = true;
        w->update();
    });
    QObject::connect(w, &QQuickWindow::frameSwapped, w, [&s, w, clock, loaded, done, then] {
        if (!*loaded || *done)
            return;
        const double ms = double(clock->nsecsElapsed()) / 1e6;
        if (!showsAllClips(s, w)) {
            w->update();
            return;
        }
        *done = true;
        then(ms);
    }, Qt::QueuedConnection);
    QTimer::singleShot(120000, s.app, [] {
        say(QStringLiteral("FAILED timeout"));
        QCoreApplication::exit(3);
    });
}

// The real start-up with a frame clock on its window, then `then` once the
// window first shows every lane's clips, with the milliseconds from the
// open's return.
int afterOpen(int argc, char** argv,
              std::function<void(AppServices&, QQuickWindow*, std::shared_ptr<FrameClock>, double)> then)
{
    return bench::runWithMainWindow(argc, argv, [then](AppServices& s, QQuickWindow* w) {
        auto clock = std::make_shared<FrameClock>(w);
        afterFirstFrame(s, w, [&s, w, clock, then](double ms) { then(s, w, clock, ms); });
    });
}

int openChild(int argc, char** argv)
{
    return afterOpen(argc, argv, [](AppServices&, QQuickWindow* w, std::shared_ptr<FrameClock>, double ms) {
        // Memory once the program has settled with the project shown;
        // RV_SCALE_SHOT names a file for a picture of the window then.
        QTimer::singleShot(3000, w, [w, ms] {
            const QString shot = qEnvironmentVariable("RV_SCALE_SHOT");
            if (!shot.isEmpty())
                w->grabWindow().save(shot);
            // Every clip rectangle alive, shown or parked, and those shown.
            int alive = 0, shown = 0;
            std::function<void(QQuickItem*)> count = [&](QQuickItem* under) {
                const auto items = under->childItems();
                for (QQuickItem* i : items) {
                    if (i->objectName() == QLatin1String("clipItem")) {
                        ++alive;
                        shown += i->isVisible() ? 1 : 0;
                    } else {
                        count(i);
                    }
                }
            };
            count(w->contentItem());
            say(QStringLiteral("OPENED first=%1 anon=%2 items=%3 shown=%4")
                    .arg(ms, 0, 'f', 1).arg(anonMb(), 0, 'f', 1).arg(alive).arg(shown));
            QCoreApplication::exit(0);
        });
    });
}

int bareChild(const QString& project)
{
    int argc = 1;
    char name[] = "bare";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    TrackModel model;
    ProjectIO io;
    io.setTrackModel(&model);
    if (!io.open(project)) {
        std::fprintf(stderr, "timeline_scale: the bare open failed: %s\n", qPrintable(io.lastError()));
        return 2;
    }
    for (int k = 0; k < model.count(); ++k)
        if (auto m = model.clipMipmap(k, 0))
            m->waitForBuilds();
    QTimer::singleShot(3000, &app, [] {
        say(QStringLiteral("BARE anon=%1").arg(anonMb(), 0, 'f', 1));
        QCoreApplication::exit(0);
    });
    return app.exec();
}

int playChild(int argc, char** argv)
{
    return afterOpen(argc, argv, [](AppServices& s, QQuickWindow* w, std::shared_ptr<FrameClock> clock, double) {
        QTimer::singleShot(1000, w, [&s, w, clock] {
            s.audioEngine->play();
            QTimer::singleShot(1000, w, [&s, w, clock] {
                clock->clear();
                QTimer::singleShot(4000, w, [&s, clock] {
                    const bool playing = s.audioEngine->isPlaying();
                    s.audioEngine->stop();
                    say(intervalLine("PLAYED", clock->swaps()) + QStringLiteral(" playing=%1").arg(int(playing)));
                    QCoreApplication::exit(0);
                });
            });
        });
    });
}

// 40 wheel steps, one every 40 ms, posted from a thread of their own as the
// window system would deliver them whatever the GUI thread is doing; then
// the time from the last step to the last frame.
void wheelSteps(QQuickWindow* w, FrameClock* clock, QPointF at, bool shift, std::function<void(double)> then)
{
    auto lastPost = std::make_shared<double>(0);
    auto poster = std::make_shared<std::thread>([w, clock, at, shift, lastPost] {
        const QPointF global = w->mapToGlobal(at);
        for (int i = 0; i < 40; ++i) {
            const QPoint angle(0, shift ? -120 : 120);
            auto* e = new QWheelEvent(at, global, QPoint(), angle, Qt::NoButton,
                                      shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::postEvent(w, e);
            *lastPost = clock->now();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    // Settled once a second has passed without a frame.
    auto waiter = new QTimer(w);
    waiter->setInterval(50);
    QObject::connect(waiter, &QTimer::timeout, w, [=] {
        if (poster->joinable()) {
            if (*lastPost <= 0 || clock->now() - *lastPost < 1600)
                return;
            poster->join();
        }
        if (clock->now() - std::max(clock->lastSwap(), *lastPost) < 1000)
            return;
        waiter->stop();
        waiter->deleteLater();
        then(std::max(0.0, clock->lastSwap() - *lastPost));
    });
    waiter->start();
}

int navigateChild(int argc, char** argv)
{
    return afterOpen(argc, argv, [](AppServices&, QQuickWindow* w, std::shared_ptr<FrameClock> clock, double) {
        QTimer::singleShot(1500, w, [w, clock] {
            QQuickItem* lane = laneAt(timelineOf(w), 0);
            QQuickItem* area = lane ? lane->property("clipArea").value<QQuickItem*>() : nullptr;
            if (!area) {
                say(QStringLiteral("FAILED no clip area"));
                QCoreApplication::exit(2);
                return;
            }
            const QPointF at = area->mapToScene(QPointF(area->width() * 0.4, area->height() * 0.6));
            wheelSteps(w, clock.get(), at, false, [w, clock, at](double zoomMs) {
                const double zoom = w->property("timelineZoom").toDouble();
                // Scrolling at a zoom where about half a minute of each
                // lane is on screen, as one edits.
                w->setProperty("timelineZoom", 8.0);
                w->setProperty("timelineScrollX", 0.0);
                QTimer::singleShot(1500, w, [w, clock, at, zoomMs, zoom] {
                    wheelSteps(w, clock.get(), at, true, [w, zoomMs, zoom](double scrollMs) {
                        say(QStringLiteral("NAVIGATED zoom=%1 scroll=%2 zoomTo=%3 scrollTo=%4")
                                .arg(zoomMs, 0, 'f', 1)
                                .arg(scrollMs, 0, 'f', 1)
                                .arg(zoom, 0, 'f', 2)
                                .arg(w->property("timelineScrollX").toDouble(), 0, 'f', 0));
                        QCoreApplication::exit(0);
                    });
                });
            });
        });
    });
}

// ------------------------------------------------------------- the parent

QString runChild(const QProcessEnvironment& env, const QString& mode, const QString& project, const QByteArray& marker)
{
    QProcessEnvironment e = env;
    e.insert("RV_SCALE_CHILD", mode);
    QProcess child;
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {project});
    QByteArray out;
    QString line;
    QElapsedTimer t;
    t.start();
    while ((child.state() != QProcess::NotRunning || child.bytesAvailable()) && t.elapsed() < 180000) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        const qsizetype at = out.indexOf(marker);
        if (at >= 0 && out.indexOf('\n', at) > at) {
            line = QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at));
            break;
        }
        if (out.contains("FAILED"))
            break;
    }
    if (!child.waitForFinished(20000))
        child.kill();
    if (line.isEmpty())
        std::fprintf(stderr, "timeline_scale: the %s child reported nothing: %s\n", qPrintable(mode), out.constData());
    return line;
}

double field(const QString& line, const QString& key)
{
    for (const QString& tok : line.split(' '))
        if (tok.startsWith(key + QLatin1Char('=')))
            return tok.section('=', 1).toDouble();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv("RV_SCALE_CHILD");
    if (!mode.isEmpty()) {
        char* args[] = {argv[0], argv[argc - 1], nullptr};
        if (mode == "plain")
            return plainChild(1, args);
        if (mode == "bare")
            return bareChild(QString::fromLocal8Bit(argv[argc - 1]));
        if (mode == "open")
            return openChild(2, args);
        if (mode == "play")
            return playChild(2, args);
        if (mode == "navigate")
            return navigateChild(2, args);
        return 2;
    }
    QCoreApplication app(argc, argv);
    // "--make <path> [clips per lane]": only the project, for profiling a
    // child by hand.
    if (argc > 2 && QByteArray(argv[1]) == "--make")
        return makeProject(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::max(1, atoi(argv[3])) : 250) ? 0 : 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "timeline_scale: needs an X display and an audio server: "
                             "bash scripts/with-services.sh build/bench/timeline_scale\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    bench::TempFolder folder("rv-bench-timeline-scale");
    if (!folder.isValid())
        return 1;
    QProcessEnvironment env;
    if (!bench::makeChildHome(folder.path(), &env))
        return 1;
    if (!env.contains("QT_LOGGING_RULES"))
        env.insert("QT_LOGGING_RULES", "*.debug=false");

    const QString big = folder.filePath("clips2000.morvproj");
    const QString small = folder.filePath("clips500.morvproj");
    if (!makeProject(big, 250) || !makeProject(small, 62))
        return 1;

    // Rounds of every measurement, each with its reference run beside it.
    std::vector<double> playMedian, playP95, zoomMs, scrollMs, firstMs, firstSmallMs, anonProgram, anonBare;
    double plainMedian = 0, plainP95 = 0, ourMedian = 0, ourP95 = 0;
    for (int r = 0; r <= runs; ++r) { // the first round warms the caches and is not counted
        const QString plain = runChild(env, "plain", big, "PLAIN");
        const QString play = runChild(env, "play", big, "PLAYED");
        const QString nav = runChild(env, "navigate", big, "NAVIGATED");
        const QString open = runChild(env, "open", big, "OPENED");
        const QString openSmall = runChild(env, "open", small, "OPENED");
        const QString bare = runChild(env, "bare", big, "BARE");
        if (plain.isEmpty() || play.isEmpty() || nav.isEmpty() || open.isEmpty() || openSmall.isEmpty() || bare.isEmpty())
            return 1;
        if (field(play, "playing") != 1)
            std::fprintf(stderr, "timeline_scale: playback had ended before the measurement did\n");
        std::fprintf(stderr, "round %d:\n  %s\n  %s\n  %s\n  %s\n  %s\n  %s\n", r, qPrintable(plain), qPrintable(play),
                     qPrintable(nav), qPrintable(open), qPrintable(openSmall), qPrintable(bare));
        if (r == 0)
            continue;
        playMedian.push_back(field(play, "median") / field(plain, "median"));
        playP95.push_back(field(play, "p95") / field(plain, "p95"));
        plainMedian = field(plain, "median");
        plainP95 = field(plain, "p95");
        ourMedian = field(play, "median");
        ourP95 = field(play, "p95");
        zoomMs.push_back(field(nav, "zoom"));
        scrollMs.push_back(field(nav, "scroll"));
        firstMs.push_back(field(open, "first"));
        firstSmallMs.push_back(field(openSmall, "first"));
        anonProgram.push_back(field(open, "anon"));
        anonBare.push_back(field(bare, "anon"));
    }
    std::printf("playing_frame_interval_ratio_median: %.2f (last round: ours %.1f ms, plain %.1f ms)\n",
                median(playMedian), ourMedian, plainMedian);
    std::printf("playing_frame_interval_ratio_p95: %.2f (last round: ours %.1f ms, plain %.1f ms)\n", median(playP95),
                ourP95, plainP95);
    std::printf("zoom_settle_ms_40_steps: %.0f ms\n", median(zoomMs));
    std::printf("scroll_settle_ms_40_steps: %.0f ms\n", median(scrollMs));
    std::printf("first_frame_after_open_ms_2000_clips: %.0f ms\n", median(firstMs));
    std::printf("first_frame_after_open_ms_500_clips: %.0f ms (growth for 4x the clips: %.2fx)\n", median(firstSmallMs),
                median(firstMs) / std::max(1.0, median(firstSmallMs)));
    std::printf("interface_anon_mb_2000_clips: %.0f MB (program %.0f MB, bare process %.0f MB)\n",
                median(anonProgram) - median(anonBare), median(anonProgram), median(anonBare));
    return 0;
}
