#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

namespace family
{
// The editor theme in force: the "darkMode" property of the processor's state tree once a host
// project carries one, else the user's preference read when the processor was made. The one
// place the windows learn of a change: followers are told on the message thread, at once when
// the change was made there (the theme button), else with the next message (a host restoring a
// project on a thread of its own).
class ThemeState : private juce::AsyncUpdater
{
public:
    // Reads the fallback: the shared settings file's "darkMode", defaulting to the legacy theme
    // file's "darkMode", defaulting to light.
    explicit ThemeState (juce::ValueTree& stateTree);
    ~ThemeState() override;

    // Lock-free: asked while a host may be restoring a state.
    bool isDark() const noexcept { return dark.load (std::memory_order_relaxed); }

    // The theme button: flips the theme in the tree (so the project keeps it) and in the user's
    // file (so new instances start with it). The tree is written under treeLock, which whoever
    // copies or replaces the tree on another thread (a host saving its project) holds as well.
    void toggle (const juce::CriticalSection& treeLock);

    // After the tree was replaced (a restored state); call under the same lock.
    void followTree();

    // Applies the theme at once and after every change until it goes. Message thread only.
    class Follower
    {
    public:
        Follower (ThemeState& theme, std::function<void (bool dark)> apply);
        ~Follower();

    private:
        friend class ThemeState;
        ThemeState& theme;
        std::function<void (bool)> apply;
        bool applied = false;

        JUCE_DECLARE_NON_COPYABLE (Follower)
    };

private:
    void store (bool newDark);
    void handleAsyncUpdate() override;

    juce::ValueTree& tree;
    bool fallback = false;
    std::atomic<bool> dark { false };
    juce::Array<Follower*> followers;
};
} // namespace family
