#pragma once

#include <QList>
#include <QString>

#include <functional>

// The open and edit figures of the scale benchmark: opening an episode of
// eight tracks against a copy of its archive, the open inside the running
// program against a bare process, the window's frames meanwhile, and edits
// with their undo and redo on an eight-track three-hour document.
namespace scaleopen {

// The archive of the 8-track, 2,000-clip document of `minutes`, generated
// when first asked for; empty when it could not be made.
// Runs of each figure (RV_BENCH_ROUNDS, 3 by default), and their median.
int rounds();
double median(QList<double> v);

using ArchiveOf = std::function<QString(double minutes)>;

// Each prints its figure line (false when it could not be measured).
// open_vs_cp_8x45min: ProjectIO::open in a process of its own / cp of the
// archive into the same temporary folder.
bool openVsCp(const ArchiveOf& archive, double longMinutes);
// open_growth_45_vs_11min: the open of the long document / of the short one.
bool openGrowth(const ArchiveOf& archive, double longMinutes, double shortMinutes);
// open_in_window_vs_bare_process: the open of the command-line project in
// the running program, until the open returns / the same open in a bare
// process. Needs an X display.
bool openInWindowVsBare(const ArchiveOf& archive, double longMinutes);
// open_max_frame_gap_ms_8x45min: the longest time between two frames of the
// window from its first frame to the first frame after the open returned;
// with the time from the open's return to the first frame that shows every
// lane with its clips and waveforms. Needs an X display.
bool openMaxFrameGap(const ArchiveOf& archive, double longMinutes);
// open_over_open_max_frame_gap_ms_8x45min: the same gap for an open of the
// project over itself, shown whole: the first document is put away while
// the second takes its place. Needs an X display.
bool openOverOpenMaxFrameGap(const ArchiveOf& archive, double longMinutes);
// save_max_frame_gap_ms_8x45min: the same gap while the document the window
// shows whole is saved as a copy. Needs an X display.
bool saveMaxFrameGap(const ArchiveOf& archive, double longMinutes);
// The steps on the document the window shows whole while it plays, each
// printing the longest time between two frames of the window from the last
// frame before the step to the first one after it ended, and the longest
// time the document's lock was held away from a watching thread meanwhile:
// open_over_open_playing_max_frame_gap_ms_8x45min,
// save_playing_max_frame_gap_ms_8x45min,
// backup_playing_max_frame_gap_ms_8x45min and
// gui_max_frame_gap_ms_during_normalise_45min (the normalise of the first
// track), each with its model_lock_max_ms_… figure. Needs an X display and,
// for the playing, an audio server.
enum class WhilePlaying { Open, Save, Backup, Normalise };
bool whilePlaying(const ArchiveOf& archive, double longMinutes, WhilePlaying step);
// edit_undo_redo_worst_ms_8x3h_2000_clips: the slowest of 100 random edits,
// undos and redos through the edit history (sources silent and mapped).
bool editUndoRedoWorst(double scale);

// The child processes these figures start (this same program): returns
// their exit code, or -1 when argv does not ask for one of them.
int childMain(int argc, char** argv);

} // namespace scaleopen
