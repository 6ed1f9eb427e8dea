// libFuzzer target: any bytes as a saved state, restored into one long-lived processor.
// Besides the sanitizers' findings it stops on a restore that is not stable: saving what was
// restored and restoring that again must give the same block.

#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
TarnAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor reads the user's preference files; the fuzzer gets a home of its own.
    const auto home = juce::File::createTempFile ("ruvi-fuzz-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Both live until the process ends.
    new juce::ScopedJuceInitialiser_GUI();
    processor = new TarnAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    processor->setStateInformation (data, (int) size);

    juce::MemoryBlock saved, again;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    processor->getStateInformation (again);
    if (saved != again)
        std::abort();
    return 0;
}
