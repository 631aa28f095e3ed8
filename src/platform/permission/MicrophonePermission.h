#pragma once

#include <functional>

// Microphone access for the program. A Linux desktop grants capture without
// asking, so the status is always "authorised" and a request answers yes; the
// answer still arrives later, never inside the request call, as a prompting
// platform would give it. Tests install a ScriptedMicrophonePermission to get
// any of the four statuses and answers.
class MicrophonePermission
{
public:
    enum class Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    static Status status();
    // The completion runs later on the application's thread (queued), or on a
    // thread of its own when there is no application object.
    static void request(std::function<void(bool granted)> completion);
};
