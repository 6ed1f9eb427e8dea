/*
 * Draws the theme switch as a 16 px disc centred in whatever size the button is given.
 */
#include "kit/ui/ThemeButton.h"

#include "kit/ui/FamilyLookAndFeel.h"

namespace family
{
ThemeButton::ThemeButton()
    : juce::Button ("theme")
{
    setTooltip ("Switch light / dark");
    setWantsKeyboardFocus (false);
}

void ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& palette = familyPalette (*this);
    g.setColour (highlighted || down ? palette.text : palette.textMuted);

    const juce::Point<float> o { (float) (getWidth() - 16) / 2.0f, (float) (getHeight() - 16) / 2.0f };
    // The 1.5 px stroke straddles the ellipse, so the 0.75 inset makes it fill exactly 16 px.
    g.drawEllipse (o.x + 0.75f, o.y + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    half.addPieSegment (o.x + 2.5f, o.y + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}
} // namespace family
