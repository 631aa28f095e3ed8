#pragma once

#include "MicrophonePermission.h"

#include <atomic>

// While one of these exists, MicrophonePermission answers from it: the status
// it is given, and the answer it is given to every request, counting them.
class ScriptedMicrophonePermission
{
public:
    explicit ScriptedMicrophonePermission(MicrophonePermission::Status status, bool grant = true);
    ~ScriptedMicrophonePermission();
    ScriptedMicrophonePermission(const ScriptedMicrophonePermission&) = delete;
    ScriptedMicrophonePermission& operator=(const ScriptedMicrophonePermission&) = delete;

    void setStatus(MicrophonePermission::Status status);
    void setGrant(bool grant);
    MicrophonePermission::Status status() const;
    bool grant() const;
    int requestCount() const;
    void noteRequest();

    static ScriptedMicrophonePermission* active();

private:
    std::atomic<int> m_status;
    std::atomic<bool> m_grant;
    std::atomic<int> m_requests{0};
};
