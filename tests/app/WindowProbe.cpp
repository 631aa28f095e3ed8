/*
 * Lets a parent test look at the running program's screen and act on it from outside. In the
 * child, a notifier on stdin cuts the input into lines, offers each to the test's own handler,
 * then to answerFieldQuery, then to answer(), which inspects Quick items or Widgets dialogs and
 * prints one reply. In the parent, the probe functions send a question through e2e::App, wait for
 * the reply with the matching word and turn rectangles into real clicks. Both sides depend on the
 * same reply words and on global "x,y,w,h" coordinates, and the parent has to see WINDOW before it
 * asks anything.
 */
#include "WindowProbe.h"

#include "EndToEndChild.h"
#include "Startup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace {

bool shown(const QQuickItem* i)
{
    // An item's opacity property does not include its parents', so a row inside a faded-out menu
    // still reads 1 itself; the whole chain up to the root has to be checked.
    for (; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    return true;
}

// Every shown item of the program's scene windows that `pred` accepts.
QList<QQuickItem*> sceneItems(const std::function<bool(QQuickItem*)>& pred)
{
    QList<QQuickItem*> out;
    // Depth first, parent before child, and it goes on below items that `pred` refuses. The order
    // matters because firstRect reports the first match.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
        const auto items = under->childItems();
        for (QQuickItem* i : items) {
            if (shown(i) && i->width() > 0 && i->height() > 0 && pred(i))
                out << i;
            walk(i);
        }
    };
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->isVisible())
            walk(q->contentItem());
    return out;
}

QString rectOf(const QQuickItem* i)
{
    // Global coordinates, because the parent's click moves the pointer over the whole X screen and
    // knows nothing of the window's position.
    const QPointF p = i->mapToGlobal(QPointF(0, 0));
    return QStringLiteral("%1,%2,%3,%4").arg(qRound(p.x())).arg(qRound(p.y())).arg(qRound(i->width())).arg(qRound(i->height()));
}

// Drops the mnemonic marks, so that "&File" is found as "File".
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

QString firstRect(const QList<QQuickItem*>& items) { return items.isEmpty() ? QStringLiteral("none") : rectOf(items.first()); }

// The scene's popups of a kind (menus, dialogs) that are drawn now.
QList<QObject*> shownPopups(const char* className)
{
    // A Quick popup is a QObject but not an item, so walking childItems() would miss it; the
    // object tree below the window is searched instead. Matching by class name also takes in
    // derived types and needs no private Qt headers.
    QList<QObject*> out;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (!qobject_cast<QQuickWindow*>(w))
            continue;
        const auto all = w->findChildren<QObject*>();
        for (QObject* o : all)
            if (o->inherits(className) && o->property("visible").toBool())
                out << o;
    }
    return out;
}

QString openMenus()
{
    // Gives "2 File,Recent" for two open menus and a bare "0" for none; the count stays the first
    // word, which DialogWatch relies on.
    QStringList titles;
    for (QObject* m : shownPopups("QQuickMenu"))
        titles << plain(m->property("title").toString());
    return titles.isEmpty() ? QStringLiteral("0")
                            : QStringLiteral("%1 %2").arg(titles.size()).arg(titles.join(QLatin1Char(',')));
}

QString openSceneDialog()
{
    const QList<QObject*> dialogs = shownPopups("QQuickDialog");
    if (dialogs.isEmpty())
        return QStringLiteral("none");
    QObject* d = dialogs.first();
    QStringList parts{d->property("title").toString()};
    if (auto* footer = d->property("footer").value<QQuickItem*>()) {
        // Left to right, as they are drawn.
        QList<QQuickItem*> buttons;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            const auto items = under->childItems();
            for (QQuickItem* i : items) {
                if (i->inherits("QQuickAbstractButton") && shown(i))
                    buttons << i;
                walk(i);
            }
        };
        walk(footer);
        // The order of childItems() need not be the order on screen, so the buttons are sorted by
        // their scene x.
        std::sort(buttons.begin(), buttons.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        for (QQuickItem* b : buttons)
            parts << plain(b->property("text").toString());
    }
    return parts.join(QLatin1Char('|'));
}

QWidget* topDialog()
{
    // A modal dialog takes the input, so it wins over other dialogs that may be visible; without
    // one, the first visible QDialog is taken.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    const auto all = QApplication::topLevelWidgets();
    for (QWidget* w : all)
        if (w->isVisible() && qobject_cast<QDialog*>(w))
            return w;
    return nullptr;
}

QString describeWidgets(QWidget* w)
{
    if (!w)
        return QStringLiteral("none");
    QStringList parts{QString::fromLatin1(w->metaObject()->className()), w->windowTitle()};
    const auto labels = w->findChildren<QLabel*>();
    // Line breaks inside a label would split the reply into several lines, and the parent reads a
    // single one, so they become spaces.
    for (QLabel* l : labels)
        if (l->isVisible() && !l->text().isEmpty())
            parts << plain(l->text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const auto buttons = w->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->isVisible())
            parts << plain(b->text());
    return parts.join(QLatin1Char('|'));
}

