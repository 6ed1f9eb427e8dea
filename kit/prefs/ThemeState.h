#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

// The editor theme in force: the "darkMode" property of the processor's state tree once a host
// project carries one, else the user's preference read when the processor was made.
class ThemeState
{
public:
    // Reads the fallback: the shared settings file's "darkMode", defaulting to the legacy theme
    // file's "darkMode", defaulting to light.
    explicit ThemeState (juce::ValueTree& stateTree);

    // Lock-free: the editor's timers ask it often, while a host may be restoring a state.
    bool isDark() const noexcept { return dark.load (std::memory_order_relaxed); }

    // The theme button: flips the theme in the tree (so the project keeps it) and in the user's
    // file (so new instances start with it). The tree is written under treeLock, which whoever
    // copies or replaces the tree on another thread (a host saving its project) holds as well.
    void toggle (const juce::CriticalSection& treeLock);

    // After the tree was replaced (a restored state); call under the same lock.
    void followTree();

private:
    juce::ValueTree& tree;
    bool fallback = false;
    std::atomic<bool> dark { false };
};
