// The podcast library's start screen over a library of 20 podcasts with 10
// saved episodes each (project archives holding a take), from the start of
// its loading to the first frame that shows all the podcast cards. Prints the
// median of the runs.
#include "FileHelper.h"
#include "ProjectArchive.h"
#include "ProjectIO.h"
#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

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
    const QByteArray take(48000 * 4, '\0');
    for (int p = 0; p < kPodcasts; ++p) {
        const QString name = QStringLiteral("Podcast %1").arg(p + 1, 2, 10, QLatin1Char('0'));
        const QString dir = base + QLatin1Char('/') + name;
        if (!QDir().mkpath(dir))
            return false;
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
            if (!ProjectArchive::writeTarball(epDir + QLatin1Char('/') + name + QLatin1String(".morvproj"), json,
                                              {{QStringLiteral("sources/track0_src0.wav"), take}}))
                return false;
        }
    }
    return true;
}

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
    QApplication app(argc, argv);
    applyApplicationLook(app);
    registerQmlTypes();
    const int runs = argc > 1 ? std::clamp(QString::fromLocal8Bit(argv[1]).toInt(), 1, 50) : 5;

    QTemporaryDir tmp;
    const QString base = tmp.path() + QLatin1String("/MorvProjects");
    if (!tmp.isValid() || !makeLibrary(base)) {
        std::fputs("[bench/library] could not make the library\n", stderr);
        return 1;
    }
    FileHelper fileHelper;
    ProjectIO projectIO;
    std::vector<double> times;
    std::vector<double> createTimes;
    for (int run = 0; run < runs; ++run) {
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("FileHelper"), &fileHelper);
        engine.rootContext()->setContextProperty(QStringLiteral("ProjectIO"), &projectIO);
        engine.rootContext()->setContextProperty(QStringLiteral("libraryDir"), base);
        QElapsedTimer clock;
        clock.start();
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/library.qml")));
        std::unique_ptr<QObject> root(component.create());
        createTimes.push_back(clock.nsecsElapsed() / 1e6);
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            std::fprintf(stderr, "[bench/library] %s\n", qPrintable(component.errorString()));
            return 1;
        }
        QObject* library = root->property("library").value<QObject*>();
        double ms = -1;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (ms < 0 && library->property("podcasts").toList().size() == kPodcasts) {
                ms = clock.nsecsElapsed() / 1e6;
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            }
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &app, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        if (app.exec() != 0 || ms < 0) {
            std::fputs("[bench/library] no frame with the podcasts\n", stderr);
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(createTimes.begin(), createTimes.end());
    std::printf("library_create_ms: %.1f ms\n", createTimes[createTimes.size() / 2]);
    std::printf("library_open_ms_first_run: %.1f ms\n", times.front());
    std::sort(times.begin(), times.end());
    std::printf("library_open_ms_200_episodes: %.1f ms\n", times[times.size() / 2]);
    return 0;
}