// "<header of the type column>: <type of the first folder shown>".
QString folderType()
{
    auto* dlg = qobject_cast<QFileDialog*>(topDialog());
    // The dialog's own model is read, so the answer is what its type column shows. When the top
    // dialog is not a QFileDialog or has no such model, the answer is "none".
    auto* model = dlg ? dlg->findChild<QFileSystemModel*>() : nullptr;
    if (!model)
        return QStringLiteral("none");
    const QModelIndex root = model->index(dlg->directory().absolutePath());
    // Column 2 of QFileSystemModel is the type. The model fills its rows in the background, so
    // "none" can also mean that the folder is not loaded yet, and asking again may give another
    // answer.
    for (int r = 0; r < model->rowCount(root); ++r) {
        const QModelIndex i = model->index(r, 0, root);
        if (model->isDir(i)) {
            const QString type = model->index(r, 2, root).data().toString();
            if (!type.isEmpty())
                return model->headerData(2, Qt::Horizontal).toString() + QStringLiteral(": ") + type;
        }
    }
    return QStringLiteral("none");
}

void answer(const QString& line)
{
    // The first word is the command and all after the first space is the argument, so "item Save
    // as" looks for "Save as". An unknown command gets no reply, which leaves the parent waiting
    // until its time runs out.
    const QString cmd = line.section(QLatin1Char(' '), 0, 0);
    const QString arg = line.section(QLatin1Char(' '), 1);
    if (cmd == QLatin1String("title")) {
        say(QStringLiteral("TITLE ") + firstRect(sceneItems([&](QQuickItem* i) {
                return i->inherits("QQuickMenuBarItem") && plain(i->property("text").toString()) == arg;
            })));
    } else if (cmd == QLatin1String("item")) {
        say(QStringLiteral("ITEM ") + firstRect(sceneItems([&](QQuickItem* i) {
                return i->inherits("QQuickMenuItem") && plain(i->property("text").toString()) == arg;
            })));
    } else if (cmd == QLatin1String("pick")) {
        // The clicked() signal tells a button from a plain label with the same text; displayText
        // matches a combo box by its current entry. Here "&" is not stripped, so `arg` must equal
        // the text exactly.
        say(QStringLiteral("PICK ") + firstRect(sceneItems([&](QQuickItem* i) {
                return (i->property("text").toString() == arg && i->metaObject()->indexOfSignal("clicked()") >= 0)
                       || i->property("displayText").toString() == arg;
            })));
    } else if (cmd == QLatin1String("menus")) {
        say(QStringLiteral("MENUS ") + openMenus());
    } else if (cmd == QLatin1String("qdialog")) {
        say(QStringLiteral("QDIALOG ") + openSceneDialog());
    } else if (cmd == QLatin1String("widgets")) {
        say(QStringLiteral("WIDGETS ") + describeWidgets(topDialog()));
    } else if (cmd == QLatin1String("wbutton")) {
        QWidget* d = topDialog();
        QString at = QStringLiteral("none");
        const auto buttons = d ? d->findChildren<QPushButton*>() : QList<QPushButton*>();
        // The loop does not stop at a match: with two visible buttons of the same text, the last
        // one is reported.
        for (QPushButton* b : buttons) {
            if (b->isVisible() && plain(b->text()) == arg) {
                const QPoint p = b->mapToGlobal(QPoint(0, 0));
                at = QStringLiteral("%1,%2,%3,%4").arg(p.x()).arg(p.y()).arg(b->width()).arg(b->height());
            }
        }
        say(QStringLiteral("WBUTTON ") + at);
    } else if (cmd == QLatin1String("foldertype")) {
        say(QStringLiteral("FOLDERTYPE ") + folderType());
    } else if (cmd == QLatin1String("shot")) {
        // save() does not create folders, so the path is made first. Window 0 stands for the whole
        // screen, which takes in menus and dialogs; the reply is "SHOT 0" when there is no screen
        // or the file could not be written.
        QDir().mkpath(QFileInfo(arg).absolutePath());
        QScreen* screen = QGuiApplication::primaryScreen();
        say(QStringLiteral("SHOT %1").arg(screen && screen->grabWindow(0).save(arg) ? 1 : 0));
    }
}

// Says which Widgets dialog just showed and how many menus were drawn open
// over the window at that moment.
class DialogWatch : public QObject
{
public:
    using QObject::QObject;
    // Installed on the application, so it sees the events of all its objects in the GUI thread.
    // The menus are counted while the Show event is being delivered, since a later question could
    // find them closed already. Returning false lets the event go on to the dialog.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* d = qobject_cast<QDialog*>(o); d && d->isWindow())
                say(QStringLiteral("SHOWN %1|%2 menus=%3")
                        .arg(QString::fromLatin1(d->metaObject()->className()), d->windowTitle())
                        .arg(openMenus().section(QLatin1Char(' '), 0, 0)));
        return false;
    }
};

} // namespace

