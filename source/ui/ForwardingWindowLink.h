/*
 * Passes each call on unchanged to a second link, so that a subclass can replace single answers
 * and leave the rest live. Only a reference to that link is kept here; nothing is cached or copied
 * between calls. Overrides act only on calls made through this object: when the inner link calls
 * its own methods, it doesn't see them. A virtual method added to WindowLink needs a forwarder
 * here too, since one with a default body would compile and answer without asking the inner link.
 */
#pragma once

#include "ui/WindowLink.h"

/** A window link that hands every call to another one: a stand-in for the processor (a picture
    of a state, a test's later operations) overrides only what it shows differently. */
class ForwardingWindowLink : public WindowLink
{
public:
    /* Takes no ownership: the link passed in must outlive this object. */
    explicit ForwardingWindowLink (WindowLink& linkToForwardTo) noexcept : inner (linkToForwardTo) {}

    juce::AudioProcessor& audioProcessor() noexcept override { return inner.audioProcessor(); }
    juce::AudioProcessorValueTreeState& parameterState() noexcept override { return inner.parameterState(); }
    float takeOperationLevel (std::size_t operation) noexcept override
    {
        return inner.takeOperationLevel (operation);
    }
    float takeLoopPulse() noexcept override { return inner.takeLoopPulse(); }
    bool pressWaits (std::size_t operation) const noexcept override { return inner.pressWaits (operation); }
    void pressFromWindow (std::size_t operation, bool down) noexcept override
    {
        inner.pressFromWindow (operation, down);
    }
    void flipMute() override { inner.flipMute(); }
    void flipReverse() override { inner.flipReverse(); }
    quillmoor::LoopSnapshot loopSnapshot() noexcept override { return inner.loopSnapshot(); }
    std::optional<std::size_t> operationOf (const juce::String& parameterID) const override
    {
        return inner.operationOf (parameterID);
    }
    quillmoor::KeepLoop getKeepLoop() const noexcept override { return inner.getKeepLoop(); }
    void setKeepLoop (quillmoor::KeepLoop keep) override { inner.setKeepLoop (keep); }
    int getTimingSetting (quillmoor::TimingSetting setting) const noexcept override
    {
        return inner.getTimingSetting (setting);
    }
    void setTimingSetting (quillmoor::TimingSetting setting, int value) override
    {
        inner.setTimingSetting (setting, value);
    }
    quillmoor::SongMeter lastSong() const noexcept override { return inner.lastSong(); }
    std::optional<int> recordLengthUnits (int choice) const noexcept override
    {
        return inner.recordLengthUnits (choice);
    }
    juce::String exportLoop (const juce::File& file) override { return inner.exportLoop (file); }
    juce::String importLoop (const juce::File& file) override { return inner.importLoop (file); }
    quillmoor::MidiSettings& getMidiSettings() noexcept override { return inner.getMidiSettings(); }
    Size getEditorSize() const noexcept override { return inner.getEditorSize(); }
    void setEditorSize (Size size) noexcept override { inner.setEditorSize (size); }

protected:
    /* Open to subclasses, so that an override can start from the real answer and change only part
       of it. */
    WindowLink& inner;
};
