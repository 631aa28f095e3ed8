// The open and edit figures of the scale benchmark (see scale_open.h). The
// opens run in processes of their own, started from this same program: a
// bare one (a core application with the models and the project service) and
// the real program with the project on its command line, whose start-up hook
// watches the window's frames.
#include "LockWatch.h"
#include "ModelMutex.h"
#include "scale_open.h"

#include "AudioEngine.h"
#include "ChapterModel.h"
#include "JobRunner.h"
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "SourceOverview.h"
#include "Startup.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"
#include "UndoManager.h"
#include "WindowFrameTimes.h"
#include "bench_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaMethod>
#include <QProcess>
#include <QTemporaryDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRecursiveMutex>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace scaleopen {

namespace {

constexpr char kChildVariable[] = "RV_SCALE_OPEN_CHILD";
constexpr int kRate = 48000;

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

using bench::say;

// Writes out what is dirty and leaves the archive out of the page cache:
// every timed open and copy then reads it from the disk, as the open of a
// project saved some time before does. The open drops the archive's pages
// as it copies them, so without this a copy after an open would start
// colder than the open after a copy.
void settle(const QString& archive)
{
    ::sync();
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// ------------------------------------------------------------ bare process

int bareChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString archive = app.arguments().constLast();
    TrackModel model;
    ChapterModel chapters;
    ProjectIO io;
    io.setTrackModel(&model);
    io.setChapterModel(&chapters);
    QElapsedTimer t;
    t.start();
    if (!io.open(archive)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(io.lastError()));
        return 2;
    }
    const double open = seconds(t);
    for (int k = 0; k < model.count(); ++k)
        for (int c = 0; c < model.clipsOf(k).size(); ++c)
            if (auto m = model.clipMipmap(k, c))
                m->waitForBuilds();
    std::printf("open_s %.3f\npyramids_s %.3f\n", open, seconds(t));
    return 0;
}

// ---------------------------------------------------------- in the program

// Whether the window shows the whole document: every lane of the list, each
// lane in its view holding a rectangle per clip, and every pyramid built.
bool showsDocument(AppServices& s, QQuickWindow* w)
{
    QObject* timeline = w->property("timelineView").value<QObject*>();
    if (!timeline)
        for (QObject* o : w->contentItem()->findChildren<QObject*>())
            if (QByteArray(o->metaObject()->className()).startsWith("TimelineView_QMLTYPE"))
                timeline = o;
    if (!timeline)
        return false;
    const int tracks = s.trackModel->count();
    QObject* list = timeline->property("laneList").value<QObject*>();
    if (tracks == 0 || !list || list->property("count").toInt() != tracks)
        return false;
    const double top = list->property("contentY").toDouble(), viewHeight = list->property("height").toDouble();
    int lanes = 0;
    for (int i = 0; i < tracks; ++i) {
        const int clips = int(s.trackModel->clipsOf(i).size());
        for (int c = 0; c < clips; ++c)
            if (auto m = s.trackModel->clipMipmap(i, c); m && !m->isReady())
                return false;
        QVariant lane;
        QMetaObject::invokeMethod(timeline, "laneAt", Q_RETURN_ARG(QVariant, lane), Q_ARG(QVariant, i));
        auto* item = lane.value<QQuickItem*>();
        // Made beyond the list's edges (its cache), a lane holds no
        // rectangles until it scrolls in.
        if (!item || item->y() >= top + viewHeight || item->y() + item->height() <= top)
            continue;
        ++lanes;
        QObject* area = item->property("clipArea").value<QObject*>();
        QObject* repeater = area ? area->property("clipRepeater").value<QObject*>() : nullptr;
        if (!repeater || repeater->property("count").toInt() != clips)
            return false;
    }
    return lanes > 0;
}

// Notes the moment a signal without arguments arrives.
class Stamp : public QObject
{
    Q_OBJECT
public:
    Stamp(const QElapsedTimer& clock, QObject* parent) : QObject(parent), m_clock(clock) {}
    qint64 first = -1;
public slots:
    void note()
    {
        if (first < 0)
            first = m_clock.nsecsElapsed();
    }

private:
    const QElapsedTimer& m_clock;
};

