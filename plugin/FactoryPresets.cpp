/*
 * Builds the preset list from the embedded resources on the first call and returns that same list
 * afterwards. State bytes are pointed to, not copied.
 */
#include "plugin/FactoryPresets.h"

#include "RuviPresets.h"

#include <map>

const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> presets = []
    {
        // The file name without its extension pairs a state with its name.
        std::map<juce::String, FactoryPreset> byFile;
        for (int i = 0; i < RuviPresets::namedResourceListSize; ++i)
        {
            const juce::String file (RuviPresets::originalFilenames[i]);
            int size = 0;
            const auto* data = RuviPresets::getNamedResource (RuviPresets::namedResourceList[i], size);
            // Creates the entry on first sight, so the two files of a pair may come in either
            // order.
            auto& preset = byFile[file.upToLastOccurrenceOf (".", false, false)];
            if (file.endsWith (".state"))
            {
                preset.state = data;
                preset.stateSize = size;
            }
            else if (file.endsWith (".name"))
            {
                preset.name = juce::String::fromUTF8 (data, size).trim();
            }
        }

        std::vector<FactoryPreset> list;
        // An entry lacking its state or name is dropped; the map's ordering sorts the list by file
        // name.
        for (const auto& [file, preset] : byFile)
            if (preset.state != nullptr && preset.name.isNotEmpty())
                list.push_back (preset);
        return list;
    }();
    return presets;
}
