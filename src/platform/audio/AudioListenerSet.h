#pragma once

#include "AudioDeviceTypes.h"

#include <QList>

#include <mutex>

// The listeners of a backend. fire() holds the set's mutex while it calls
// them, which is what lets remove() promise that a removed listener is not
// running any more; listeners must therefore not add or remove listeners.
class AudioListenerSet
{
public:
    bool add(AudioHardwareEvent event, AudioHardwareListener listener, void* context);
    void remove(AudioHardwareEvent event, AudioHardwareListener listener, void* context);
    void fire(AudioHardwareEvent event);
    int count() const;

private:
    struct Entry
    {
        AudioHardwareEvent event;
        AudioHardwareListener listener;
        void* context;
    };
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
};
