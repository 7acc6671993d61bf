// A device type chosen after the start opens its first ports, as the first start does; a type
// with nothing to open, or a device already open, is left as it is.

#include "standalone/DeviceChoice.h"

#include <gtest/gtest.h>

namespace
{
// A device that opens and plays nothing, of a type whose ports are given.
class QuietDevice final : public juce::AudioIODevice
{
public:
    QuietDevice (const juce::String& output, const juce::String& input)
        : juce::AudioIODevice (output, "Quiet"), inputName (input)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return { "left", "right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    const juce::String inputName;

private:
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
};

// A type that sees the ports its server has only when scanned, as JUCE's JACK type does.
class QuietType final : public juce::AudioIODeviceType
{
public:
    QuietType (juce::StringArray outputNames, juce::StringArray inputNames,
               const juce::String& name = "Quiet")
        : juce::AudioIODeviceType (name), outputs (std::move (outputNames)), inputs (std::move (inputNames))
    {
        scanForDevices();
    }

    void scanForDevices() override
    {
        ++scans;
        scannedOutputs = outputs;
        scannedInputs = inputs;
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? scannedInputs : scannedOutputs;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        return new QuietDevice (output, input);
    }

    int scans = 0;
    juce::StringArray outputs, inputs; // what the server has

private:
    juce::StringArray scannedOutputs, scannedInputs;
};

// A manager whose only type is the quiet one, switched to as the settings do.
struct Devices
{
    explicit Devices (juce::StringArray outputs, juce::StringArray inputs)
    {
        auto owned = std::make_unique<QuietType> (std::move (outputs), std::move (inputs));
        type = owned.get();
        manager.addAudioDeviceType (std::move (owned));
        manager.initialise (2, 2, nullptr, false);
        manager.setCurrentAudioDeviceType ("Quiet", true);
    }

    juce::AudioDeviceManager manager;
    QuietType* type = nullptr;
};
} // namespace

TEST (DeviceChoice, ATypeWhoseServerStartedAfterTheStartOpensItsFirstPortsWhenChosen)
{
    // At the start the type had nothing (no JACK server); the server has started since, and the
    // performer chooses the type in the settings, which JUCE switches to without a scan.
    juce::AudioDeviceManager manager;
    auto owned = std::make_unique<QuietType> (juce::StringArray{}, juce::StringArray{});
    auto* type = owned.get();
    manager.addAudioDeviceType (
        std::make_unique<QuietType> (juce::StringArray{}, juce::StringArray{}, "Empty"));
    manager.addAudioDeviceType (std::move (owned));
    manager.initialise (2, 2, nullptr, false);
    type->outputs = type->inputs = { "system", "guitarix" };
    manager.setCurrentAudioDeviceType ("Quiet", true);

    EXPECT_TRUE (quillmoor::standalone::openDefaultDevicesIfNone (manager));

    auto* device = dynamic_cast<QuietDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "system");
    EXPECT_EQ (device->inputName, "system");
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
}

TEST (DeviceChoice, NothingToOpenOrADeviceOpenAlreadyIsLeftAsItIs)
{
    {
        Devices none ({}, {});
        none.manager.closeAudioDevice();
        EXPECT_FALSE (quillmoor::standalone::openDefaultDevicesIfNone (none.manager));
        EXPECT_EQ (none.manager.getCurrentAudioDevice(), nullptr);
    }

    // Only an output: opened alone.
    {
        Devices outputOnly ({ "system" }, {});
        outputOnly.manager.closeAudioDevice();
        EXPECT_TRUE (quillmoor::standalone::openDefaultDevicesIfNone (outputOnly.manager));
        auto* device = dynamic_cast<QuietDevice*> (outputOnly.manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->inputName, "");
    }

    // The performer's choice stands.
    Devices chosen ({ "system", "guitarix" }, { "system", "guitarix" });
    auto setup = chosen.manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "guitarix";
    ASSERT_EQ (chosen.manager.setAudioDeviceSetup (setup, true), "");
    EXPECT_TRUE (quillmoor::standalone::openDefaultDevicesIfNone (chosen.manager));
    EXPECT_EQ (chosen.manager.getCurrentAudioDevice()->getName(), "guitarix");
}
