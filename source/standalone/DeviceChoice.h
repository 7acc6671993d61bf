#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace quillmoor::standalone
{

/** Opens the default input and output of the device type in use when it has devices but none is
    open, as JUCE's first start does: a type chosen in the settings afterwards (JACK, once its
    server runs) opens its first ports ("system") instead of leaving both at "<< none >>". Returns
    whether a device is open afterwards. Message thread. */
bool openDefaultDevicesIfNone (juce::AudioDeviceManager& devices);

} // namespace quillmoor::standalone