struct WindowWatch
{
    WindowFrameTimes times;
    qint64 hookAt = -1;
    qint64 full = -1;
    qint64 resetBegun = -1;
    qint64 resetEnded = -1;
    Stamp* started = nullptr;
};

// Once the window shows the project whole, one step on it while it plays
// (when RV_SCALE_OPEN_PLAY is set): the same project opened over it (the
// first document is put away meanwhile), a save as a copy in the temporary
// folder, the crash-recovery backup, or a normalise of the first track. The
// frames from the last one before that began to the first one after it
// ended, and the longest time the document's lock was held meanwhile.
void stepOnceShown(AppServices& s, QQuickWindow* w, const std::shared_ptr<WindowWatch>& watch, const QByteArray& step)
{
    bool playing = false;
    if (qEnvironmentVariableIsSet("RV_SCALE_OPEN_PLAY")) {
        s.audioEngine->play();
        playing = s.audioEngine->state() != AudioEngine::Stopped;
    }
    watch->times.forgetReturn();
    auto lock = std::make_shared<LockWatch>(TrackModelProbe::mutex(s.trackModel));
    const qint64 began = watch->times.now();
    const QString copy = QDir::tempPath() + QStringLiteral("/scale-open-saved.morvproj");
    bool done = true;
    if (step == "save")
        done = s.projectIO->save(copy);
    else if (step == "open")
        done = s.projectIO->open(s.commandLineProject);
    else if (step == "backup")
        QMetaObject::invokeMethod(s.projectIO, "saveRecoveryBackup", Qt::DirectConnection);
    else
        s.undoManager->normalizeTrack(0, -16.0);
    if (!done) {
        say(QStringLiteral("FAILED the step %1: %2").arg(QString::fromLatin1(step), s.projectIO->lastError()));
        QCoreApplication::exit(2);
        return;
    }
    // The backup (and the normalise, once it is a job) return before they
    // end: they have ended when the runner is idle.
    auto* wait = new QTimer(w);
    auto ended = std::make_shared<qint64>(-1);
    auto lockMs = std::make_shared<double>(-1);
    QObject::connect(wait, &QTimer::timeout, w, [&s, w, watch, wait, began, copy, lock, ended, lockMs, playing, step] {
        if (*ended < 0) {
            if (s.jobRunner->busy())
                return;
            *ended = watch->times.now();
            *lockMs = lock->stop();
            watch->times.noteReturnQueued(w);
        }
        const WindowFrameTimes::Snapshot f = watch->times.snapshot();
        if (f.firstAfter < 0)
            return;
        wait->stop();
        if (step == "backup" && !s.projectIO->hasRecoveryProject()) {
            say(QStringLiteral("FAILED the backup wrote no description"));
            QCoreApplication::exit(2);
            return;
        }
        const WindowFrameTimes::Gap gap = WindowFrameTimes::longestGap(f, WindowFrameTimes::lastFrameBy(f, began));
        int during = 0;
        for (qint64 t : f.frames)
            during += t > began && t < *ended ? 1 : 0;
        s.audioEngine->stop();
        say(QStringLiteral("WINDOW_AGAIN open_s=%1 gap_ms=%2 lock_ms=%3 playing=%4 frames=%5")
                .arg(double(*ended - began) / 1e9, 0, 'f', 3)
                .arg(double(gap.length) / 1e6, 0, 'f', 1)
                .arg(*lockMs, 0, 'f', 2)
                .arg(int(playing))
                .arg(during));
        QFile::remove(copy); // after what is measured: a file of the episode's size
        QDir(s.projectIO->recoveryDir()).removeRecursively(); // the backup's copies, as large
        QCoreApplication::exit(0);
    });
    wait->start(5);
}

