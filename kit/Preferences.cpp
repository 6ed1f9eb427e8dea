/*
 * Reads shared user preferences from properties files, caching the help switch because opening its
 * file on each query would be costly.
 */
#include "kit/Preferences.h"

#include "kit/ThemeState.h"

namespace family
{
namespace
{
MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;
} // namespace

juce::PropertiesFile::Options settingsOptions (const juce::String& folderName, const juce::String& applicationName)
{
    return ThemeState::options (folderName, applicationName);
}

juce::PropertiesFile::Options helpSettingsOptions()
{
    return settingsOptions ("Velmora", "Plugins");
}

juce::PropertiesFile::Options meterSettingsOptions()
{
    return settingsOptions ("Velmora", "Plugins");
}

bool helpOn()
{
    static juce::uint32 lastRead = 0;
    static bool cached = true;

    const auto now = millisecondClock();
    // Zero means nothing has been read yet. Unsigned subtraction keeps the age right when the
    // millisecond counter wraps.
    if (lastRead != 0 && now - lastRead <= 500)
        return cached;

    const juce::PropertiesFile file (helpSettingsOptions());
    cached = file.getBoolValue ("help", true);
    lastRead = now;
    return cached;
}

bool truePeakPreferred()
{
    const juce::PropertiesFile file (meterSettingsOptions());
    return file.getBoolValue ("truePeak", false);
}

void setMillisecondClock (MillisecondClock clock) noexcept
{
    // Null restores the system clock, so millisecondClock can be called without a check.
    millisecondClock = clock != nullptr ? clock : &juce::Time::getMillisecondCounter;
}
} // namespace family
