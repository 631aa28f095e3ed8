#pragma once

#include "EndToEndSupport.h"

#include <functional>

struct AppServices;
class QString;

// The child side of the end-to-end tests of the window's frame (menus,
// language, Qt's own dialogs): the real program, which answers the parent's
// questions about what is on screen, one line on stdout per question asked
// on stdin. It never takes a step itself; the parent does, with the X
// server's keyboard and mouse.
//
//   title <text>      TITLE x,y,w,h      the menu bar's title reading <text> ("&" left out)
//   item <text>       ITEM x,y,w,h       the row <text> of an open menu
//   pick <text>       PICK x,y,w,h       a shown button or list entry <text> in any of the program's windows
//   menus             MENUS n <titles>   the menus drawn open (submenus too), "0" for none
//   qdialog           QDIALOG <title>|<button>|…  the open dialog of the scene and its buttons
//   widgets           WIDGETS <class>|<title>|<label>|…|<button>|…  the Widgets dialog on top
//   wbutton <text>    WBUTTON x,y,w,h    the button <text> of the Widgets dialog on top
//   foldertype        FOLDERTYPE <text>  the type the open file dialog gives its first folder
//   shot <path>       SHOT 1             the X screen as it is drawn now, saved
//
// Whenever a Widgets dialog (a file dialog, its message boxes) shows, the
// child says "SHOWN <class>|<title> menus=<n>": how many menus were still
// drawn open over the window the moment it appeared.
int windowProbeChildMain(int argc, char** argv);

// The same child with questions and steps of a test's own: `more` is asked
// first with each line and returns true when it took it. It may carry out a
// step through the services, for what the test does not drive by hand.
using ProbeCommands = std::function<bool(AppServices& services, const QString& line)>;
int windowProbeChildMain(int argc, char** argv, ProbeCommands more);

// The parent's side: questions to the child and the user's clicks on what
// it answers.
namespace probe {

// The answer to `command`, the text after `reply`; empty when none came.
QString ask(e2e::App& app, const QString& command, const QString& reply);

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    bool ok() const { return w > 0 && h > 0; }
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// Where the child says the thing is ("TITLE", "ITEM", "PICK"), asked until
// it is shown or the time is up; not ok() when it never showed.
Rect where(e2e::App& app, const QString& command, const QString& reply, int timeoutMs = 15000);

// A click in the middle of what the child finds for `command`.
bool clickOn(e2e::App& app, const QString& command, const QString& reply);

// Asks `command` until its answer is `expected` or the time is up; the last answer.
QString askUntil(e2e::App& app, const QString& command, const QString& reply, const QString& expected,
                 int timeoutMs = 15000);

// Starts the program (with `args` on its command line) and waits for its
// main window: the window's X id, empty when it did not come.
QString start(e2e::App& app, const QStringList& args = {});

// A home whose program opens on the editor in the given language ("" for
// none stored: the system's), its projects folder a fresh one.
QString newHome(const QString& under, const QString& name, const QString& language);

} // namespace probe