int windowChild(int argc, char** argv)
{
    auto watch = std::make_shared<WindowWatch>();
    return bench::runWithMainWindow(argc, argv, [watch](AppServices& s, QQuickWindow* w) {
        watch->hookAt = watch->times.now();
        // The open's own start where the service announces it; else the
        // start-up timer's 200 ms from now, which is when it fires unless
        // the loop is busy then.
        watch->started = new Stamp(watch->times.clock(), w);
        const QMetaObject* mo = s.projectIO->metaObject();
        const int signal = mo->indexOfSignal("openingChanged()");
        if (signal >= 0)
            QObject::connect(s.projectIO, mo->method(signal), watch->started,
                             watch->started->metaObject()->method(watch->started->metaObject()->indexOfSlot("note()")));
        // The model reset that puts the document in place: what the scene
        // does inside it (making lanes and clips) happens before it ends.
        QObject::connect(s.trackModel, &QAbstractItemModel::modelAboutToBeReset, w,
                         [watch] { watch->resetBegun = watch->times.now(); });
        // Emitted right after the reset, once the scene's handlers of it ran.
        QObject::connect(s.trackModel, &TrackModel::countChanged, w, [watch] {
            if (watch->resetBegun >= 0 && watch->resetEnded < 0)
                watch->resetEnded = watch->times.now();
        });
        watch->times.watch(w);
        // For the gaps, a frame asked for every 16 ms, as an animation would:
        // a gap is then the GUI thread not getting to its window. For the
        // open's time, only the frames the window asks for itself.
        if (qEnvironmentVariableIsSet("RV_SCALE_OPEN_ANIMATE")) {
            auto* tick = new QTimer(w);
            tick->setTimerType(Qt::PreciseTimer);
            QObject::connect(tick, &QTimer::timeout, w, [w] { w->update(); });
            tick->start(16);
        }
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, w, [w, watch] { watch->times.noteReturnQueued(w); });
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [&s, w, watch] {
            if (watch->times.snapshot().firstAfter < 0 || watch->full >= 0)
                return;
            if (!showsDocument(s, w)) {
                w->update(); // another frame, until the document shows whole
                return;
            }
            watch->full = watch->times.now();
            const WindowFrameTimes::Snapshot f = watch->times.snapshot();
            const qint64 start = watch->started->first >= 0 ? watch->started->first : watch->hookAt + 200'000'000;
            const qint64 gap = WindowFrameTimes::longestGap(f).length;
            if (qEnvironmentVariableIsSet("RV_SCALE_OPEN_FRAMES")) {
                QStringList times;
                for (qint64 t : f.frames)
                    times << QString::number(double(t - start) / 1e6, 'f', 0);
                std::fprintf(stderr, "frames since the open began (ms): %s; returned at %.0f\n", qPrintable(times.join(' ')),
                             double(f.returned - start) / 1e6);
            }
            say(QStringLiteral("WINDOW_OPEN open_s=%1 gap_ms=%2 full_ms=%3 frames=%4 reset_ms=%6 start=%5")
                    .arg(double(f.returned - start) / 1e9, 0, 'f', 3)
                    .arg(double(gap) / 1e6, 0, 'f', 1)
                    .arg(double(watch->full - f.returned) / 1e6, 0, 'f', 1)
                    .arg(f.frames.size())
                    .arg(watch->started->first >= 0 ? "signal" : "timer")
                    .arg(double(watch->resetEnded - watch->resetBegun) / 1e6, 0, 'f', 1));
            if (qEnvironmentVariableIsSet("RV_SCALE_OPEN_AGAIN"))
                QTimer::singleShot(0, w, [&s, w, watch] { stepOnceShown(s, w, watch, qgetenv("RV_SCALE_OPEN_AGAIN")); });
            else
                QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
        QTimer::singleShot(600000, s.app, [] { QCoreApplication::exit(3); });
    });
}

// ------------------------------------------------------------------ parent

QMap<QString, double> parseFields(const QString& line)
{
    QMap<QString, double> v;
    for (const QString& f : line.split(' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = f.indexOf('=');
        if (eq > 0)
            v.insert(f.left(eq), f.mid(eq + 1).toDouble());
    }
    return v;
}

// One bare open of the archive, in a child of its own; -1 when it failed.
double bareOpen(const QString& archive)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "bare");
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    settle(archive);
    child.start(QCoreApplication::applicationFilePath(), {archive});
    double open = -1;
    if (child.waitForFinished(-1) && child.exitCode() == 0)
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("open_s "))
                open = line.mid(7).toDouble();
    return open;
}