int windowProbeChildMain(int argc, char** argv)
{
    // An empty handler tests false in the reader, so the lines go straight to the built-in
    // questions.
    return windowProbeChildMain(argc, argv, {});
}

int windowProbeChildMain(int argc, char** argv, ProbeCommands more)
{
    StartupOptions options;
    options.onRunning = [more](AppServices& s) {
        if (!mainWindow(s)) {
            say(QStringLiteral("FAILED no window"));
            QCoreApplication::exit(2);
            return;
        }
        s.app->installEventFilter(new DialogWatch(s.app));
        // Reading through a notifier keeps the event loop running between questions, and the
        // answers are made in the GUI thread, where items and widgets may be touched.
        auto* in = new QSocketNotifier(qintptr(STDIN_FILENO), QSocketNotifier::Read, s.app);
        // Lives across activations, because a read can end in the middle of a line.
        auto* buffer = new QByteArray;
        QObject::connect(in, &QSocketNotifier::activated, s.app, [&s, more, in, buffer] {
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                // At end of input the descriptor stays readable, so a notifier left on would fire
                // without pause.
                in->setEnabled(false); // the parent went away; it kills us
                return;
            }
            buffer->append(chunk, n);
            // One read may hold several lines or part of one: "menus\nite" answers "menus" and
            // keeps "ite" for the next read.
            for (qsizetype nl; (nl = buffer->indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(buffer->left(nl)).trimmed();
                buffer->remove(0, nl + 1);
                if (more && more(s, line))
                    continue;
                if (!answerFieldQuery(line))
                    answer(line);
            }
        });
        // Said last, once the dialog watch and the reader are in place; probe::start waits for
        // this line.
        say(QStringLiteral("WINDOW"));
    };
    return runReziVarivo(argc, argv, options);
}

namespace probe {

QString ask(e2e::App& app, const QString& command, const QString& reply)
{
    app.send(command);
    // The added space keeps a longer word with the same beginning from matching. waitFor passes
    // over other lines on the way, such as SHOWN, and a later waitFor will not return those;
    // latest() still finds them. From "MENUS 0" the caller gets "0".
    const QString line = app.waitFor(reply + QLatin1Char(' '), 15000);
    return line.mid(reply.size() + 1);
}

Rect where(e2e::App& app, const QString& command, const QString& reply, int timeoutMs)
{
    // The same place twice in a row: a menu's rows are laid out on its first
    // frames, and a click at where a row first shows can miss it.
    QElapsedTimer t;
    t.start();
    QString last;
    do {
        const QString now = ask(app, command, reply);
        const QStringList f = now.split(QLatin1Char(','));
        if (f.size() == 4 && now == last)
            return {f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()};
        // Anything but four numbers, such as "none", clears the memory, so the two equal answers
        // must follow each other directly. Answers of "none", "10,20,80,24", "10,24,80,24",
        // "10,24,80,24" return at the fourth.
        last = f.size() == 4 ? now : QString();
        app.pump(100);
    } while (t.elapsed() < timeoutMs && app.running());
    return {};
}

bool clickOn(e2e::App& app, const QString& command, const QString& reply)
{
    // A rectangle of 10,24,80,24 is clicked at 50,36. An empty one means the thing never settled
    // on screen, and then no click is made.
    const Rect r = where(app, command, reply);
    return r.ok() && e2e::clickAt(r.cx(), r.cy());
}

QString askUntil(e2e::App& app, const QString& command, const QString& reply, const QString& expected, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QString last = ask(app, command, reply);
    // The time is checked between questions, and one ask can wait up to 15 seconds itself, so the
    // call may outlast timeoutMs.
    while (last != expected && t.elapsed() < timeoutMs && app.running()) {
        app.pump(100);
        last = ask(app, command, reply);
    }
    return last;
}

QString start(e2e::App& app, const QStringList& args)
{
    if (!app.start(args) || app.waitFor(QStringLiteral("WINDOW")).isEmpty())
        return QString();
    const QString window = app.xWindow(QStringLiteral("Morv Editor"));
    app.pump(500); // its first frames
    return window;
}

QString newHome(const QString& under, const QString& name, const QString& language)
{
    const QString home = under + QLatin1Char('/') + name;
    QDir().mkpath(home + QStringLiteral("/config/Morv"));
    QDir().mkpath(home + QStringLiteral("/projects"));
    QFile conf(home + QStringLiteral("/config/Morv/ReziVarivo.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("[app]\nshowLibraryOnStart=false\nprefProjectsDir=" + QFile::encodeName(home) + "/projects\n");
    // The language goes to a settings file of its own, apart from the [app] settings above; with
    // an empty language that file is not created.
    if (!language.isEmpty()) {
        QDir().mkpath(home + QStringLiteral("/config/MorvStudio"));
        QFile lang(home + QStringLiteral("/config/MorvStudio/ReziVarivo.conf"));
        if (lang.open(QIODevice::WriteOnly))
            lang.write("[app]\nlanguage=" + language.toUtf8() + "\n");
    }
    return home;
}

} // namespace probe
