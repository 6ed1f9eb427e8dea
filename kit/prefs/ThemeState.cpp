#include "kit/prefs/ThemeState.h"

#include "kit/prefs/Preferences.h"

namespace
{
const juce::Identifier darkModeKey { "darkMode" };
} // namespace

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : tree (stateTree)
{
    fallback = family::sharedSettings().boolValue ("darkMode", family::legacyDarkMode());
    followTree();
}

void ThemeState::followTree()
{
    const auto fromTree = tree.isValid() && tree.hasProperty (darkModeKey);
    dark.store (fromTree ? (bool) tree.getProperty (darkModeKey) : fallback);
}

void ThemeState::toggle (const juce::CriticalSection& treeLock)
{
    const auto newDark = ! isDark();
    {
        const juce::ScopedLock lock (treeLock);
        if (tree.isValid())
            tree.setProperty (darkModeKey, newDark, nullptr);
        fallback = newDark;
        dark.store (newDark);
    }
    family::sharedSettings().setValue ("darkMode", newDark);
}
