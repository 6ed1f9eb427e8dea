/*
 * Gives JUCE's plug-in wrapper a new processor, which it then owns.
 */
#include "plugin/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnAudioProcessor();
}