// cp of the archive into the temporary folder, where the open extracts it.
double copyIntoTemp(const QString& archive)
{
    const QString copy = QDir::tempPath() + "/scale-open-cp-" + QFileInfo(archive).fileName();
    settle(archive);
    QElapsedTimer t;
    t.start();
    const bool ok = QProcess::execute("cp", {archive, copy}) == 0;
    const double s = seconds(t);
    QFile::remove(copy);
    ::sync();
    return ok ? s : -1;
}

struct WindowRun
{
    bool ok = false;
    double openSeconds = 0;
    double gapMs = 0;
    double lockMs = -1;
    bool playing = false;
    int frames = 0;
    double fullMs = 0;
    double resetMs = 0;
    QString start;
};

// What the window child does once the project shows whole.
enum class Then { Exit, OpenAgain, Save, Backup, Normalise };

// One open of the archive in the running program, then perhaps a second open
// of it over the first or a save; not ok when one failed. The figures are
// the last step's.
WindowRun windowOpen(const QString& archive, bool animate, Then then = Then::Exit, bool play = false)
{
    const bool again = then != Then::Exit;
    WindowRun r;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "the window figures need an X display: bash scripts/with-services.sh build/bench/scale\n");
        return r;
    }
    // A home of its own whose program opens on the editor.
    const QString home = QDir::tempPath() + "/scale-open-home";
    QDir(home).removeRecursively();
    QDir().mkpath(home + "/config/Morv");
    QFile conf(home + "/config/Morv/ReziVarivo.conf");
    if (!conf.open(QIODevice::WriteOnly) || conf.write("[app]\nshowLibraryOnStart=false\n") <= 0)
        return r;
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "window");
    if (animate)
        env.insert("RV_SCALE_OPEN_ANIMATE", "1");
    if (again)
        env.insert("RV_SCALE_OPEN_AGAIN", then == Then::Save       ? "save"
                                          : then == Then::Backup   ? "backup"
                                          : then == Then::Normalise ? "normalise"
                                                                    : "open");
    if (play)
        env.insert("RV_SCALE_OPEN_PLAY", "1");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    // The caches (the software renderer's compiled shaders, the scene's
    // compiled files) outlive the home, as they outlive a user's first start:
    // a cold shader cache alone costs a frame of some 250 ms, once.
    static QTemporaryDir cache(QDir::tempPath() + "/scale-open-cache-XXXXXX");
    env.insert("XDG_CACHE_HOME", cache.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    if (!qEnvironmentVariableIsSet("RV_SCALE_OPEN_FRAMES"))
        child.setStandardErrorFile(QProcess::nullDevice());
    else
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    settle(archive);
    child.start(QCoreApplication::applicationFilePath(), {archive});
    QByteArray out;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        const qsizetype at = out.indexOf(again ? "WINDOW_AGAIN" : "WINDOW_OPEN");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            const QString line = QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at));
            const QMap<QString, double> v = parseFields(line);
            r.openSeconds = v.value("open_s");
            r.gapMs = v.value("gap_ms");
            r.fullMs = v.value("full_ms");
            r.resetMs = v.value("reset_ms");
            r.lockMs = v.value("lock_ms", -1);
            r.playing = v.value("playing") > 0;
            r.frames = int(v.value("frames"));
            r.start = line.section("start=", 1);
            r.ok = r.openSeconds > 0;
            break;
        }
    }
    if (!child.waitForFinished(30000))
        child.kill();
    QDir(home).removeRecursively();
    return r;
}

