/*
 * Gives a benchmark child its surroundings and its voice. makeChildHome prepares a home before the
 * child starts; runWithMainWindow then hooks into the program's start-up and hands the root window
 * to the benchmark. Figures are reduced with percentile and leave through say.
 */
#include "bench_window.h"

#include "Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>

namespace bench {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

double percentile(std::vector<double> v, double p)
{
    // On an empty vector the index below would still read v[0], so -1 is returned for no samples.
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // With 10 samples, 0.5 gives index 5, the upper middle, and 1.0 gives 10, held to 9.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

int runWithMainWindow(int argc, char** argv, std::function<void(AppServices&, QQuickWindow*)> run)
{
    StartupOptions options;
    options.onRunning = [run](AppServices& s) {
        const auto roots = s.engine->rootObjects();
        auto* w = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!w) {
            QCoreApplication::exit(2);
            return;
        }
        run(s, w);
    };
    return runReziVarivo(argc, argv, options);
}

bool makeChildHome(const QString& folder, QProcessEnvironment* env)
{
    const QString home = folder + "/home";
    QDir().mkpath(home + "/config/Morv");
    QFile conf(home + "/config/Morv/ReziVarivo.conf");
    if (!conf.open(QIODevice::WriteOnly) || conf.write("[app]\nshowLibraryOnStart=false\n") <= 0)
        return false;
    conf.close();
    // Also changes this process, so the snapshot below starts from these values.
    qputenv("TMPDIR", QFile::encodeName(folder));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/data"));
    *env = QProcessEnvironment::systemEnvironment();
    env->insert("HOME", home);
    env->insert("XDG_CONFIG_HOME", home + "/config");
    env->insert("XDG_DATA_HOME", home + "/data");
    env->insert("TMPDIR", folder);
    env->insert("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace bench
