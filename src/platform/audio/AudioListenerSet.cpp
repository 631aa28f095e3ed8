/*
 * Keeps listeners as triples of event, function and context and calls the matching ones in the
 * order they were added. One mutex covers all operations, so a removal waits until a running fire
 * is over.
 */
#include "AudioListenerSet.h"

bool AudioListenerSet::add(AudioHardwareEvent event, AudioHardwareListener listener, void* context)
{
    if (!listener)
        return false;
    std::lock_guard lock(m_mutex);
    // A triple already present counts as success but isn't stored again, so it runs once per
    // event.
    for (const Entry& e : m_entries) {
        if (e.event == event && e.listener == listener && e.context == context)
            return true;
    }
    m_entries.append({event, listener, context});
    return true;
}

void AudioListenerSet::remove(AudioHardwareEvent event, AudioHardwareListener listener, void* context)
{
    std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const Entry& e) {
        return e.event == event && e.listener == listener && e.context == context;
    });
}

void AudioListenerSet::fire(AudioHardwareEvent event)
{
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries) {
        if (e.event == event)
            e.listener(event, e.context);
    }
}

int AudioListenerSet::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}