// Runs of each kind, several of each, alternated with their references: a
// disk that other work keeps busy for a while moves both sides of a ratio.
int rounds()
{
    const int n = qEnvironmentVariableIntValue("RV_BENCH_ROUNDS");
    return n > 0 ? n : 3;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

// The bare opens and copies of an archive, taken in pairs.
struct OpenAndCopy
{
    QList<double> opens;
    QList<double> copies;
};

const OpenAndCopy& opensAndCopies(const QString& archive)
{
    static QMap<QString, OpenAndCopy> measured;
    if (!measured.contains(archive)) {
        OpenAndCopy m;
        for (int r = 0; r < rounds(); ++r) {
            const double c = copyIntoTemp(archive);
            const double o = bareOpen(archive);
            if (c <= 0 || o <= 0)
                break;
            m.copies << c;
            m.opens << o;
        }
        measured.insert(archive, m);
    }
    return measured[archive];
}

// ------------------------------------------------------------------- edits

double msOf(const std::function<void()>& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

bool openVsCp(const ArchiveOf& archive, double longMinutes)
{
    const QString a = archive(longMinutes);
    if (a.isEmpty())
        return false;
    const OpenAndCopy& m = opensAndCopies(a);
    if (m.opens.size() < rounds())
        return false;
    QList<double> ratios;
    for (qsizetype r = 0; r < m.opens.size(); ++r)
        ratios << m.opens[r] / m.copies[r];
    std::printf("open_vs_cp_8x45min: %.2f x (open %.2f s, cp %.2f s of %.1f GB; medians of %d)\n", median(ratios),
                median(m.opens), median(m.copies), double(QFileInfo(a).size()) / 1e9, rounds());
    return true;
}

bool openGrowth(const ArchiveOf& archive, double longMinutes, double shortMinutes)
{
    const QString l = archive(longMinutes);
    const QString s = archive(shortMinutes);
    if (l.isEmpty() || s.isEmpty())
        return false;
    const OpenAndCopy& ml = opensAndCopies(l);
    const OpenAndCopy& ms = opensAndCopies(s);
    if (ml.opens.size() < rounds() || ms.opens.size() < rounds())
        return false;
    // cp's own growth beside it: past the page cache's room for dirty pages a
    // copy runs at the disk's pace, below it at memory's.
    std::printf("open_growth_45_vs_11min: %.2f x (%.2f s / %.2f s; cp grows x%.2f, the length x%.2f)\n",
                median(ml.opens) / median(ms.opens), median(ml.opens), median(ms.opens),
                median(ml.copies) / median(ms.copies), longMinutes / shortMinutes);
    return true;
}

bool openInWindowVsBare(const ArchiveOf& archive, double longMinutes)
{
    const QString a = archive(longMinutes);
    if (a.isEmpty())
        return false;
    QList<double> ratios, windows, bares;
    QString start;
    for (int r = 0; r < rounds(); ++r) {
        const double bare = bareOpen(a);
        const WindowRun w = windowOpen(a, false);
        if (bare <= 0 || !w.ok)
            return false;
        ratios << w.openSeconds / bare;
        windows << w.openSeconds;
        bares << bare;
        start = w.start;
    }
    std::printf("open_in_window_vs_bare_process: %.2f x (window %.2f s, bare %.2f s; medians of %d; start by %s)\n",
                median(ratios), median(windows), median(bares), rounds(), qPrintable(start));
    return true;
}

bool openMaxFrameGap(const ArchiveOf& archive, double longMinutes)
{
    const QString a = archive(longMinutes);
    if (a.isEmpty())
        return false;
    QList<double> gaps, fulls, resets, opens;
    // One open first, not counted, fills the caches as a user's first start did.
    if (!windowOpen(a, true).ok)
        return false;
    for (int r = 0; r < rounds(); ++r) {
        const WindowRun w = windowOpen(a, true);
        if (!w.ok)
            return false;
        gaps << w.gapMs;
        fulls << w.fullMs;
        resets << w.resetMs;
        opens << w.openSeconds;
    }
    std::printf("open_max_frame_gap_ms_8x45min: %.0f ms (open %.2f s in the window asking for a frame every 16 ms; "
                "the scene's making of the lanes and clips inside the model reset %.0f ms of it; medians of %d after one "
                "open that fills the caches)\n",
                median(gaps), median(opens), median(resets), rounds());
    std::printf("open_return_to_full_frame_ms_8x45min_2000_clips: %.0f ms (every lane with its clips and "
                "waveforms)\n",
                median(fulls));
    return true;
}

bool openOverOpenMaxFrameGap(const ArchiveOf& archive, double longMinutes)
{
    const QString a = archive(longMinutes);
    if (a.isEmpty())
        return false;
    QList<double> gaps, opens;
    for (int r = 0; r < rounds(); ++r) {
        const WindowRun w = windowOpen(a, true, Then::OpenAgain);
        if (!w.ok)
            return false;
        gaps << w.gapMs;
        opens << w.openSeconds;
    }
    std::printf("open_over_open_max_frame_gap_ms_8x45min: %.0f ms (the second open %.2f s, over the first document "
                "shown whole; medians of %d)\n",
                median(gaps), median(opens), rounds());
    return true;
}

bool saveMaxFrameGap(const ArchiveOf& archive, double longMinutes)
{
    const QString a = archive(longMinutes);
    if (a.isEmpty())
        return false;
    const WindowRun w = windowOpen(a, true, Then::Save);
    if (!w.ok)
        return false;
    std::printf("save_max_frame_gap_ms_8x45min: %.0f ms (the save %.2f s, of the document the window shows whole)\n",
                w.gapMs, w.openSeconds);
    return true;
}

bool whilePlaying(const ArchiveOf& archive, double longMinutes, WhilePlaying step)
{
    const QString a = archive(longMinutes);
    if (a.isEmpty())
        return false;
    struct Names
    {
        Then then;
        const char* gap;
        const char* lock;
        const char* what;
    };
    static const Names names[] = {
        {Then::OpenAgain, "open_over_open_playing_max_frame_gap_ms_8x45min", "model_lock_max_ms_open_playing_8x45min",
         "the open of the project over itself"},
        {Then::Save, "save_playing_max_frame_gap_ms_8x45min", "model_lock_max_ms_save_playing_8x45min",
         "the save as a copy"},
        {Then::Backup, "backup_playing_max_frame_gap_ms_8x45min", "model_lock_max_ms_backup_playing_8x45min",
         "the crash-recovery backup of every source"},
        {Then::Normalise, "gui_max_frame_gap_ms_during_normalise_45min", "model_lock_max_ms_normalise_playing_8x45min",
         "the normalise of the first 45-minute track"},
    };
    const Names& n = names[int(step)];
    QList<double> gaps, locks, seconds;
    bool playing = true;
    int frames = 0;
    for (int r = 0; r < rounds(); ++r) {
        const WindowRun w = windowOpen(a, true, n.then, true);
        if (!w.ok)
            return false;
        gaps << w.gapMs;
        locks << w.lockMs;
        seconds << w.openSeconds;
        playing = playing && w.playing;
        frames = w.frames;
    }
    std::printf("%s: %.0f ms (%s, %.2f s, %s; %d frames in the last; medians of %d)\n", n.gap, median(gaps), n.what,
                median(seconds), playing ? "while the document plays" : "the document not playing (no audio server)",
                frames, rounds());
    std::printf("%s: %.2f ms (the longest the document's lock was held away from a thread taking it every "
                "millisecond during %s)\n",
                n.lock, median(locks), n.what);
    return true;
}

bool editUndoRedoWorst(double scale)
{
    constexpr int kTracks = 8;
    constexpr int kClips = 2000;
    constexpr int kEdits = 100;
    const qint64 frames = qint64(3 * 3600 * kRate * scale);
    TrackModel model;
    ChapterModel chapters;
    UndoManager undo;
    undo.setTrackModel(&model);
    undo.setChapterModel(&chapters);
    const int perTrack = kClips / kTracks;
    const qint64 slot = frames / perTrack;
    // The sources come as an open's silent stand-ins do, with their overview
    // made without reading them: read, untouched anonymous memory is
    // allocated on some kernels, and 8 x 3 h of it would not fit.
    QList<TrackModel::PreparedTrack> prepared;
    for (int t = 0; t < kTracks; ++t) {
        auto zeros = std::make_shared<MmapAudioBuffer>();
        if (!zeros->createZeros(frames * 2))
            return false;
        SourceOverview overview = SourceOverview::silence(frames * 2, 2);
        TrackModel::PreparedSource source;
        source.mapped = std::move(zeros);
        source.sampleRate = kRate;
        source.channels = 2;
        source.peaks = overview.takePeaks();
        source.levels = overview.takeLevels();
        TrackModel::PreparedTrack track;
        track.snapshot.insert(QStringLiteral("name"), QStringLiteral("Voz %1").arg(t + 1));
        track.sources.append(std::move(source));
        prepared.append(std::move(track));
    }
    if (!model.replaceTracks(std::move(prepared)))
        return false;
    for (int t = 0; t < kTracks; ++t) {
        const qint64 shift = qint64(t) * kRate / 7;
        for (int c = 0; c < perTrack; ++c) {
            const qint64 start = c * slot + (c > 0 ? shift : 0);
            model.addClipRaw(t, 0, start, start, std::min(slot - kRate / 10, frames - start), kRate / 20, kRate / 20);
        }
    }
    for (int t = 0; t < kTracks; ++t)
        model.clipMipmap(t, 0)->waitForBuilds();
    undo.clear();

    // The edits the timeline makes, on random clips of random tracks.
    QRandomGenerator rng(20251216);
    const double lengthSec = double(frames) / kRate;
    auto clipOf = [&](int t) { return int(rng.bounded(std::max<qsizetype>(1, model.clipsOf(t).size()))); };
    struct Edit
    {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Edit> kinds = {
        {"split", [&] { undo.splitAt(rng.bounded(lengthSec), int(rng.bounded(kTracks))); }},
        {"move", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.moveClips(t, {clipOf(t)}, rng.bounded(4.0) - 2.0, t);
         }},
        {"move to another track", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.moveClips(t, {clipOf(t)}, 0.0, (t + 1) % kTracks);
         }},
        {"trim", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.trimClip(t, clipOf(t), 0.05, -0.05);
         }},
        {"fades", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.setClipFades(t, clipOf(t), 0.2, 0.3);
         }},
        {"clip gain", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.setClipGain(t, clipOf(t), 0.5f + float(rng.bounded(1.0)));
         }},
        {"envelope point", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.addEnvelopeNode(t, clipOf(t), 0.5, 0.7f);
         }},
        {"delete clip", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.deleteClipsInTrack(t, {clipOf(t)}, false);
         }},
        {"ripple delete clip", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.deleteClipsInTrack(t, {clipOf(t)}, true);
         }},
        {"delete region", [&] {
             const double at = rng.bounded(lengthSec - 10);
             undo.deleteRegion(at, at + 3.0, rng.bounded(2) == 1);
         }},
        {"copy to track", [&] {
             const int t = int(rng.bounded(kTracks));
             undo.copyClipToTrack(t, {clipOf(t)}, (t + 3) % kTracks, rng.bounded(lengthSec), false);
         }},
        {"merge two clips", [&] {
             const int t = int(rng.bounded(kTracks));
             const int c = std::max(0, clipOf(t) - 1);
             undo.mergeClips(t, {c, c + 1});
         }},
        {"track gain", [&] { undo.setGain(int(rng.bounded(kTracks)), 0.5f + float(rng.bounded(1.0))); }},
        {"pan", [&] { undo.setPan(int(rng.bounded(kTracks)), float(rng.bounded(2.0)) - 1.0f); }},
        {"mute", [&] { undo.toggleMute(int(rng.bounded(kTracks))); }},
        {"rename", [&] { undo.renameTrack(int(rng.bounded(kTracks)), QStringLiteral("Voz")); }},
    };
    double worst = 0, total = 0;
    QString worstName;
    for (int i = 0; i < kEdits; ++i) {
        const Edit& e = kinds[size_t(rng.bounded(int(kinds.size())))];
        const int before = undo.stack().count();
        const double edit = msOf(e.run);
        if (undo.stack().count() == before)
            continue; // refused (a clip index that fell out of range, say)
        const double u = msOf([&] { undo.undo(); });
        const double r = msOf([&] { undo.redo(); });
        total += edit + u + r;
        for (auto [ms, what] : {std::pair{edit, "edit"}, std::pair{u, "undo"}, std::pair{r, "redo"}}) {
            if (ms > worst) {
                worst = ms;
                worstName = QStringLiteral("%1 of %2").arg(what, e.name);
            }
        }
    }
    std::printf("edit_undo_redo_worst_ms_8x3h_2000_clips: %.1f ms (the %s; %d edits with undo and redo %.2f s in "
                "all)\n",
                worst, qPrintable(worstName), kEdits, total / 1000.0);
    return true;
}

int childMain(int argc, char** argv)
{
    const QByteArray mode = qgetenv(kChildVariable);
    if (mode.isEmpty() || argc < 2)
        return -1;
    // The program sees its path and the project only.
    char* args[] = {argv[0], argv[argc - 1], nullptr};
    if (mode == "bare")
        return bareChild(2, args);
    if (mode == "window")
        return windowChild(2, args);
    return -1;
}

} // namespace scaleopen

#include "scale_open.moc"
