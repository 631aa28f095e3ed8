/*
 * Answers status and request calls from the active ScriptedMicrophonePermission when there is one,
 * and with a grant otherwise. A request settles its answer during the call and leaves only the
 * delivery to the event loop or to a detached thread.
 */
#include "MicrophonePermission.h"

#include "ScriptedMicrophonePermission.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>

MicrophonePermission::Status MicrophonePermission::status()
{
    if (ScriptedMicrophonePermission* s = ScriptedMicrophonePermission::active())
        return s->status();
    return Status::Authorized;
}

void MicrophonePermission::request(std::function<void(bool granted)> completion)
{
    bool granted = true;
    if (ScriptedMicrophonePermission* s = ScriptedMicrophonePermission::active()) {
        s->noteRequest();
        granted = s->grant();
    }
    // The request has been counted by now, so one made without a completion still shows in
    // requestCount().
    if (!completion)
        return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [completion = std::move(completion), granted] { completion(granted); },
                                  Qt::QueuedConnection);
        return;
    }
    std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
}
