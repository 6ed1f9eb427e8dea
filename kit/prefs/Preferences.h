#pragma once

#include "kit/prefs/SettingsStore.h"

#include <juce_data_structures/juce_data_structures.h>

// The user's preferences shared by every instance of every plug-in of the family: one small
// settings file, read when it changed and written one key at a time (SettingsStore).
namespace family
{
// Where a settings file of the family lives: on Linux "<folderName>/<applicationName>.settings"
// under $XDG_CONFIG_HOME (~/.config when unset); elsewhere where the framework's per-user
// property files go (macOS: ~/Library/Application Support/<folderName>/).
juce::File settingsFile (const juce::String& folderName, const juce::String& applicationName);

// Where older releases kept the same file on Linux (~/<folderName>/...); none elsewhere.
juce::File olderSettingsFile (const juce::String& folderName, const juce::String& applicationName);

// The shared file every setting goes to, and the older releases' theme file, which the theme
// only falls back to and never writes.
juce::File sharedSettingsFile();
juce::File legacySettingsFile();

// The shared settings file, one store per process.
SettingsStore& sharedSettings();

// The legacy theme file's "darkMode" (default light), from its place now or its older one.
bool legacyDarkMode();

// Whether pop-up help is on ("help", default on), asked of the store at most every 500 ms.
bool helpOn();

// The help button's click: writes "help" and refreshes helpOn()'s cache at once.
void storeHelp (bool on);

// Whether the meters show true peak ("truePeak", default off).
bool truePeakPreferred();
void storeTruePeak (bool on);

// The millisecond counter helpOn() uses; tests replace it so they need not sleep.
using MillisecondClock = juce::uint32 (*)();
void setMillisecondClock (MillisecondClock clock) noexcept;
} // namespace family
