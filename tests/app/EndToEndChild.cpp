/*
 * Runs the application as a child process that a test drives through text: commands arrive on
 * stdin one per line, and answers go out on stdout as lines that begin with a keyword. The entry
 * point hands the startup code a callback, which reports the main window, subscribes to engine and
 * project signals, optionally routes inputs, and begins reading stdin last. Each complete line is
 * first offered to the widget field query and then to the command dispatcher. Commands act on the
 * services directly, while much of their outcome is reported later by the signal handlers, so a
 * reader of stdout has to wait for the matching keyword.
 */
#include "EndToEndChild.h"

#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <unistd.h>

// Goertzel filter: the energy at one frequency, taken from the first channel only. Dividing by
// frames squared makes the result independent of length, so a sine of amplitude A at hz gives
// about A*A/4; an amplitude of 0.5 gives about 0.0625.
double toneEnergy(const float* interleaved, qint64 frames, int channels, double hz, int rate)
{
    if (!interleaved || frames <= 0 || channels < 1)
        return 0;
    const double w = 2 * M_PI * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qint64 i = 0; i < frames; ++i) {
        const double s0 = interleaved[i * channels] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / double(frames * frames);
}

void say(const QString& line)
{
    // A piped stdout is block buffered, so without the flush a line could sit here while the
    // parent waits for it.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QQuickWindow* mainWindow(AppServices& s)
{
    const auto roots = s.engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

namespace {

qint64 takeFrames(TrackModel* m, int t)
{
    // A negative index means the track has no clip being recorded, which counts as zero frames.
    const int c = m->recordingClipIndex(t);
    return c >= 0 ? m->clipCurrentLength(t, c) : 0;
}

// "frames:energy440:energy1000" of a track's first source, measured over its
// middle second (the ends hold the device's start-up and the last block).
QString describeSource(TrackModel* m, int t)
{
    if (m->trackSourceCount(t) < 1)
        return QStringLiteral("0:0:0");
    int rate = 0, channels = 0;
    const QList<float> s = m->trackSourceSamples(t, 0, &rate, &channels);
    const qint64 frames = channels > 0 ? s.size() / channels : 0;
    // Short takes use their middle half instead: 48000 frames give a span of 24000 starting at
    // frame 12000, while 144000 frames give 48000 starting at 48000. With no samples the span is 0
    // and toneEnergy returns 0.
    const qint64 span = std::min<qint64>(frames / 2, 48000);
    const float* mid = s.constData() + ((frames - span) / 2) * channels;
    return QStringLiteral("%1:%2:%3")
        .arg(frames)
        .arg(toneEnergy(mid, span, channels, 440), 0, 'g', 6)
        .arg(toneEnergy(mid, span, channels, 1000), 0, 'g', 6);
}

// The scene's own windows and the widgets' dialogs, by title.
QQuickWindow* quickWindowTitled(const QString& title)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->title() == title)
            if (auto* q = qobject_cast<QQuickWindow*>(w))
                return q;
    return nullptr;
}

// Depth-first search that returns the first match in child order. Requiring a parameterless
// clicked() signal passes over a label inside the button that carries the same text.
QQuickItem* buttonWithText(QQuickItem* under, const QString& text)
{
    const auto items = under->childItems();
    for (QQuickItem* i : items) {
        if (i->isVisible() && i->property("text").toString() == text && i->metaObject()->indexOfSignal("clicked()") >= 0)
            return i;
        if (QQuickItem* found = buttonWithText(i, text))
            return found;
    }
    return nullptr;
}

int countOfClass(QObject* root, const char* className)
{
    int n = 0;
    const auto all = root->findChildren<QObject*>();
    // The class name is compared exactly, so instances of derived classes are not counted, and
    // neither is the root itself.
    for (QObject* o : all)
        n += o->metaObject()->className() == QByteArray(className) ? 1 : 0;
    return n;
}

// Arms two tracks on the two named sources once the device layer lists them.
void routeAndArm(AppServices& s, const QStringList& inputs)
{
    auto* poll = new QTimer(s.app);
    // Shared so that the count survives from one timeout to the next; the lambda's own captures
    // are const.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, s.app, [&s, inputs, poll, tries] {
        bool listed = true;
        for (const QString& id : inputs)
            listed = listed && s.deviceManager->deviceChannelCount(id) >= 1;
        if (!listed) {
            s.deviceManager->refreshDevices();
            // At 20 ms a poll, the 251st miss gives up after roughly five seconds.
            if (++*tries > 250) {
                say(QStringLiteral("FAILED the sources %1 never appeared").arg(inputs.join(',')));
                poll->deleteLater();
            }
            return;
        }
        poll->deleteLater();
        // Tracks that already exist are reused, and only the shortfall is added, so input t always
        // lands on track t.
        while (s.trackModel->count() < inputs.size())
            s.trackModel->addTrack(QString());
        for (int t = 0; t < inputs.size(); ++t) {
            s.trackModel->updateInputDevice(t, inputs[t], inputs[t]);
            s.trackModel->setArmed(t, true);
        }
        say(QStringLiteral("ARMED %1").arg(s.trackModel->armedCount()));
    });
    poll->start(20);
}

