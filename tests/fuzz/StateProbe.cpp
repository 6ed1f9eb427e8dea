// Restores one state block into a fresh processor in a process of its own, so that a block that
// hangs or crashes the reader fails a test instead of the test run.
//
//   ruvi_state_probe BLOCK OUT     restores BLOCK; writes "id before after" for every parameter
//                                  and "children N" (the saved tree's children) to OUT
//   ruvi_state_probe --write-corpus DIR
//                                  writes the small hostile blocks as the fuzzer's seed corpus
//   ruvi_state_probe --preferences OUT
//                                  makes an instance with the user's preference files as they are,
//                                  prepares it, opens and closes its window; writes what it read
//   ruvi_state_probe --set-setting KEY COUNT
//                                  sets KEY in the shared settings file to 1 ... COUNT in turn

#include "kit/prefs/Preferences.h"
#include "plugin/PluginProcessor.h"
#include "tests/fuzz/HostileStates.h"

#include <juce_events/juce_events.h>

#include <iomanip>
#include <iostream>
#include <sstream>

namespace
{
int writeCorpus (const juce::File& dir)
{
    if (! dir.createDirectory())
        return 1;
    for (const auto& block : hostile::blocks())
        if (block.bytes.size() <= hostile::corpusFileLimit)
            if (! dir.getChildFile (block.name).replaceWithData (block.bytes.data(), block.bytes.size()))
                return 1;
    return 0;
}

int probe (const juce::File& blockFile, const juce::File& outFile)
{
    juce::MemoryBlock block;
    if (! blockFile.loadFileAsData (block))
        return 1;

    TarnAudioProcessor processor;
    // Values away from their defaults, so that a reset shows as a change.
    for (const auto& [id, v] : { std::pair { "b2_knee", 12.0f }, { "link", 40.0f }, { "phase", 1.0f } })
    {
        auto* p = processor.ioState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    juce::StringArray ids;
    std::vector<float> before;
    for (auto* p : processor.getParameters())
    {
        ids.add (dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID());
        before.push_back (processor.ioState().getRawParameterValue (ids.strings.getLast())->load());
    }

    processor.setStateInformation (block.getData(), (int) block.getSize());

    // Nine significant digits read back as the same float.
    std::ostringstream report;
    report << std::setprecision (9);
    for (int i = 0; i < ids.size(); ++i)
        report << ids[i] << ' ' << before[(size_t) i] << ' '
               << processor.ioState().getRawParameterValue (ids[i])->load() << '\n';
    report << "children " << processor.ioState().copyState().getNumChildren() << '\n';
    return outFile.replaceWithText (report.str()) ? 0 : 1;
}
int preferences (const juce::File& outFile)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    int width = 0;
    {
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        width = editor->getWidth();
    }
    std::ostringstream report;
    report << "dark " << processor.ioDark() << "\nhelp " << family::helpOn() << "\ntruePeak "
           << processor.ioFeed().truePeakMode.load() << "\nwidth " << width << '\n';
    return outFile.replaceWithText (report.str()) ? 0 : 1;
}

int setSetting (const juce::String& key, int count)
{
    for (int i = 1; i <= count; ++i)
        family::sharedSettings().setValue (key, i);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (argc == 3 && juce::String (argv[1]) == "--write-corpus")
        return writeCorpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (argc == 3 && juce::String (argv[1]) == "--preferences")
        return preferences (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (argc == 4 && juce::String (argv[1]) == "--set-setting")
        return setSetting (argv[2], juce::String (argv[3]).getIntValue());
    if (argc == 3)
        return probe (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]),
                      juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    std::cerr
        << "usage: ruvi_state_probe BLOCK OUT | --write-corpus DIR | --preferences OUT | --set-setting KEY COUNT\n";
    return 2;
}
