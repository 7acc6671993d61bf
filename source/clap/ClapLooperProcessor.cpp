#include "clap/ClapLooperProcessor.h"

// The CLAP's entry for the extensions' wrapper, in place of source/PluginFactory.cpp.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ClapLooperProcessor();
}
