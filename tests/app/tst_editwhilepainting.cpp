// The window goes on drawing while the document's long operations run: the
// real program, in a child process on the test's X display, opens a
// generated episode of three ten-minute tracks given on its command line and,
// once it shows, plays it and runs one operation (an open of the same
// project over it, a save as a copy, the crash-recovery backup or a
// normalise of the first track). The child asks for a frame every 16 ms, as
// an animation would, and reports the longest time between two frames its
// window swapped, from the last one before the operation began to the first
// one after it ended, with the frames swapped meanwhile; and, from a thread
// of its own, the longest time the document's lock was held away from it.
#include "LockWatch.h"
#include "ModelMutex.h"
#include "EndToEndMain.h"
#include "EndToEndChild.h"
#include "EndToEndSupport.h"

#include "AudioEngine.h"
#include "FloatWavFile.h"
#include "JobRunner.h"
#include "ProjectArchive.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"
#include "UndoManager.h"
#include "WindowFrameTimes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QRecursiveMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace e2e;

namespace {

constexpr int kTracks = 3;
constexpr qint64 kFrames = qint64(10) * 60 * kRate;
constexpr int kClipsPerTrack = 4;
// A frame later than this after the one before is a window that stopped:
// generous, since an open makes the scene's lanes on this thread and a
// loaded machine holds a process back now and then.
constexpr double kMaxGapMs = 500;
// The document's lock held longer than this is an operation that works
// under it, not one that only puts its result in place.
constexpr double kMaxLockMs = 100;
constexpr int kRuns = 3;
constexpr char kStepVariable[] = "RV_EDIT_STEP";

struct Clip
{
    qint64 start = 0;
    qint64 length = 0;
};

QList<Clip> clipLayout()
{
    QList<Clip> clips;
    const qint64 slot = kFrames / kClipsPerTrack;
    for (int c = 0; c < kClipsPerTrack; ++c)
        clips.append(Clip{c * slot, slot - kRate / 10});
    return clips;
}

struct Watch
{
    WindowFrameTimes times;
    bool shown = false;
    qint64 began = -1;
    bool ok = false;
    bool playing = false;
    std::unique_ptr<LockWatch> lock;
    double lockMs = -1;
};

// Once the operation has ended: the frames from the last one before it
// began to the first one after it ended.
void reportWhenFramed(AppServices& s, QQuickWindow* w, const std::shared_ptr<Watch>& watch, const QString& step)
{
    watch->lockMs = watch->lock ? watch->lock->stop() : -1;
    watch->times.noteReturnQueued(w);
    auto* wait = new QTimer(w);
    QObject::connect(wait, &QTimer::timeout, w, [&s, watch, wait, step] {
        const WindowFrameTimes::Snapshot f = watch->times.snapshot();
        if (f.firstAfter < 0)
            return;
        wait->stop();
        const WindowFrameTimes::Gap gap =
            WindowFrameTimes::longestGap(f, WindowFrameTimes::lastFrameBy(f, watch->began));
        int during = 0;
        for (qint64 t : f.frames)
            during += t > watch->began && t < f.returned ? 1 : 0;
        say(QStringLiteral("STEP %1 ok=%2 gap=%3 frames=%4 lock=%5 playing=%6 seconds=%7 error=%8")
                .arg(step)
                .arg(int(watch->ok))
                .arg(double(gap.length) / 1e6, 0, 'f', 1)
                .arg(during)
                .arg(watch->lockMs, 0, 'f', 2)
                .arg(int(watch->playing))
                .arg(double(f.returned - watch->began) / 1e9, 0, 'f', 2)
                .arg(watch->ok ? QString() : s.projectIO->lastError().simplified().replace(' ', '_')));
        s.audioEngine->stop();
        QCoreApplication::exit(0);
    });
    wait->start(20);
}

// The operation, while the document plays.
void runStep(AppServices& s, QQuickWindow* w, const std::shared_ptr<Watch>& watch, const QString& step)
{
    s.audioEngine->play();
    watch->playing = s.audioEngine->state() != AudioEngine::Stopped;
    watch->times.forgetReturn();
    watch->lock = std::make_unique<LockWatch>(TrackModelProbe::mutex(s.trackModel));
    watch->began = watch->times.now();
    const auto ended = [&s, w, watch, step] { reportWhenFramed(s, w, watch, step); };
    if (step == QLatin1String("open")) {
        watch->ok = s.projectIO->open(s.commandLineProject);
        ended();
    } else if (step == QLatin1String("save")) {
        watch->ok = s.projectIO->save(QDir::tempPath() + QStringLiteral("/copia.morvproj"));
        ended();
    } else {
        // The backup and the normalise return before they end: they have
        // ended when the runner is idle.
        if (step == QLatin1String("backup"))
            QMetaObject::invokeMethod(s.projectIO, "saveRecoveryBackup", Qt::DirectConnection);
        else
            s.undoManager->normalizeTrack(0, -16.0);
        auto* idle = new QTimer(w);
        QObject::connect(idle, &QTimer::timeout, w, [&s, watch, idle, step, ended] {
            if (s.jobRunner->busy())
                return;
            idle->stop();
            watch->ok = step != QLatin1String("backup") || s.projectIO->hasRecoveryProject();
            ended();
        });
        idle->start(5);
    }
}

int editChildMain(int argc, char** argv)
{
    auto watch = std::make_shared<Watch>();
    const QString step = qEnvironmentVariable(kStepVariable);
    StartupOptions options;
    options.onRunning = [watch, step](AppServices& s) {
        QQuickWindow* w = mainWindow(s);
        if (!w) {
            say(QStringLiteral("FAILED no window"));
            QCoreApplication::exit(2);
            return;
        }
        watch->times.watch(w);
        auto* tick = new QTimer(w);
        tick->setTimerType(Qt::PreciseTimer);
        QObject::connect(tick, &QTimer::timeout, w, [w] { w->update(); });
        tick->start(16);
        // The step begins once the command-line project shows and the
        // window has drawn it for a while (its lanes made, its pyramids
        // built): what the window does only the first time lies outside.
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, w, [&s, w, watch, step] {
            if (watch->shown)
                return;
            watch->shown = true;
            QTimer::singleShot(1500, w, [&s, w, watch, step] { runStep(s, w, watch, step); });
        });
        QTimer::singleShot(240000, w, [] {
            say(QStringLiteral("FAILED the step never ended"));
            QCoreApplication::exit(3);
        });
    };
    return runReziVarivo(argc, argv, options);
}