// Prints the engine state as its integer value, then one frame count per track in track order, 0
// for a track that is not recording.
void reportState(AppServices& s)
{
    QStringList frames;
    for (int t = 0; t < s.trackModel->count(); ++t)
        frames << QString::number(takeFrames(s.trackModel, t));
    say(QStringLiteral("STATE %1 %2").arg(int(s.audioEngine->state())).arg(frames.join(' ')));
}

void onCommand(AppServices& s, const QString& line)
{
    const QString cmd = line.section(' ', 0, 0);
    // Everything after the first space, so a path containing spaces stays whole.
    const QString arg = line.section(' ', 1);
    // A save or recover that succeeds matches no later branch and prints nothing here; success
    // shows up through the projectSaved and projectLoaded handlers. An unknown command is ignored.
    if (cmd == QLatin1String("record"))
        s.audioEngine->record();
    else if (cmd == QLatin1String("stop"))
        s.audioEngine->stop();
    else if (cmd == QLatin1String("home"))
        s.audioEngine->seekTime(0);
    else if (cmd == QLatin1String("play"))
        s.audioEngine->play();
    else if (cmd == QLatin1String("save") && !s.projectIO->save(arg))
        say(QStringLiteral("FAILED save: %1").arg(s.projectIO->lastError()));
    else if (cmd == QLatin1String("recover") && !s.projectIO->recoverProject())
        say(QStringLiteral("FAILED recover: %1").arg(s.projectIO->lastError()));
    else if (cmd == QLatin1String("offer")) {
        // The recovery window again, as the File menu's item opens it: made
        // on first use, so it is asked of the window by name.
        QObject* root = s.engine->rootObjects().value(0);
        // Stays invalid if there is no root or the call fails; the pointer taken from it is then
        // null and nothing is opened.
        QVariant made;
        if (root)
            QMetaObject::invokeMethod(root, "dialog", Q_RETURN_ARG(QVariant, made),
                                      Q_ARG(QVariant, QStringLiteral("recovery")));
        if (QObject* dialog = made.value<QObject*>())
            QMetaObject::invokeMethod(dialog, "open");
    } else if (cmd == QLatin1String("quit"))
        QCoreApplication::quit();
    else if (cmd == QLatin1String("button")) {
        // "button <window title>|<button text>": where a user would click it.
        QQuickWindow* w = quickWindowTitled(arg.section('|', 0, 0));
        QQuickItem* b = w ? buttonWithText(w->contentItem(), arg.section('|', 1)) : nullptr;
        if (!b) {
            // Lists each window as title(visible,class), so a failed lookup shows whether the
            // window was missing, hidden or of another type.
            QStringList seen;
            for (QWindow* t : QGuiApplication::topLevelWindows())
                seen << QStringLiteral("%1(%2,%3)").arg(t->title()).arg(t->isVisible()).arg(t->metaObject()->className());
            say(QStringLiteral("BUTTON none; windows: %1").arg(seen.join(", ")));
            return;
        }
        // Only the button's centre is reported, in global coordinates; the click itself is left to
        // the reader of this line.
        const QPointF c = b->mapToGlobal(QPointF(b->width() / 2, b->height() / 2));
        say(QStringLiteral("BUTTON %1 %2").arg(qRound(c.x())).arg(qRound(c.y())));
    }
}

} // namespace

// Returns true for any "field" line, even when no window matches, so the caller does not pass it
// on as a command. It searches widget windows, unlike the button command, which looks in Qt Quick
// windows.
bool answerFieldQuery(const QString& line)
{
    if (line.section(' ', 0, 0) != QLatin1String("field"))
        return false;
    const QString title = line.section(' ', 1);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowTitle() != title)
            continue;
        // The window's own focus child, which is known even while the window is not the active
        // one.
        QWidget* focus = w->focusWidget();
        if (auto* edit = qobject_cast<QLineEdit*>(focus))
            say(QStringLiteral("FIELD %1").arg(edit->text()));
        else
            say(QStringLiteral("FIELD-NONE %1").arg(focus ? focus->metaObject()->className() : "nothing"));
        return true;
    }
    say(QStringLiteral("FIELD-NONE no window"));
    return true;
}

