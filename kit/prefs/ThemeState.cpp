/*
 * Keeps one atomic light/dark flag in step with a state tree, a stored preference and the
 * registered followers. followTree and toggle both end in store, which drops unchanged values and
 * otherwise queues handleAsyncUpdate to walk the followers. Each follower unregisters itself
 * through its theme reference, so the ThemeState must outlive them.
 */
#include "kit/prefs/ThemeState.h"

#include "kit/prefs/Preferences.h"

namespace family
{
namespace
{
const juce::Identifier darkModeKey { "darkMode" };
} // namespace

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : tree (stateTree)
{
    fallback = sharedSettings().boolValue ("darkMode", legacyDarkMode());
    followTree();
}

ThemeState::~ThemeState()
{
    cancelPendingUpdate();
}

void ThemeState::followTree()
{
    const auto fromTree = tree.isValid() && tree.hasProperty (darkModeKey);
    store (fromTree ? (bool) tree.getProperty (darkModeKey) : fallback);
}

void ThemeState::toggle (const juce::CriticalSection& treeLock)
{
    const auto newDark = ! isDark();
    {
        const juce::ScopedLock lock (treeLock);
        if (tree.isValid())
            tree.setProperty (darkModeKey, newDark, nullptr);
        fallback = newDark;
        store (newDark);
    }
    sharedSettings().setValue ("darkMode", newDark);
}

void ThemeState::store (bool newDark)
{
    // exchange returns the previous value, so storing the same theme again tells nobody.
    if (dark.exchange (newDark) == newDark)
        return;
    // Queued first, because handleUpdateNowIfNeeded runs only an update that is already pending.
    triggerAsyncUpdate();
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleUpdateNowIfNeeded();
}

void ThemeState::handleAsyncUpdate()
{
    const auto now = isDark();
    // A copy: a follower may come or go while the others are told.
    for (auto* follower : juce::Array<Follower*> (followers))
        if (followers.contains (follower) && follower->applied != now)
        {
            // Recorded before the call, so an update nested inside apply does not apply the same
            // theme twice.
            follower->applied = now;
            follower->apply (now);
        }
}

ThemeState::Follower::Follower (ThemeState& themeToFollow, std::function<void (bool)> applyTheme)
    : theme (themeToFollow)
    , apply (std::move (applyTheme))
    , applied (theme.isDark())
{
    JUCE_ASSERT_MESSAGE_THREAD
    theme.followers.add (this);
    apply (applied);
}

ThemeState::Follower::~Follower()
{
    theme.followers.removeFirstMatchingValue (this);
}
} // namespace family
