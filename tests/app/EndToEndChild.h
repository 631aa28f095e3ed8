#pragma once

#include <QtGlobal>

class QQuickWindow;
class QString;
struct AppServices;

// The program under the end-to-end test, as a child process: the real
// start-up, plus a hook that routes and arms the tracks, reports what the
// document holds on stdout and, only for views the window does not offer
// yet, carries out a user's step through the services when the parent asks
// on stdin.
int endToEndChildMain(int argc, char** argv);

// A line to the parent test on stdout, at once.
void say(const QString& line);

// The program's main window, or null when the scene has none.
QQuickWindow* mainWindow(AppServices& s);

// Answers "field <window title>", asked by the parent, with "FIELD <text>":
// the text of the line edit holding the focus in the top-level widget of
// that title ("FIELD-NONE <what holds it>" when none does). Asked rather
// than told on each change of the focus: a slow child may make the dialog
// the active window only after the keys have reached its field. False for
// any other line.
bool answerFieldQuery(const QString& line);

// Energy of one channel of interleaved samples at `hz` (Goertzel), per sample.
double toneEnergy(const float* interleaved, qint64 frames, int channels, double hz, int rate = 48000);
