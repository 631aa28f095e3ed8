/*
 * Holds the scripted status and answer in atomics and publishes the newest object through one
 * process-wide pointer, which MicrophonePermission looks up on each call. The script can thus be
 * changed on one thread while another reads it.
 */
#include "ScriptedMicrophonePermission.h"

namespace {
std::atomic<ScriptedMicrophonePermission*> g_active{nullptr};
}

ScriptedMicrophonePermission::ScriptedMicrophonePermission(MicrophonePermission::Status status, bool grant)
    : m_status(int(status)), m_grant(grant)
{
    g_active.store(this);
}

ScriptedMicrophonePermission::~ScriptedMicrophonePermission()
{
    // A failed exchange overwrites its first argument, hence the local copy. With A and then B
    // created, destroying A finds B registered and leaves it active.
    ScriptedMicrophonePermission* self = this;
    g_active.compare_exchange_strong(self, nullptr);
}

void ScriptedMicrophonePermission::setStatus(MicrophonePermission::Status status) { m_status = int(status); }
void ScriptedMicrophonePermission::setGrant(bool grant) { m_grant = grant; }
MicrophonePermission::Status ScriptedMicrophonePermission::status() const { return MicrophonePermission::Status(m_status.load()); }
bool ScriptedMicrophonePermission::grant() const { return m_grant; }
int ScriptedMicrophonePermission::requestCount() const { return m_requests; }
void ScriptedMicrophonePermission::noteRequest() { ++m_requests; }
ScriptedMicrophonePermission* ScriptedMicrophonePermission::active() { return g_active.load(); }
