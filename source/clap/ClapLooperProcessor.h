#pragma once

#include "PluginProcessor.h"
#include "clap/HeardParameters.h"

#include <clap-juce-extensions/clap-juce-extensions.h>

#include <array>
#include <atomic>
#include <optional>

/** The processor as the CLAP makes it: the plain one, with the capabilities through which the
    CLAP extensions for JUCE offer a processor the CLAP's own events. Built into the CLAP only,
    so that the VST3, the LV2 and the Standalone keep the processor exactly as it is.

    The host's parameter events act on their own samples: each goes into the block's timeline at
    its time, and the callback hears its value from there on (see quillmoor::ParameterInput),
    while the parameter takes it from the message thread's timer without the host being told
    (see quillmoor::HeardParameters and quillmoor::ControllerGains), so that nothing on the audio
    thread takes the framework's listener locks. A flush's events (no block follows them) set
    the parameters at once. */
class ClapLooperProcessor final : public LooperAudioProcessor,
                                  public clap_juce_extensions::clap_properties,
                                  public clap_juce_extensions::clap_juce_audio_processor_capabilities
{
public:
    ClapLooperProcessor();
    ~ClapLooperProcessor() override;

    bool supportsDirectEvent (std::uint16_t spaceId, std::uint16_t type) override;
    void handleDirectEvent (const clap_event_header_t* event, int sampleOffset) override;
    bool supportsDirectParamsFlush() override { return true; }
    void clap_direct_paramsFlush (const clap_input_events* in,
                                  const clap_output_events* out) noexcept override;

    /** The CLAP saves on the main thread, where the heard values are handed over first, as the
        timers would hand them. */
    void getStateInformation (juce::MemoryBlock& destData) override;

private:
    struct Change
    {
        std::size_t parameter;
        float value;
    };

    /** The parameter an event is for and its value as the parameter holds it, or nothing for an
        event the plug-in can't take (no such parameter, a value that is no number). */
    std::optional<Change> changeOf (const clap_event_param_value& event) noexcept;
    void setQuietly (int parameterIndex, float value);

    quillmoor::HeardParameters heard;

    // Each parameter's CLAP ID and cookie, as the host's events name it, in parameter-table order.
    std::array<std::atomic<clap_id>, quillmoor::numParameters> clapIds;
    std::array<std::atomic<void*>, quillmoor::numParameters> cookies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapLooperProcessor)
};
