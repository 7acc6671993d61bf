// The plug-in's entry for JUCE's format clients. Compiled into each format's own target, not
// the shared code: the CLAP makes a processor of its own (source/clap/).
#include "PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LooperAudioProcessor();
}