int endToEndChildMain(int argc, char** argv)
{
    StartupOptions options;
    // The handlers connected below keep a reference to the services, which must therefore outlive
    // this callback.
    options.onRunning = [](AppServices& s) {
        QQuickWindow* w = mainWindow(s);
        if (!w) {
            say(QStringLiteral("FAILED no window"));
            QCoreApplication::exit(2);
            return;
        }
        // An unknown property yields an invalid variant and so a null pointer, which lets both the
        // window and its flows object be probed.
        QObject* flows = w->property("flows").value<QObject*>();
        const bool saveDialog = w->property("saveFileDialog").value<QObject*>() != nullptr
                                || (flows && flows->property("saveFileDialog").value<QObject*>());
        // The secondary windows are made on first use: the window offers the
        // recovery window when it can make it.
        const QByteArray makes = QMetaObject::normalizedSignature("dialog(QVariant)");
        const bool recoveryDialog = w->metaObject()->indexOfMethod(makes) >= 0
                                    || (flows && flows->metaObject()->indexOfMethod(makes) >= 0);
        say(QStringLiteral("WINDOW shortcuts=%1 saveDialog=%2 recoveryDialog=%3")
                .arg(countOfClass(w, "QQuickShortcut"))
                .arg(int(saveDialog))
                .arg(int(recoveryDialog)));

        QObject::connect(s.audioEngine, &AudioEngine::stateChanged, s.app, [&s] { reportState(s); });
        // The state does not change while a take grows, so this timer repeats the report every 50
        // ms during recording.
        auto* rec = new QTimer(s.app);
        QObject::connect(rec, &QTimer::timeout, s.app, [&s] {
            if (s.audioEngine->state() == AudioEngine::Recording)
                reportState(s);
        });
        rec->start(50);
        QObject::connect(s.projectIO, &ProjectIO::projectSaved, s.app,
                         [&s] { say(QStringLiteral("SAVED %1").arg(s.projectIO->currentPath())); });
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, s.app, [&s, w] {
            // A few frames later, so the window shows what was loaded.
            QTimer::singleShot(500, s.app, [&s, w] {
                QStringList tracks;
                for (int t = 0; t < s.trackModel->count(); ++t)
                    tracks << describeSource(s.trackModel, t);
                const QString shot = qEnvironmentVariable("RV_E2E_SCREENSHOT");
                if (!shot.isEmpty()) {
                    // Saving an image does not create missing folders.
                    QDir().mkpath(QFileInfo(shot).absolutePath());
                    w->grabWindow().save(shot);
                }
                say(QStringLiteral("LOADED %1 %2").arg(s.trackModel->count()).arg(tracks.join(' ')));
            });
        });

        // An unset variable gives an empty list, and then no track is added or armed.
        const QStringList inputs = qEnvironmentVariable("RV_E2E_INPUTS").split(',', Qt::SkipEmptyParts);
        if (!inputs.isEmpty())
            routeAndArm(s, inputs);

        // Reading starts after the handlers are connected, so a command's signals cannot precede
        // them; earlier input waits in the pipe.
        auto* in = new QSocketNotifier(qintptr(STDIN_FILENO), QSocketNotifier::Read, s.app);
        // On the heap because it holds a partial line between activations, after this callback has
        // returned.
        auto* buffer = new QByteArray;
        QObject::connect(in, &QSocketNotifier::activated, s.app, [&s, in, buffer] {
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                // At end of file the descriptor stays readable, so an enabled notifier would keep
                // firing.
                in->setEnabled(false); // the parent went away; the test kills us
                return;
            }
            buffer->append(chunk, n);
            // One read may carry part of a line or several: "pl" followed by "ay\nstop\n" runs
            // play, then stop. Decoding whole lines also keeps a multi-byte character from being
            // split between reads.
            for (qsizetype nl; (nl = buffer->indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(buffer->left(nl)).trimmed();
                buffer->remove(0, nl + 1);
                if (!answerFieldQuery(line))
                    onCommand(s, line);
            }
        });
    };
    return runReziVarivo(argc, argv, options);
}
