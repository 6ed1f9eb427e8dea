#include "kit/prefs/ThemeState.h"

#include "kit/prefs/Preferences.h"

namespace
{
const juce::Identifier darkModeKey { "darkMode" };
} // namespace

juce::PropertiesFile::Options ThemeState::options (const juce::String& folderName, const juce::String& applicationName)
{
    return family::settingsOptions (folderName, applicationName);
}

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : tree (stateTree)
{
    const juce::PropertiesFile shared (family::sharedSettingsOptions());
    const juce::PropertiesFile legacy (family::legacySettingsOptions());
    fallback = shared.getBoolValue ("darkMode", legacy.getBoolValue ("darkMode", false));
}

bool ThemeState::isDark() const
{
    if (tree.isValid() && tree.hasProperty (darkModeKey))
        return (bool) tree.getProperty (darkModeKey);
    return fallback;
}

void ThemeState::toggle()
{
    const auto dark = ! isDark();
    if (tree.isValid())
        tree.setProperty (darkModeKey, dark, nullptr);
    fallback = dark;

    juce::PropertiesFile shared (family::sharedSettingsOptions());
    shared.setValue ("darkMode", dark);
    shared.saveIfNeeded();
}
