/*
 * Gives the unit interface's virtual destructor one out-of-line definition, for deletion through
 * the base.
 */
#include "AudioDeviceUnit.h"

AudioDeviceUnit::~AudioDeviceUnit() = default;
