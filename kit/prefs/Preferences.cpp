#include "kit/prefs/Preferences.h"

namespace family
{
namespace
{
MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;

// helpOn()'s process-wide cache; message thread only.
juce::uint32 helpLastRead = 0;
bool helpCached = true;
} // namespace

juce::PropertiesFile::Options settingsOptions (const juce::String& folderName, const juce::String& applicationName)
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

juce::PropertiesFile::Options sharedSettingsOptions()
{
    return settingsOptions ("Velmora", "Plugins");
}

juce::PropertiesFile::Options legacySettingsOptions()
{
    return settingsOptions ("Vask", "Vask");
}

juce::PropertiesFile::Options helpSettingsOptions()
{
    return sharedSettingsOptions();
}

juce::PropertiesFile::Options meterSettingsOptions()
{
    return sharedSettingsOptions();
}

bool helpOn()
{
    const auto now = millisecondClock();
    if (helpLastRead != 0 && now - helpLastRead <= 500)
        return helpCached;

    const juce::PropertiesFile file (helpSettingsOptions());
    helpCached = file.getBoolValue ("help", true);
    helpLastRead = now;
    return helpCached;
}

void storeHelp (bool on)
{
    {
        juce::PropertiesFile file (helpSettingsOptions());
        file.setValue ("help", on);
        file.saveIfNeeded();
    }
    helpCached = on;
    helpLastRead = millisecondClock();
}

bool truePeakPreferred()
{
    const juce::PropertiesFile file (meterSettingsOptions());
    return file.getBoolValue ("truePeak", false);
}

void setMillisecondClock (MillisecondClock clock) noexcept
{
    millisecondClock = clock != nullptr ? clock : &juce::Time::getMillisecondCounter;
}
} // namespace family
