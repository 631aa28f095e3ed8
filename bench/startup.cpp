// Start-up time: from process start to the first frame of the main window.
// The parent starts this same program as a child, which runs the real
// start-up and reports when its window has swapped its first frame.
#include "Startup.h"
#include "bench_temp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

// Starts this executable repeatedly, times each start until the child prints FIRST_FRAME, and
// reports the median and the minimum. RV_STARTUP_CHILD, which the parent puts only in the child's
// environment, selects the role. The child runs runReziVarivo with a hook that waits for the root
// window's frameSwapped and exits with 0, or with 2 if there is no such window. All runs share one
// temporary configuration and data folder, so the uncounted first run also fills it for the rest.
static int childMain(char* argv0)
{
    StartupOptions options;
    options.onRunning = [](AppServices& s) {
        const auto roots = s.engine->rootObjects();
        auto* w = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!w) {
            QCoreApplication::exit(2);
            return;
        }
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [] {
            std::puts("FIRST_FRAME");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
    };
    char* args[] = {argv0, nullptr};
    return runReziVarivo(1, args, options);
}

int main(int argc, char** argv)
{
    // Tested before the parent's QCoreApplication is made, so runReziVarivo begins without an
    // application object in place.
    if (qEnvironmentVariableIsSet("RV_STARTUP_CHILD"))
        return childMain(argv[0]);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "startup: needs an X display (for example Xvfb)\n");
        return 1;
    }
    bench::TempFolder home("rv-bench-startup");
    if (!home.isValid())
        return 1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RV_STARTUP_CHILD", "1");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Text that is not a number becomes 0 in atoi and is raised to one counted run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<double> ms;
    for (int i = 0; i <= runs; ++i) { // the first run warms the caches and is not counted
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {});
        double at = -1;
        // Goes on after the child has exited while output is left, so a marker printed just before
        // the exit still counts. A child that dies silently ends the loop with at still -1.
        while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
            child.waitForReadyRead(50);
            if (child.readAllStandardOutput().contains("FIRST_FRAME")) {
                // Taken before the wait for the exit, which keeps the child's shutdown out of the
                // figure.
                at = t.nsecsElapsed() / 1e6;
                break;
            }
        }
        child.waitForFinished(10000);
        if (at < 0) {
            std::fprintf(stderr, "startup: the child never showed a frame\n%s\n",
                         child.readAllStandardError().constData());
            return 1;
        }
        if (i > 0)
            ms.push_back(at);
    }
    std::sort(ms.begin(), ms.end());
    // Seven runs give index 3, the true median; an even number gives the upper of the two middle
    // values.
    std::printf("startup_to_first_frame_ms: %.0f\n", ms[ms.size() / 2]);
    std::printf("startup_to_first_frame_min_ms: %.0f\n", ms.front());
    return 0;
}
