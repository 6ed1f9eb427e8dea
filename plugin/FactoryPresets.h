#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets built into the plug-in: each a saved state (presets/NN-name.state) with its
// name beside it (NN-name.name), listed in the order of their file names.
struct FactoryPreset
{
    juce::String name;
    const void* state = nullptr;
    int stateSize = 0;
};

const std::vector<FactoryPreset>& factoryPresets();
