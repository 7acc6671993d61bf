// Drives the processor's audio callback the way a host might: arbitrary parameter automation,
// between blocks and as a CLAP host's events on samples inside them, MIDI notes and controllers
// (some bound), block lengths (empty ones and ones longer than prepared), new sample rates, mono
// after stereo, state saved and restored between blocks.
// Stops on the first broken invariant.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <juce_events/juce_events.h>

#include "../support/ProcessorProbe.h"
#include "EngineInvariants.h"
#include "FuzzInput.h"
#include "PluginProcessor.h"

namespace
{

// Enough for many operations, few enough to keep a run short with two full-size engines.
constexpr int maxFramesPerInput = 1 << 15;

[[noreturn]] void fail (LooperAudioProcessor& processor, const char* what)
{
    std::fprintf (stderr, "callback fuzzer: %s\n", what);

    for (const auto& engine : ProcessorProbe (processor).engines())
        quillmoor::checks::describe (engine, stderr);

    std::abort();
}

// Input and output get the same channel set. block() later asks the processor for its channel
// count instead of relying on the flag passed here.
void setLayout (LooperAudioProcessor& processor, bool stereo)
{
    const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
}

struct Host
{
    explicit Host (quillmoor::fuzz::Input& in) : input (in)
    {
        stereo = (input.take() & 1) == 0;
        alwaysStereo = stereo;
        setLayout (*processor, stereo);
        prepare();
        buffer.setSize (2, 4096);
        midi.ensureSize (256);

        // Controllers 0 to 3 bound: feedback, level, a latching switch on retrig, a pedal on undo;
        // note 70 turns the loop backwards and forwards.
        auto settings = processor->parameterState().state.getChildWithName ("settings");
        settings.setProperty ("reverseMidiNote", 70, nullptr);
        settings.setProperty ("feedbackMidiCc", 0, nullptr);
        settings.setProperty ("levelMidiCc", 1, nullptr);
        settings.setProperty ("retrigMidiCc", 2, nullptr);
        settings.setProperty ("retrigMidiCcLatching", 1, nullptr);
        settings.setProperty ("undoMidiCc", 3, nullptr);
    }

    void prepare()
    {
        static constexpr std::array<double, 4> rates{ 44100.0, 48000.0, 96000.0, 22050.0 };
        const auto rate = rates[input.take() % rates.size()];
        // Gives 1 to 1021 samples, never 0: byte 0 prepares for 1 sample, byte 128 for 513.
        preparedBlock = 1 + input.take() * 4;
        // prepareToPlay() does not itself store the rate and block size that getSampleRate() and
        // getBlockSize() return, so they are set first.
        processor->setRateAndBufferSizeDetails (rate, preparedBlock);
        processor->prepareToPlay (rate, preparedBlock);
    }

    void block (int length)
    {
        length = juce::jmin (length, buffer.getNumSamples(), maxFramesPerInput - frames);
        const auto channels = processor->getTotalNumInputChannels();
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, length);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                view.setSample (c, i, amplitude * std::sin (phase += 0.02f) * (c == 0 ? 1.0f : 0.5f));

        processor->processBlock (view, midi);
        midi.clear();
        frames += length;

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                if (!std::isfinite (view.getSample (c, i)))
                    fail (*processor, "finite input gave a non-finite output");

        for (const auto& engine : ProcessorProbe (*processor).engines())
            if (const auto* fault = quillmoor::checks::engineFault (engine))
                fail (*processor, fault);

        if (alwaysStereo)
            if (const auto* fault = quillmoor::checks::lockstepFault (
                    ProcessorProbe (*processor).engines()[0], ProcessorProbe (*processor).engines()[1]))
                fail (*processor, fault);

        for (const auto& meter : ProcessorProbe (*processor).operationMeters())
            if (const auto v = meter.value.load(); !(v >= 0.0f && v <= 1.0f))
                fail (*processor, "a meter published a level outside 0..1");
    }

    void performNext()
    {
        const auto op = input.take();

        switch (op % 9)
        {
            case 0:
            {
                const auto& parameters = processor->getParameters();
                auto* parameter = parameters[input.take() % parameters.size()];
                const auto v = input.take();
                // Mostly the values that press and release, sometimes anything in between.
                parameter->setValueNotifyingHost (v < 96    ? 0.0f
                                                  : v < 192 ? 1.0f
                                                            : static_cast<float> (v) / 255.0f);
                break;
            }

            case 8:
            {
                // As the CLAP hands a host's parameter event on: on a sample of the next block
                // (or past its end), with a value the parameter could hold.
                const auto index = input.take() % quillmoor::numParameters;
                const auto& info = quillmoor::parameterTable[index];
                const auto v = input.take();
                const auto value = info.kind == quillmoor::ParameterKind::choice
                                       ? static_cast<float> (v % info.choices.size())
                                   : v < 96  ? 0.0f
                                   : v < 192 ? 1.0f
                                             : static_cast<float> (v) / 255.0f;
                ProcessorProbe (*processor)
                    .addParameterEvent (input.take16() % 5000, static_cast<quillmoor::Parameter> (index),
                                        value);
                break;
            }

            case 1:
            {
                const auto note = 56 + input.take() % 16;
                const auto channel = 1 + input.take() % 16;
                const auto velocity = static_cast<juce::uint8> (input.take() % 128);
                // A note on or off, or a controller's value (bound or not).
                const auto message = (op & 0x40) != 0
                                         ? juce::MidiMessage::controllerEvent (channel, note % 8, velocity)
                                     : (op & 0x80) != 0 ? juce::MidiMessage::noteOff (channel, note)
                                                        : juce::MidiMessage::noteOn (channel, note, velocity);
                midi.addEvent (message, input.take() % 64);
                break;
            }

            case 2:
                block (input.take() * 16); // 0 included, often longer than prepared
                break;

            case 3:
                for (int i = 1 + input.take() % 16; i > 0; --i)
                    block (preparedBlock);
                break;

            case 4:
                prepare();
                break;

            case 5:
                stereo = !stereo;
                alwaysStereo = false;
                setLayout (*processor, stereo);
                prepare();
                break;

            case 6:
            {
                juce::MemoryBlock state;
                processor->getStateInformation (state);
                processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                break;
            }

            default:
                amplitude = static_cast<float> (input.take()) / 255.0f;
                break;
        }
    }

    quillmoor::fuzz::Input& input;
    std::unique_ptr<LooperAudioProcessor> processor = std::make_unique<LooperAudioProcessor>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool stereo = true;
    bool alwaysStereo = true;
    int preparedBlock = 512;
    // Total over the whole input, compared with maxFramesPerInput both here in block() and in the
    // entry point's loop.
    int frames = 0;
    float amplitude = 0.5f;
    float phase = 0.0f;
};

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never destroyed: JUCE's own shutdown list is a static that may go first at exit.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    return 0;
}

// Runs until the bytes or the frame budget run out. An empty input still builds a host: its reads
// give zero, so it prepares stereo at 44100 Hz with a block of 1 and performs no operation.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmoor::fuzz::Input input (data, size);
    Host host (input);

    while (!input.exhausted() && host.frames < maxFramesPerInput)
        host.performNext();

    return 0;
}
