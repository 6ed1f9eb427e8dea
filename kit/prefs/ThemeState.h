#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The editor theme in force: the "darkMode" property of the processor's state tree once a host
// project carries one, else the user's preference read when the processor was made.
class ThemeState
{
public:
    // Reads the fallback: the shared settings file's "darkMode", defaulting to the legacy theme
    // file's "darkMode", defaulting to light.
    explicit ThemeState (juce::ValueTree& stateTree);

    // The family's settings-file options (family::settingsOptions), under the name the editor knows.
    static juce::PropertiesFile::Options options (const juce::String& folderName, const juce::String& applicationName);

    bool isDark() const;

    // The theme button: flips the theme in the tree (so the project keeps it) and in the
    // user's file (so new instances start with it).
    void toggle();

private:
    juce::ValueTree& tree;
    bool fallback = false;
};
