// The podcast library's start screen over a library of 20 podcasts with 10
// saved episodes each (project archives holding a take), from the start of
// its loading to the first frame that shows all the podcast cards. Prints the
// median of the runs.
#include "FileHelper.h"
#include "ProjectArchive.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "bench_temp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The frame handler in main compares the scene's podcast list with this count, so makeLibrary must
// write exactly this many folders.
constexpr int kPodcasts = 20;
constexpr int kEpisodes = 10;

bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A second of silence as the episode's take: listing must not read it.
bool makeLibrary(const QString& base)
{
    // One buffer of 192,000 zero bytes serves as the take of all 200 archives.
    const QByteArray take(48000 * 4, '\0');
    for (int p = 0; p < kPodcasts; ++p) {
        // Padded to two digits: p = 0 gives "Podcast 01" and p = 19 gives "Podcast 20".
        const QString name = QStringLiteral("Podcast %1").arg(p + 1, 2, 10, QLatin1Char('0'));
        const QString dir = base + QLatin1Char('/') + name;
        if (!QDir().mkpath(dir))
            return false;
        // Each arg() call fills the lowest-numbered marker still left, so the calls must stay in
        // the order name, author number, episode count.
        const QByteArray meta = QStringLiteral("{\"name\":\"%1\",\"author\":\"Autor %2\",\"created\":\"\","
                                               "\"rememberPrefs\":true,\"lastEpisode\":%3,\"lastSeason\":1,"
                                               "\"lastTracks\":[]}")
                                    .arg(name).arg(p).arg(kEpisodes).toUtf8();
        if (!writeText(dir + QLatin1String("/podcast.json"), meta))
            return false;
        for (int e = 0; e < kEpisodes; ++e) {
            const QString epDir = dir + QStringLiteral("/Episodio %1").arg(e + 1);
            if (!QDir().mkpath(epDir))
                return false;
            const QByteArray json = QStringLiteral("{\"version\":1,\"sampleRate\":48000,\"metadata\":"
                                                   "{\"title\":\"Episodio %1\"},\"tracks\":[]}")
                                        .arg(e + 1).toUtf8();
            // The ten archives of a podcast share one file name, which works because each lies in
            // its own episode folder.
            if (!ProjectArchive::writeTarball(epDir + QLatin1Char('/') + name + QLatin1String(".morvproj"), json,
                                              {{QStringLiteral("sources/track0_src0.wav"), take}}))
                return false;
        }
    }
    return true;
}

// The alias makes the inner item readable from C++ as the root's "library" property, and
// libraryDir has to be a context property before the scene is created.
const char* const kScene = R"(
import QtQuick
import "qrc:/src/ui/components"
Window {
    width: 1280; height: 800; visible: true
    property alias library: lib
    Library { id: lib; anchors.fill: parent; projectsDir: libraryDir }
}
)";

} // namespace

int main(int argc, char** argv)
{
    bench::TempFolder tmp("rv-bench-library");
    if (!tmp.isValid())
        return 1;
    QApplication app(argc, argv);
    applyApplicationLook(app);
    registerQmlTypes();
    // Text that is no number converts to 0 and is clamped to 1, and 200 becomes 50; at least one
    // run is what median and times.front() rely on.
    const int runs = argc > 1 ? std::clamp(QString::fromLocal8Bit(argv[1]).toInt(), 1, 50) : 5;

    const QString base = tmp.path() + QLatin1String("/MorvProjects");
    if (!makeLibrary(base)) {
        std::fputs("[bench/library] could not make the library\n", stderr);
        return 1;
    }
    // Context properties are not owned by the engine, so these two outlive every engine that
    // firstFrame makes.
    FileHelper fileHelper;
    ProjectIO projectIO;
    // One fresh engine and window per run, as at start-up; false on failure.
    auto firstFrame = [&](const char* scene, bool withLibrary, double* createMs, double* frameMs) {
        // Declared before the component and the root object, so it is destroyed after them.
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("FileHelper"), &fileHelper);
        engine.rootContext()->setContextProperty(QStringLiteral("ProjectIO"), &projectIO);
        engine.rootContext()->setContextProperty(QStringLiteral("libraryDir"), base);
        // Both results count from this point, so the frame time includes the creation time.
        QElapsedTimer clock;
        clock.start();
        QQmlComponent component(&engine);
        component.setData(scene, QUrl(QStringLiteral("qrc:/bench/library.qml")));
        std::unique_ptr<QObject> root(component.create());
        *createMs = clock.nsecsElapsed() / 1e6;
        // Null both when creation failed and when the root is not a window.
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            std::fprintf(stderr, "[bench/library] %s\n", qPrintable(component.errorString()));
            return false;
        }
        // Without a library the pointer stays null, and the first swapped frame ends the wait.
        QObject* library = withLibrary ? root->property("library").value<QObject*>() : nullptr;
        double ms = -1;
        // With a threaded render loop the signal comes from the render thread; naming the window
        // as context runs this on the window's own thread. A negative ms means no frame has
        // counted yet, so later frames cannot overwrite the time.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (ms < 0 && (!library || library->property("podcasts").toList().size() == kPodcasts)) {
                ms = clock.nsecsElapsed() / 1e6;
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            }
        });
        // If the podcasts never appear, the loop ends after ten seconds with code 1. The timer is
        // local, so it cannot fire into the next run.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &app, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        // Closing the window can also end the loop with code 0, hence the second test on ms.
        if (app.exec() != 0 || ms < 0) {
            std::fputs("[bench/library] no frame with the podcasts\n", stderr);
            return false;
        }
        *frameMs = ms;
        return true;
    };
    // Sorts its own copy, so times keeps run order and front() is still the first run. An even
    // count gives the upper middle value: of 4 runs, the third smallest.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };

    std::vector<double> times, createTimes, emptyTimes;
    for (int run = 0; run < runs; ++run) {
        double create = 0, frame = 0, unused = 0, empty = 0;
        // The library scene goes before the empty window, so the first run's library time carries
        // the once-per-process costs.
        if (!firstFrame(kScene, true, &create, &frame)
            || !firstFrame("import QtQuick\nWindow { width: 1280; height: 800; visible: true }", false, &unused, &empty))
            return 1;
        createTimes.push_back(create);
        times.push_back(frame);
        emptyTimes.push_back(empty);
    }
    // The first run pays for loading the controls and compiling the scene
    // once per process; an empty window shows what a first frame costs alone.
    std::printf("library_open_ms_first_run: %.1f ms\n", times.front());
    std::printf("library_create_ms: %.1f ms\n", median(createTimes));
    std::printf("empty_window_first_frame_ms: %.1f ms\n", median(emptyTimes));
    std::printf("library_open_ms_200_episodes: %.1f ms\n", median(times));
    return 0;
}
