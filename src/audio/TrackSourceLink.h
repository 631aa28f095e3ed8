#pragma once

#include "AudioTrackSource.h"

#include <atomic>

// Points `slot` at `source` for `owner`: the one way the engine and the
// device layer take up a new document. The old source's connections to the
// owner go; a source destroyed while the slot still names it is forgotten,
// by compare-and-swap, so that one set in its place meanwhile stays.
// Returns true when the owner is to connect its own signals to `source`
// (it is another one, and not null).
inline bool relinkTrackSource(std::atomic<AudioTrackSource*>& slot, AudioTrackSource* source, QObject* owner)
{
    AudioTrackSource* old = slot.load();
    if (old == source)
        return false;
    if (old)
        QObject::disconnect(old, nullptr, owner, nullptr);
    slot.store(source);
    if (!source)
        return false;
    QObject::connect(source, &QObject::destroyed, owner, [&slot, source] {
        AudioTrackSource* expected = source;
        slot.compare_exchange_strong(expected, nullptr);
    });
    return true;
}
