#pragma once

#include <QList>

#include <functional>
#include <memory>

// The heavy edits in three steps, so that their work leaves the GUI thread
// and the model lock: made on the GUI thread, where the lock is held only
// to take the records they read (shared, not copied: a write made
// meanwhile goes to a copy of its own, so what they read stays as it
// was); computed on any thread without the lock, into new buffers with
// their peaks and pyramid levels; installed on the GUI thread by swapping
// records under the lock, which costs the same for a second as for an
// hour. An install finds again what the edit read and is dropped, with a
// log line, when that changed or went meanwhile (false). A null edit
// means there is nothing to do.
struct OfflineEdit
{
    using Progress = std::function<void(double)>;
    std::function<void(const Progress&)> compute;
    std::function<bool()> install;
    QList<int> tracks; // the tracks it changes
    // What the synchronous form of the operation returns, set by
    // compute (counts, factors) or install.
    double result = 0.0;
};
using OfflineEditPtr = std::shared_ptr<OfflineEdit>;
