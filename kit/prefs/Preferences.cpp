/*
 * Works out where the family's settings files live and answers the preference questions from them.
 * Shared settings go through one process-wide store, which calls sharedLocation for the paths when
 * it needs them; the theme's fallback is read straight from its own file. helpOn puts a
 * short-lived cache in front of the store, and storeHelp refreshes it.
 */
#include "kit/prefs/Preferences.h"

#include <cstdlib>

namespace family
{
namespace
{
MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;

// helpOn()'s process-wide cache; message thread only.
juce::uint32 helpLastRead = 0;
// Holds an answer from the store only once helpLastRead is non-zero.
bool helpCached = true;

// The framework's rule for per-user property files, which is the place on macOS and Windows and
// the older place on Linux.
juce::File frameworkPlace (const juce::String& folderName, const juce::String& applicationName)
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = ".settings";
    o.folderName = folderName;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    return o.getDefaultFile();
}

#if JUCE_LINUX || JUCE_BSD
juce::File configHome()
{
    // A relative XDG_CONFIG_HOME is not meant to be used; fall back as if it were unset.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (xdg));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}
#endif

SettingsStore::Location sharedLocation()
{
    return { sharedSettingsFile(), olderSettingsFile ("Velmora", "Plugins") };
}
} // namespace

juce::File settingsFile (const juce::String& folderName, const juce::String& applicationName)
{
#if JUCE_LINUX || JUCE_BSD
    return configHome().getChildFile (folderName).getChildFile (applicationName + ".settings");
#else
    return frameworkPlace (folderName, applicationName);
#endif
}

juce::File olderSettingsFile (const juce::String& folderName, const juce::String& applicationName)
{
#if JUCE_LINUX || JUCE_BSD
    return frameworkPlace (folderName, applicationName);
#else
    juce::ignoreUnused (folderName, applicationName);
    // An empty File tells the store and legacyDarkMode that there is no older place to try.
    return {};
#endif
}

juce::File sharedSettingsFile()
{
    return settingsFile ("Velmora", "Plugins");
}

juce::File legacySettingsFile()
{
    return settingsFile ("Vask", "Vask");
}

SettingsStore& sharedSettings()
{
    // Built at the first call; the language lets just one thread construct it.
    static SettingsStore store (&sharedLocation);
    return store;
}

bool legacyDarkMode()
{
    auto contents = readSettingsFile (legacySettingsFile());
    // Only a missing file sends the question to the older place. An unreadable one leaves values
    // empty, so the answer is light.
    if (contents.status == SettingsStatus::missing)
        if (const auto older = olderSettingsFile ("Vask", "Vask"); older != juce::File())
            contents = readSettingsFile (older);
    const auto found = contents.values.find ("darkMode");
    return found != contents.values.end() && settingIsOn (found->second);
}

bool helpOn()
{
    const auto now = millisecondClock();
    // Zero means not read yet. The unsigned difference survives the counter's wrap: from
    // 0xFFFFFFF0 to 0x10 is 32 ms. A read at 1000 answers until 1500, and at 1501 the store is
    // asked again.
    if (helpLastRead != 0 && now - helpLastRead <= 500)
        return helpCached;

    helpCached = sharedSettings().boolValue ("help", true);
    helpLastRead = now;
    return helpCached;
}

void storeHelp (bool on)
{
    // The store keeps the value in memory even when the file cannot be replaced, so the cache
    // below agrees with what the store would answer.
    sharedSettings().setValue ("help", on);
    helpCached = on;
    helpLastRead = millisecondClock();
}

bool truePeakPreferred()
{
    return sharedSettings().boolValue ("truePeak", false);
}

void storeTruePeak (bool on)
{
    sharedSettings().setValue ("truePeak", on);
}

void setMillisecondClock (MillisecondClock clock) noexcept
{
    // Null brings back the framework's counter.
    millisecondClock = clock != nullptr ? clock : &juce::Time::getMillisecondCounter;
}
} // namespace family
