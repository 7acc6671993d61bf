// The Standalone application: JUCE's standalone window around the processor, set up the way a
// performer expects it on the first start. The input is the instrument, so it is heard; the
// MIDI inputs are open, so a foot controller works at once; with a JACK server running, JACK is
// the device; and with no device at all the window says so, without libjack's own lines before
// it. A device type chosen later opens its first ports, as the first start does.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/DeviceChoice.h"
#include "standalone/QuietJack.h"

#include <iostream>

namespace
{
// JUCE keeps the input mute under "shouldMuteInput" and saves it at every exit, whether or not
// anyone touched it; this key says that a person did.
constexpr auto muteInputKey = "shouldMuteInput";
constexpr auto muteChosenKey = "inputMuteChosen";

const auto noDeviceMessage =
    juce::String ("no audio device: Quillmoor found neither a running JACK server nor an ALSA sound card "
                  "it can open, so it hears nothing and plays nothing. Start JACK or connect a sound card, "
                  "then choose it under Options > Audio/MIDI Settings.");

bool hasDevices (juce::AudioDeviceManager& devices, const juce::String& typeName)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return !type->getDeviceNames (true).isEmpty() || !type->getDeviceNames (false).isEmpty();

    return false;
}

class StandaloneApp final : public juce::JUCEApplication,
                            private juce::Value::Listener,
                            private juce::ChangeListener
{
public:
    StandaloneApp()
    {
        // The same file as JUCE's own standalone application: ~/.config/Quillmoor.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = properties.getUserSettings();

        // JUCE mutes the input against a feedback loop through speakers until told otherwise.
        if (!settings->getBoolValue (muteChosenKey))
            settings->setValue (muteInputKey, false);

        // JUCE saves an empty setup until a device is chosen.
        const auto firstStart = settings->getXmlValue ("audioSetup") == nullptr;

        // Probing for a JACK server without one makes libjack print its own errors.
        auto quietJack = std::make_unique<quillmoor::standalone::QuietJack>();

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
            true); // open every MIDI input, and each one plugged in later

        auto& holder = *window->pluginHolder;
        auto& devices = holder.deviceManager;

        // A running JACK server holds the sound card, and is what a performer started it for.
        if (firstStart && devices.getCurrentAudioDeviceType() != "JACK" && hasDevices (devices, "JACK"))
            devices.setCurrentAudioDeviceType ("JACK", true);

        muteSeen = static_cast<bool> (holder.getMuteInputValue().getValue());
        holder.getMuteInputValue().addListener (this);

        deviceType = devices.getCurrentAudioDeviceType();
        devices.addChangeListener (this);

        window->setVisible (true);
        quietJack = nullptr;

        if (devices.getCurrentAudioDevice() == nullptr)
        {
            std::cerr << "Quillmoor: " << noDeviceMessage << std::endl;
            juce::AlertWindow::showMessageBoxAsync (
                juce::MessageBoxIconType::WarningIcon, "No audio device",
                noDeviceMessage.fromFirstOccurrenceOf (": ", false, false));
        }
    }

    void shutdown() override
    {
        if (window != nullptr)
        {
            window->pluginHolder->deviceManager.removeChangeListener (this);
            window->pluginHolder->getMuteInputValue().removeListener (this);
            window->pluginHolder->savePluginState();
        }

        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }

        quit();
    }

private:
    // Value notifications are asynchronous: the one for the value JUCE read at start may arrive
    // after this listener was added, and is not a choice.
    void valueChanged (juce::Value& value) override
    {
        const auto muted = static_cast<bool> (value.getValue());

        if (muted == muteSeen)
            return;

        muteSeen = muted;
        auto* settings = properties.getUserSettings();
        settings->setValue (muteInputKey, muted);
        settings->setValue (muteChosenKey, true);
    }

    // A device type chosen in the settings opens with no device (JUCE remembers none for it):
    // its first ports are taken, as at the first start.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        auto& devices = window->pluginHolder->deviceManager;

        if (devices.getCurrentAudioDeviceType() == deviceType)
            return;

        deviceType = devices.getCurrentAudioDeviceType();
        quillmoor::standalone::openDefaultDevicesIfNone (devices);
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    bool muteSeen = false;
    juce::String deviceType;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
