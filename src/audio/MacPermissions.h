#pragma once

// The microphone permission under the Linux desktop's permission model
// (MicrophonePermission); nothing here is macOS, the name is the one the rest
// of the program knows it by.

// Asks for microphone access before inputs open. It never blocks and never
// stops anything: the outcome is only logged, and inputs open whatever it is.
class MacPermissions
{
public:
    static void requestMicrophoneAccess();
};
