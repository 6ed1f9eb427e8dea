#include "kit/prefs/ThemeState.h"

#include "kit/prefs/Preferences.h"

namespace
{
const juce::Identifier darkModeKey { "darkMode" };
} // namespace

juce::PropertiesFile::Options ThemeState::options (const juce::String& folderName, const juce::String& applicationName)
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = ".settings";
    o.folderName = folderName;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : tree (stateTree)
{
    const juce::PropertiesFile shared (options ("Velmora", "Plugins"));
    const juce::PropertiesFile legacy (options ("Vask", "Vask"));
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

    juce::PropertiesFile shared (options ("Velmora", "Plugins"));
    shared.setValue ("darkMode", dark);
    shared.saveIfNeeded();
}
