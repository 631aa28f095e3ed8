#pragma once

// Asks for microphone access before inputs open. It never blocks and never
// stops anything: the outcome is only logged, and inputs open whatever it is.
class MacPermissions
{
public:
    static void requestMicrophoneAccess();
};
