#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The user's preferences shared by every instance of every plug-in of the family: one small
// property file, opened for one read or one write and closed at once.
namespace family
{
// How every settings file of the family is opened: per user, XML, "<applicationName>.settings" in
// folderName. The one definition; ThemeState::options forwards here.
juce::PropertiesFile::Options settingsOptions (const juce::String& folderName, const juce::String& applicationName);

// The two files by identity, named only in their definitions: the shared one every setting goes
// to, and the older releases' theme file, which the theme only falls back to and never writes.
juce::PropertiesFile::Options sharedSettingsOptions();
juce::PropertiesFile::Options legacySettingsOptions();

// The shared settings file, under the two names its two users know it by.
juce::PropertiesFile::Options helpSettingsOptions();
juce::PropertiesFile::Options meterSettingsOptions();

// Whether pop-up help is on ("help", default on), read from the file at most every 500 ms.
bool helpOn();

// The help button's click: writes "help" and refreshes helpOn()'s cache at once.
void storeHelp (bool on);

// Whether the meters show true peak ("truePeak", default off); read from the file every time.
bool truePeakPreferred();

// The millisecond counter helpOn() uses; tests replace it so they need not sleep.
using MillisecondClock = juce::uint32 (*)();
void setMillisecondClock (MillisecondClock clock) noexcept;
} // namespace family
