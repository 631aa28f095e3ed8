// What the interface benchmarks share: their children run the real start-up
// and watch the main window from its hook, and print one line each for the
// parent, which reads them back.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <vector>

class QQuickWindow;
struct AppServices;

namespace bench {

// One line on standard output, flushed at once: the parent reads it while
// the child is still running.
void say(const QString& line);

double percentile(std::vector<double> v, double p);
double median(std::vector<double> v);

// The real start-up with `argv`, then `run` with the main window once the
// program is running; exits with status 2 where there is no window.
int runWithMainWindow(int argc, char** argv, std::function<void(AppServices&, QQuickWindow*)> run);

// A home for the children in `folder`, with the library screen off at start,
// and the environment that points them at it. False when it cannot be made.
bool makeChildHome(const QString& folder, QProcessEnvironment* env);

} // namespace bench
