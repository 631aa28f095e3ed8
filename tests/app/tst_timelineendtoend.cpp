// The timeline as a user works it: the real program in a child process on
// the test's X display and audio server, and every step a real key or mouse
// event through the X server. Two tracks are added, routed in their headers
// to two virtual sources playing different tones, armed and recorded; then a
// range is cut with ripple, a clip split and dragged to the other lane, a
// fade set; every step is undone and redone, and the file saved and opened
// again. The child only reports where things are and what the document holds.
#include "EndToEndChild.h"
#include "EndToEndMain.h"
#include "EndToEndSupport.h"

#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "ProjectIO.h"
#include "Startup.h"
#include "TrackModel.h"
#include "UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace e2e;

namespace {

// ---------------------------------------------------------------- the child

bool shown(const QQuickItem* i)
{
    for (; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return true;
}

void collect(QQuickItem* under, const std::function<bool(QQuickItem*)>& pred, QList<QQuickItem*>& out)
{
    const auto items = under->childItems();
    for (QQuickItem* i : items) {
        if (shown(i) && pred(i))
            out << i;
        collect(i, pred, out);
    }
}

QList<QQuickItem*> named(QQuickWindow* w, const QString& name)
{
    QList<QQuickItem*> out;
    collect(w->contentItem(), [&](QQuickItem* i) { return i->objectName() == name; }, out);
    return out;
}

// The track of the lane an item lies in.
int trackOf(const QQuickItem* i)
{
    for (; i; i = i->parentItem()) {
        const QVariant v = i->property("trackIndex");
        if (v.isValid())
            return v.toInt();
    }
    return -1;
}

QString rectOf(const QQuickItem* i)
{
    const QPointF p = i->mapToGlobal(QPointF(0, 0));
    return QStringLiteral("%1,%2,%3,%4").arg(qRound(p.x())).arg(qRound(p.y())).arg(qRound(i->width())).arg(qRound(i->height()));
}

// The document as far as the timeline edits it, one token per fact:
// "clips=T0[start+length/fadeIn/fadeOut,...]|T1[...]" in frames and seconds.
QString describeModel(AppServices& s, QObject* root)
{
    TrackModel* m = s.trackModel;
    QStringList tracks, devices, armed;
    for (int t = 0; t < m->count(); ++t) {
        QStringList clips;
        const QVariantList list = m->clipsOf(t);
        for (const QVariant& v : list) {
            const QVariantMap c = v.toMap();
            clips << QStringLiteral("%1+%2/%3/%4")
                         .arg(c.value("startFrame").toLongLong())
                         .arg(c.value("lengthFrame").toLongLong())
                         .arg(c.value("fadeInSec").toDouble(), 0, 'f', 3)
                         .arg(c.value("fadeOutSec").toDouble(), 0, 'f', 3);
        }
        tracks << QStringLiteral("T%1[%2]").arg(t).arg(clips.join(','));
        const QVariantMap d = m->getTrackData(t);
        devices << (d.value("inputDevice").toString().isEmpty() ? QStringLiteral("-") : d.value("inputDevice").toString());
        armed << QString::number(d.value("armed").toBool() ? 1 : 0);
    }
    return QStringLiteral("MODEL undo=%1 redo=%2 ripple=%3 sel=%4:%5 play=%6 rec=%7 dev=%8 armed=%9 clips=%10")
        .arg(int(s.undoManager->canUndo()))
        .arg(int(s.undoManager->canRedo()))
        .arg(int(root->property("rippleEdit").toBool()))
        .arg(root->property("selStart").toDouble(), 0, 'f', 6)
        .arg(root->property("selEnd").toDouble(), 0, 'f', 6)
        .arg(s.audioEngine->currentTime(), 0, 'f', 6)
        .arg(int(s.audioEngine->state()))
        .arg(devices.join(','))
        .arg(armed.join(','))
        .arg(tracks.join('|'));
}

// "e440:e1000" of each track's first source over its middle second.
QString describeTones(TrackModel* m)
{
    QStringList out;
    for (int t = 0; t < m->count(); ++t) {
        int rate = 0, channels = 0;
        const QList<float> s = m->trackSourceCount(t) > 0 ? m->trackSourceSamples(t, 0, &rate, &channels) : QList<float>();
        const qint64 frames = channels > 0 ? s.size() / channels : 0;
        const qint64 span = std::min<qint64>(frames / 2, kRate);
        const float* mid = s.constData() + ((frames - span) / 2) * std::max(channels, 1);
        out << QStringLiteral("%1:%2")
                   .arg(toneEnergy(mid, span, channels, 440), 0, 'g', 6)
                   .arg(toneEnergy(mid, span, channels, 1000), 0, 'g', 6);
    }
    return QStringLiteral("TONES ") + out.join(' ');
}

QString deviceDescription(CoreAudioManager* d, const QString& id)
{
    for (int r = 0; r < d->rowCount(); ++r) {
        const QModelIndex i = d->index(r);
        if (d->data(i, CoreAudioManager::DeviceIdRole).toString() == id)
            return d->data(i, CoreAudioManager::DeviceDescriptionRole).toString();
    }
    return QString();
}

void onTimelineCommand(AppServices& s, QQuickWindow* w, const QString& line)
{
    const QString cmd = line.section(' ', 0, 0);
    const QString arg = line.section(' ', 1);
    if (cmd == QLatin1String("model")) {
        say(describeModel(s, w));
    } else if (cmd == QLatin1String("tones")) {
        say(describeTones(s.trackModel));
    } else if (cmd == QLatin1String("device")) {
        // The entry the input lists show for a device; the list is read as
        // the program keeps it, and asked again only while it lacks one.
        const QString d = deviceDescription(s.deviceManager, arg);
        if (d.isEmpty())
            s.deviceManager->refreshDevices();
        say(QStringLiteral("DEVICE ") + d);
    } else if (cmd == QLatin1String("named")) {
        // "named <objectName>": "NAMED track:x,y,w,h ..." of the shown ones.
        QStringList out;
        for (QQuickItem* i : named(w, arg))
            out << QStringLiteral("%1:%2").arg(trackOf(i)).arg(rectOf(i));
        say(QStringLiteral("NAMED ") + out.join(' '));
    } else if (cmd == QLatin1String("clips")) {
        // "CLIPS track:clip:x,y,w,h ..." of the clip rectangles on screen.
        QStringList out;
        for (QQuickItem* i : named(w, QStringLiteral("clipItem")))
            out << QStringLiteral("%1:%2:%3").arg(trackOf(i)).arg(i->property("index").toInt()).arg(rectOf(i));
        say(QStringLiteral("CLIPS ") + out.join(' '));
    } else if (cmd == QLatin1String("pick")) {
        // "pick <text>": where the shown entry of an open list is.
        QList<QQuickItem*> found;
        collect(w->contentItem(), [&](QQuickItem* i) {
            return i->property("text").toString() == arg && i->metaObject()->indexOfSignal("clicked()") >= 0 && i->width() > 0;
        }, found);
        say(found.isEmpty() ? QStringLiteral("PICK none") : QStringLiteral("PICK ") + rectOf(found.first()));
    } else if (cmd == QLatin1String("menu")) {
        // "menu <text>": the item of the open popup menu.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QString at = QStringLiteral("none");
        const auto actions = menu ? menu->actions() : QList<QAction*>();
        for (QAction* a : actions) {
            if (a->isVisible() && a->text().remove('&') == arg) {
                const QRect g = menu->actionGeometry(a);
                const QPoint c = menu->mapToGlobal(g.center());
                at = QStringLiteral("%1 %2 %3").arg(c.x()).arg(c.y()).arg(int(a->isEnabled()));
            }
        }
        say(QStringLiteral("MENU ") + at);
    } else if (cmd == QLatin1String("shot")) {
        QDir().mkpath(QFileInfo(arg).absolutePath());
        say(QStringLiteral("SHOT %1").arg(w->grabWindow().save(arg) ? 1 : 0));
    }
}

int timelineChildMain(int argc, char** argv)
{
    StartupOptions options;
    options.onRunning = [](AppServices& s) {
        QQuickWindow* w = mainWindow(s);
        if (!w) {
            say(QStringLiteral("FAILED no window"));
            QCoreApplication::exit(2);
            return;
        }
        say(QStringLiteral("WINDOW"));
        QObject::connect(s.projectIO, &ProjectIO::projectSaved, s.app,
                         [&s] { say(QStringLiteral("SAVED %1").arg(s.projectIO->currentPath())); });
        QObject::connect(s.projectIO, &ProjectIO::projectLoaded, s.app,
                         [&s] { QTimer::singleShot(300, s.app, [] { say(QStringLiteral("LOADED")); }); });
        auto* in = new QSocketNotifier(qintptr(STDIN_FILENO), QSocketNotifier::Read, s.app);
        auto* buffer = new QByteArray;
        QObject::connect(in, &QSocketNotifier::activated, s.app, [&s, w, in, buffer] {
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                in->setEnabled(false);
                return;
            }
            buffer->append(chunk, n);
            for (qsizetype nl; (nl = buffer->indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(buffer->left(nl)).trimmed();
                buffer->remove(0, nl + 1);
                if (!answerFieldQuery(line))
                    onTimelineCommand(s, w, line);
            }
        });
    };
    return runReziVarivo(argc, argv, options);
}

// --------------------------------------------------------------- the parent

struct Model
{
    QString line;
    QMap<QString, QString> v;
    QString clips() const { return v.value("clips"); }
    bool flag(const char* k) const { return v.value(k) == QLatin1String("1"); }
    double num(const char* k, int part = 0) const { return v.value(k).split(':').value(part).toDouble(); }
    QStringList list(const char* k) const { return v.value(k).split(','); }
    struct Clip
    {
        qint64 start = 0, length = 0;
        double fadeIn = 0, fadeOut = 0;
        qint64 end() const { return start + length; }
    };
    QList<Clip> track(int t) const
    {
        QList<Clip> out;
        const QString all = clips().split('|').value(t);
        const QString inner = all.mid(all.indexOf('[') + 1).chopped(1);
        for (const QString& c : inner.split(',', Qt::SkipEmptyParts)) {
            const QStringList a = c.split('/');
            const QStringList sl = a.value(0).split('+');
            out.append({sl.value(0).toLongLong(), sl.value(1).toLongLong(), a.value(1).toDouble(), a.value(2).toDouble()});
        }
        return out;
    }
};

Model parseModel(const QString& line)
{
    Model m;
    m.line = line;
    for (const QString& tok : line.split(' ', Qt::SkipEmptyParts).mid(1))
        m.v.insert(tok.section('=', 0, 0), tok.section('=', 1));
    return m;
}

struct Rect
{
    int track = -1, clip = -1, x = 0, y = 0, w = 0, h = 0;
    bool ok() const { return w > 0; }
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

Rect parseRect(const QString& s)
{
    const QStringList f = s.split(',');
    Rect r;
    if (f.size() == 4)
        r = {-1, -1, f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()};
    return r;
}

// A press, a move in small steps (so the program sees a drag, not a jump)
// and a release, as a hand on the mouse does.
bool dragFromTo(int x0, int y0, int x1, int y1, int steps = 12)
{
    if (!xdo({"mousemove", QString::number(x0), QString::number(y0)}) || !xdo({"mousedown", "1"}))
        return false;
    for (int i = 1; i <= steps; ++i) {
        QThread::msleep(25);
        const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        if (!xdo({"mousemove", QString::number(x), QString::number(y)}))
            return false;
    }
    QThread::msleep(60);
    return xdo({"mouseup", "1"});
}

} // namespace

class TestTimelineEndToEnd : public QObject
{
    Q_OBJECT

    Stage m_stage;
    QString m_window;

    static QString ask(App& app, const QString& command, const QString& reply)
    {
        app.send(command);
        return app.waitFor(reply, 5000).mid(reply.size()).trimmed();
    }
    static Model model(App& app) { return parseModel(QStringLiteral("MODEL ") + ask(app, "model", "MODEL")); }
    // Polls the document until it shows what the step should have made.
    static Model until(App& app, const std::function<bool(const Model&)>& ok, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        Model m = model(app);
        while (!ok(m) && t.elapsed() < ms) {
            app.pump(100);
            m = model(app);
        }
        return m;
    }
    static QList<Rect> rects(const QString& reply)
    {
        QList<Rect> out;
        for (const QString& tok : reply.split(' ', Qt::SkipEmptyParts)) {
            const QStringList f = tok.split(':');
            Rect r = parseRect(f.last());
            r.track = f.value(0).toInt();
            if (f.size() == 3)
                r.clip = f.value(1).toInt();
            out << r;
        }
        return out;
    }
    static Rect find(const QList<Rect>& all, int track, int clip = -1)
    {
        for (const Rect& r : all)
            if (r.track == track && r.clip == clip)
                return r;
        return {};
    }
    // The screen x of a time on a clip rectangle that starts at `startSec`.
    static int xAt(const Rect& clip, double startSec, double lengthSec, double sec)
    {
        return clip.x + qRound((sec - startSec) / lengthSec * clip.w);
    }
    // A point in the lower part of a clip's wave zone: clear of the level
    // line's handle in its middle and of the information bar at its top.
    static int waveY(const Rect& clip) { return clip.y + 22 + (clip.h - 22) * 3 / 4; }

    bool keys(const QString& k) { return pressKeys(m_window, k); }

    void routeAndArm(App& app, int track, const QString& source)
    {
        QString description;
        QElapsedTimer t;
        t.start();
        while ((description = ask(app, "device " + source, "DEVICE").trimmed()).isEmpty() && t.elapsed() < 10000)
            app.pump(100);
        QVERIFY2(!description.isEmpty(), qPrintable("the input lists never showed " + source));
        const Rect combo = find(rects(ask(app, "named inputDeviceCombo", "NAMED")), track);
        QVERIFY2(combo.ok(), "no input list in the lane's header");
        QVERIFY(clickAt(combo.cx(), combo.cy()));
        app.pump(400); // the list opens
        const Rect entry = parseRect(ask(app, "pick " + description, "PICK"));
        QVERIFY2(entry.ok(), qPrintable("the open input list shows no " + description));
        QVERIFY(clickAt(entry.cx(), entry.cy()));
        Model m = until(app, [&](const Model& m) { return m.list("dev").value(track) == source; });
        QCOMPARE(m.list("dev").value(track), source);

        const Rect arm = find(rects(ask(app, "named armButton", "NAMED")), track);
        QVERIFY2(arm.ok(), "no arm button in the lane's header");
        QVERIFY(clickAt(arm.cx(), arm.cy()));
        m = until(app, [&](const Model& m) { return m.list("armed").value(track) == "1"; });
        QVERIFY2(m.list("armed").value(track) == "1", qPrintable(m.line));
    }

private slots:
    void initTestCase()
    {
        bool skip = false;
        const QString why = m_stage.start(QStringLiteral("rv-tl"), 440, 1000, &skip);
        if (skip)
            QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase()
    {
        m_stage.stop();
    }

    void recordEditUndoRedoSaveAndOpen()
    {
        const QString home = m_stage.newHome("timeline");
        const QString project = home + "/projects/timeline-e2e.morvproj";
        QList<Model> history; // the document after the take and after each edit
        {
            App app(home);
            QVERIFY(app.start());
            QVERIFY(!app.waitFor(QStringLiteral("WINDOW")).isEmpty());
            m_window = app.xWindow(QStringLiteral("Morv Editor"));
            QVERIFY(!m_window.isEmpty());

            // Two tracks, each routed to its own source in its header, armed.
            QVERIFY(keys("ctrl+Return"));
            QVERIFY(keys("ctrl+Return"));
            Model m = until(app, [](const Model& m) { return m.clips().count('T') == 2; });
            QVERIFY2(m.clips().count('T') == 2, qPrintable(m.line));
            app.pump(300);
            routeAndArm(app, 0, m_stage.sourceA());
            if (QTest::currentTestFailed())
                return;
            routeAndArm(app, 1, m_stage.sourceB());
            if (QTest::currentTestFailed())
                return;

            // About four seconds of both speakers.
            QVERIFY(keys("ctrl+r"));
            m = until(app, [](const Model& m) { return m.v.value("rec") == "2"; });
            QVERIFY2(m.v.value("rec") == "2", "Ctrl+R did not start the take");
            app.pump(4000);
            QVERIFY(keys("ctrl+r"));
            m = until(app, [](const Model& m) { return m.v.value("rec") == "0" && m.track(0).size() == 1 && m.track(1).size() == 1; });
            QVERIFY2(m.track(0).size() == 1 && m.track(1).size() == 1, qPrintable(m.line));
            QVERIFY2(m.track(0)[0].length > 3 * kRate, qPrintable(m.line));
            // Each take holds the tone of the source chosen in its header.
            const QStringList tones = ask(app, "tones", "TONES").split(' ');
            QCOMPARE(tones.size(), 2);
            const double a440 = tones[0].section(':', 0, 0).toDouble(), a1000 = tones[0].section(':', 1).toDouble();
            const double b440 = tones[1].section(':', 0, 0).toDouble(), b1000 = tones[1].section(':', 1).toDouble();
            QVERIFY2(a440 > 0.001 && a440 > 1000 * a1000 && b1000 > 0.001 && b1000 > 1000 * b440, qPrintable(tones.join(' ')));
            history << m;

            // The whole take across the view, ripple on with the magnet.
            QVERIFY(keys("ctrl+0"));
            const Rect magnet = rects(ask(app, "named rippleButton", "NAMED")).value(0);
            QVERIFY2(magnet.ok(), "no ripple button");
            QVERIFY(clickAt(magnet.cx(), magnet.cy()));
            m = until(app, [](const Model& m) { return m.flag("ripple"); });
            QVERIFY2(m.flag("ripple"), "the magnet did not switch ripple on");
            app.pump(300);

            const double len0 = double(history[0].track(0)[0].length) / kRate;
            const double len1 = double(history[0].track(1)[0].length) / kRate;
            QList<Rect> clips = rects(ask(app, "clips", "CLIPS"));
            Rect c0 = find(clips, 0, 0), c1 = find(clips, 1, 0);
            QVERIFY2(c0.ok() && c1.ok() && c0.w > 300, qPrintable(ask(app, "clips", "CLIPS")));

            // A range of the first track dragged in its wave zone, then Delete.
            QVERIFY(dragFromTo(xAt(c0, 0, len0, 1.0), waveY(c0), xAt(c0, 0, len0, 2.0), waveY(c0)));
            // The pointer's last moves may still be on their way: the range
            // is read once it has reached the release point.
            m = until(app, [](const Model& m) { return std::abs(m.num("sel", 1) - 2.0) < 0.05; });
            for (QString last; last != m.v.value("sel");) {
                last = m.v.value("sel");
                app.pump(250);
                m = model(app);
            }
            const double selS = m.num("sel", 0), selE = m.num("sel", 1);
            QVERIFY2(std::abs(selS - 1.0) < 0.05 && std::abs(selE - 2.0) < 0.05, qPrintable(m.line));
            QVERIFY(keys("Delete"));
            m = until(app, [](const Model& m) { return m.track(0).size() == 2; });
            {
                const auto t0 = m.track(0);
                QVERIFY2(t0.size() == 2, qPrintable(m.line));
                const qint64 cut = history[0].track(0)[0].length - (t0[0].length + t0[1].length);
                QVERIFY2(std::abs(cut - qRound64((selE - selS) * kRate)) <= 2,
                         qPrintable(QStringLiteral("%1 frames cut from %2 to %3 s:\n  %4\n  %5")
                                        .arg(cut).arg(selS).arg(selE).arg(history[0].clips(), m.clips())));
                QCOMPARE(t0[1].start, t0[0].end()); // the gap closed
                QCOMPARE(m.clips().split('|').value(1), history[0].clips().split('|').value(1));
                QVERIFY(m.flag("undo"));
            }
            history << m;

            // The playhead into the second track's clip, S splits it there.
            const double splitSec = len1 - 0.6;
            QVERIFY(clickAt(xAt(c1, 0, len1, splitSec), waveY(c1)));
            m = until(app, [&](const Model& m) { return std::abs(m.num("play") - splitSec) < 0.05; });
            QVERIFY2(std::abs(m.num("play") - splitSec) < 0.05, qPrintable(m.line));
            const qint64 playFrame = qRound64(m.num("play") * kRate);
            QVERIFY(keys("s"));
            m = until(app, [](const Model& m) { return m.track(1).size() == 2; });
            {
                const auto t1 = m.track(1);
                QVERIFY2(t1.size() == 2, qPrintable(m.line));
                QVERIFY2(std::abs(t1[1].start - playFrame) <= 1 && t1[0].end() == t1[1].start, qPrintable(m.line));
                QCOMPARE(m.clips().split('|').value(0), history[1].clips().split('|').value(0));
            }
            history << m;

            // The right piece dragged by its header up into the first lane.
            app.pump(300);
            clips = rects(ask(app, "clips", "CLIPS"));
            const Rect piece = find(clips, 1, 1);
            const QList<Rect> arms = rects(ask(app, "named armButton", "NAMED"));
            const int pitch = find(arms, 1).y - find(arms, 0).y;
            QVERIFY2(piece.ok() && pitch > 100, qPrintable(ask(app, "clips", "CLIPS")));
            const int hx = piece.x + std::min(20, piece.w / 3), hy = piece.y + 11;
            QVERIFY(dragFromTo(hx, hy, hx, hy - pitch, 16));
            m = until(app, [](const Model& m) { return m.track(1).size() == 1 && m.track(0).size() == 3; });
            {
                const auto t0 = m.track(0), t1 = m.track(1), before = history[2].track(1);
                QVERIFY2(t0.size() == 3 && t1.size() == 1, qPrintable(m.line));
                QCOMPARE(t0[2].start, before[1].start); // straight up: the same time
                QCOMPARE(t0[2].length, before[1].length);
                QCOMPARE(t1[0].length, before[0].length);
            }
            history << m;

            // A fade-in on what is left of the second track, from its menu.
            app.pump(300);
            clips = rects(ask(app, "clips", "CLIPS"));
            const Rect left = find(clips, 1, 0);
            QVERIFY(left.ok());
            QVERIFY(xdo({"mousemove", QString::number(left.x + 30), QString::number(left.y + 11), "click", "3"}));
            app.pump(500);
            const QString fade = QStringLiteral("Fade In (0.50 s)");
            const QStringList item = ask(app, "menu " + fade, "MENU").split(' '); // x y enabled
            QVERIFY2(item.size() == 3 && item[2] == "1", qPrintable("the clip menu shows no enabled " + fade));
            QVERIFY(clickAt(item[0].toInt(), item[1].toInt()));
            m = until(app, [](const Model& m) { return m.track(1).value(0).fadeIn > 0; });
            QVERIFY2(std::abs(m.track(1).value(0).fadeIn - 0.5) < 1e-3, qPrintable(m.line));
            history << m;
            app.pump(400);
            QCOMPARE(ask(app, "shot " RV_SCREENSHOT_DIR "/timeline_endtoend_edited.png", "SHOT"), QStringLiteral("1"));

            // Every edit undone in turn, each time back to the document before it.
            for (int i = history.size() - 2; i >= 0; --i) {
                QVERIFY(keys("ctrl+z"));
                m = until(app, [&](const Model& m) { return m.clips() == history[i].clips(); });
                QVERIFY2(m.clips() == history[i].clips(),
                         qPrintable(QStringLiteral("undo to step %1:\n  %2\n  want %3").arg(i).arg(m.clips(), history[i].clips())));
            }
            // The take of both tracks is one step of its own: undone, the
            // tracks are empty again and the steps before it stay.
            QVERIFY2(m.flag("undo") && m.flag("redo"), qPrintable(m.line));
            QVERIFY(keys("ctrl+z"));
            m = until(app, [](const Model& m) { return m.track(0).isEmpty() && m.track(1).isEmpty(); });
            QVERIFY2(m.track(0).isEmpty() && m.track(1).isEmpty() && m.flag("undo"), qPrintable(m.line));
            QVERIFY(keys("ctrl+shift+z"));
            m = until(app, [&](const Model& m) { return m.clips() == history[0].clips(); });
            QVERIFY2(m.clips() == history[0].clips(),
                     qPrintable(QStringLiteral("redo of the take:\n  %1\n  want %2").arg(m.clips(), history[0].clips())));
            for (int i = 1; i < history.size(); ++i) {
                QVERIFY(keys("ctrl+shift+z"));
                m = until(app, [&](const Model& m) { return m.clips() == history[i].clips(); });
                QVERIFY2(m.clips() == history[i].clips(),
                         qPrintable(QStringLiteral("redo to step %1:\n  %2\n  want %3").arg(i).arg(m.clips(), history[i].clips())));
            }
            QVERIFY2(!m.flag("redo"), qPrintable(m.line));

            // Saved under a name typed into the dialog; see tst_endtoend for
            // why the keys go to the dialog's own window.
            QVERIFY(keys("ctrl+s"));
            const QString dialog = app.xWindow(QStringLiteral("Guardar proyecto como"));
            QVERIFY2(!dialog.isEmpty(), "Ctrl+S opened no save dialog");
            QVERIFY(typeIntoField(app, dialog, QStringLiteral("Guardar proyecto como"), QFileInfo(project).completeBaseName()));
            QVERIFY(xdo({"key", "--window", dialog, "Return"}));
            QCOMPARE(app.waitFor(QStringLiteral("SAVED")), QStringLiteral("SAVED ") + project);
            QVERIFY(keys("ctrl+q"));
            QVERIFY2(app.waitForExit(10000), "the program did not end on Ctrl+Q");
        }

        App again(home);
        QVERIFY(again.start({project}));
        QVERIFY(!again.waitFor(QStringLiteral("LOADED")).isEmpty());
        const Model opened = model(again);
        QCOMPARE(opened.clips(), history.last().clips());
        QVERIFY(again.kill());
    }
};

int main(int argc, char** argv)
{
    return endToEndMain<TestTimelineEndToEnd>(argc, argv, timelineChildMain, "the end-to-end test");
}

#include "tst_timelineendtoend.moc"
