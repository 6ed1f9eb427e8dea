#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The strip's bypass switch: an outlined pill that fills with the alert colour while on.
class BypassToggle : public juce::ToggleButton
{
public:
    BypassToggle();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
} // namespace family