// Three mono tracks of ten minutes: the first a tone all along (what the
// normalise measures and writes), the others a short tone at their start and
// silence after it, a hole in the archive file.
bool writeEpisode(const QString& path)
{
    QJsonArray tracks;
    for (int t = 0; t < kTracks; ++t) {
        QJsonArray clips;
        for (const Clip& c : clipLayout())
            clips.append(QJsonObject{{"sourceIdx", 0}, {"timelineStart", double(c.start)},
                                     {"sourceOffset", double(c.start)}, {"length", double(c.length)}});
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
        tone[i] = float(0.1 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    const QByteArray second(reinterpret_cast<const char*>(tone.constData()), tone.size() * 4);
    for (int t = 0; ok && t < kTracks; ++t) {
        const qint64 size = FloatWavFile::kHeaderSize + kFrames * 4;
        const qint64 start = f.pos();
        ok = f.write(ProjectArchive::makeTarHeader(QStringLiteral("sources/track%1_src0.wav").arg(t), quint64(size))) == 512
             && f.write(FloatWavFile::header(kFrames, kRate, 1)) == FloatWavFile::kHeaderSize;
        for (qint64 s = 0; ok && s < (t == 0 ? kFrames / kRate : 1); ++s)
            ok = f.write(second) == second.size();
        ok = ok && f.seek(start + 512 + size + (512 - size % 512) % 512);
    }
    return ok && f.write(QByteArray(1024, '\0')) == 1024;
}

} // namespace

class TestEditWhilePainting : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_project;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_project = m_dir.filePath("episodio.morvproj");
        QVERIFY(writeEpisode(m_project));
    }

    void framesGoOn_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("open over the open document") << "open";
        QTest::newRow("save as a copy") << "save";
        QTest::newRow("crash-recovery backup") << "backup";
        QTest::newRow("normalise a track") << "normalise";
    }
    void framesGoOn()
    {
        QFETCH(QString, step);
        // A process on a busy machine is held back now and then: the window
        // must keep within the bound in one of a few runs, which a window
        // that stops while the operation runs never does.
        double best = 1e9, bestLock = 1e9;
        QString bestLine;
        for (int run = 0; run < kRuns && (best > kMaxGapMs || bestLock > kMaxLockMs); ++run) {
            const QString home = m_dir.filePath(QStringLiteral("home-%1-%2").arg(step).arg(run));
            QDir().mkpath(home + "/config/Morv");
            QFile conf(home + "/config/Morv/ReziVarivo.conf");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[app]\nshowLibraryOnStart=false\n");
            conf.close();
            App app(home);
            app.setEnv(kStepVariable, step);
            QVERIFY(app.start({m_project}));
            const QString line = app.waitFor(QStringLiteral("STEP"), 240000);
            QVERIFY2(!line.isEmpty(), "the program never reported the step");
            qInfo("[editwhilepainting] run %d: %s", run + 1, qPrintable(line));
            QVERIFY(app.waitForExit(30000));
            QDir(home).removeRecursively(); // the copies the program wrote there
            QVERIFY2(field(line, "ok") == 1, qPrintable(line));
            bestLock = std::min(bestLock, field(line, "lock"));
            if (field(line, "gap") < best) {
                best = field(line, "gap");
                bestLine = line;
            }
        }
        QVERIFY2(field(bestLine, "frames") >= 2, qPrintable(bestLine));
        QVERIFY2(bestLock <= kMaxLockMs,
                 qPrintable(QStringLiteral("the document's lock was held %1 ms at best").arg(bestLock)));
        QVERIFY2(best <= kMaxGapMs,
                 qPrintable(QStringLiteral("the longest time between two frames was %1 ms at best: %2")
                                .arg(best)
                                .arg(bestLine)));
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestEditWhilePainting>(argc, argv, editChildMain, "the test");
}

#include "tst_editwhilepainting.moc"
