#pragma once

#include "PluginProcessor.h"

#include <array>
#include <cstddef>
#include <cstdint>

/** A test's view inside a processor: what neither a host nor the window reaches, for the tests,
    the fuzzers and the benchmarks, which must look at (and now and then set) what the callback
    keeps. The plug-in's own code never uses it; everything a window may do goes through
    WindowLink, which the processor implements publicly. */
class ProcessorProbe final
{
public:
    explicit ProcessorProbe (LooperAudioProcessor& processorToProbe) noexcept : processor (processorToProbe)
    {
    }

    std::array<looper::Engine, 2>& engines() const noexcept { return processor.engines; }
    looper::Varispeed& varispeed() const noexcept { return processor.varispeed; }
    LoopKeeper& keeper() const noexcept { return processor.keeper; }
    juce::AudioProcessorValueTreeState& parameters() const noexcept { return processor.parameters; }

    std::array<PulseMeter, quillmoor::numOperations>& operationMeters() const noexcept
    {
        return processor.operationMeters;
    }

    PulseMeter& loopMeter() const noexcept { return processor.loopMeter; }

    float samplePeriod() const noexcept { return processor.samplePeriod; }

    const std::array<std::uint8_t, quillmoor::numOperations>& triggerStates() const noexcept
    {
        return processor.triggerStates;
    }

    const std::array<std::atomic<float>*, quillmoor::numParameters>& parameterValues() const noexcept
    {
        return processor.parameterValues;
    }

    /** Each operation's held MIDI state, in operation order (see quillmoor::NoteInput). */
    const std::array<float, quillmoor::numOperations>& heldStates() const noexcept
    {
        return processor.noteInput.heldStates();
    }

    /** With `oneByOne` the callback runs the engines one process call per sample and channel, as
        the reference that the steady spans are checked and measured against. */
    void usePerSampleReference (bool oneByOne) const noexcept { processor.perSampleReference = oneByOne; }

    /** Audio thread, before a block: a host's parameter event on the block's sample `sample`, as
        a format that gives them their samples hands it on (the CLAP's). Here the value goes to
        what the callback reads of the parameter, which without a format's heard values is the
        parameter state's own value: the parameter itself does not follow. */
    void addParameterEvent (int sample, quillmoor::Parameter parameter, float value) const noexcept
    {
        processor.addParameterEvent (sample, quillmoor::indexOf (parameter), value);
    }

    /** Message thread: passes a mute note's value on to the "mute" parameter at once, as the
        hand-off's timer would. */
    void forwardMuteNote() const { processor.muteNoteHandOff.forward(); }

    /** Message thread: passes the reverse note's direction on to the "reverse" parameter at once. */
    void forwardReverseNote() const { processor.reverseFlip.handOff().forward(); }

    /** Message thread: passes the speed note's choice on to the "speed" parameter at once. */
    void forwardSpeedNote() const { processor.speedFlip.handOff().forward(); }

    /** What the audio thread publishes at a block's end of the presses that wait for the grid,
        one bit per operation; set, as a window test needs it. */
    void publishWaitingPresses (std::uint32_t waiting) const noexcept
    {
        processor.waitingPresses.publish (waiting);
    }

private:
    LooperAudioProcessor& processor;
};
