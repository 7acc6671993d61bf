#pragma once

#include "PluginProcessor.h"

#include <clap-juce-extensions/clap-juce-extensions.h>

/** The processor as the CLAP makes it: the plain one, with the capabilities through which the
    CLAP extensions for JUCE offer a processor the CLAP's own events. Built into the CLAP only,
    so that the VST3, the LV2 and the Standalone keep the processor exactly as it is. */
class ClapLooperProcessor final : public LooperAudioProcessor,
                                  public clap_juce_extensions::clap_properties,
                                  public clap_juce_extensions::clap_juce_audio_processor_capabilities
{
public:
    ClapLooperProcessor() = default;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapLooperProcessor)
};
