// The timers running in a component tree, for tests and benchmarks that call them as the message
// thread would while a host plays.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ruvitest
{
inline std::vector<juce::Timer*> runningTimers (juce::Component& root)
{
    std::vector<juce::Timer*> timers;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
            timers.push_back (timer);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (root);
    return timers;
}
} // namespace ruvitest
