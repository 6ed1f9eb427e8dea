#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The theme switch: a half-filled disc. Its owner supplies the click handler (the theme toggle).
class ThemeButton : public juce::Button
{
public:
    ThemeButton();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
} // namespace family
