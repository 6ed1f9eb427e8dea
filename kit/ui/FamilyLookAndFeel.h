#pragma once

#include "kit/ui/FamilyPalette.h"
#include "kit/ui/ShadowCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The family's look: its palette, a few framework colours taken from it, and pill-shaped buttons
// and toggles, flat sliders with a shadowed thumb.
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();

    // Takes the light or dark palette and the framework colours that follow it. Repaints nothing.
    void setDark (bool shouldBeDark);
    bool isDark() const noexcept { return dark; }

    void
    drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float startAngle,
                           float endAngle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    FamilyPalette palette;
    // A thumb: a circle in the palette's thumb colour over its drop shadow.
    void drawShadowedCircle (juce::Graphics&,
                             juce::Point<float> centre,
                             float diameter,
                             float shadowOpacity,
                             int shadowRadius,
                             juce::Point<int> shadowOffset);

    // The drop shadows this look draws, and those its owner draws beside it.
    ShadowCache shadows;

private:
    bool dark = false;
};

// The palette of the component's look-and-feel when that is the family's, else the light one.
// It lives with the look, not the palette, because it has to know the look's type.
const FamilyPalette& familyPalette (const juce::Component& component);

// A knob caption: upper case, muted, centred in a 14 px high row.
void drawCaption (juce::Graphics&, const FamilyLookAndFeel&, const juce::String&, juce::Rectangle<int>);

// A control's name and value as a guide line shows them: "THRESHOLD  -24.0 dB".
juce::String guideText (const juce::String& title, const juce::String& value);
} // namespace family
