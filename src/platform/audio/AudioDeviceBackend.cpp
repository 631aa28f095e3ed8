/*
 * Gives the interface's virtual destructor one out-of-line definition, so backends can be deleted
 * through it.
 */
#include "AudioDeviceBackend.h"

AudioDeviceBackend::~AudioDeviceBackend() = default;
