/*
 * Rescans the current device type and names its default ports in a copy of the manager's setup,
 * which the manager then opens; a device already open is left untouched.
 */
#include "standalone/DeviceChoice.h"

namespace quillmoor::standalone
{

bool openDefaultDevicesIfNone (juce::AudioDeviceManager& devices)
{
    if (devices.getCurrentAudioDevice() != nullptr)
        return true;

    auto* type = devices.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return false;

    // A server started after the last scan has its ports only once scanned again.
    type->scanForDevices();
    const auto inputs = type->getDeviceNames (true);
    const auto outputs = type->getDeviceNames (false);

    if (inputs.isEmpty() && outputs.isEmpty())
        return false;

    // A negative default index becomes 0, the first name; a direction without devices gets an
    // empty name.
    const auto nameOf = [type] (const juce::StringArray& names, bool input)
    { return names.isEmpty() ? juce::String() : names[juce::jmax (0, type->getDefaultDeviceIndex (input))]; };

    auto setup = devices.getAudioDeviceSetup();
    setup.inputDeviceName = nameOf (inputs, true);
    setup.outputDeviceName = nameOf (outputs, false);
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;

    // An empty string means no error, which alone doesn't prove a device is open.
    return devices.setAudioDeviceSetup (setup, true).isEmpty() && devices.getCurrentAudioDevice() != nullptr;
}

} // namespace quillmoor::standalone
