/*
 * Paints the whole pill itself rather than through the look-and-feel's drawToggleButton, taking
 * only colours and font from the family style.
 */
#include "kit/ui/BypassToggle.h"

#include "kit/ui/FamilyLookAndFeel.h"

namespace family
{
BypassToggle::BypassToggle()
    : juce::ToggleButton ("Bypass")
{
    setName ("Bypass");
}

void BypassToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& p = familyPalette (*this);
    // The one-pixel margin leaves room for the 1.3 px outline, which reaches 0.65 px beyond this
    // rectangle.
    const juce::Rectangle<float> r { 1.0f,
                                     1.0f,
                                     (float) juce::jmax (getWidth() - 2, 0),
                                     (float) juce::jmax (getHeight() - 2, 0) };
    const auto corner = r.getHeight() / 2.0f;

    if (getToggleState())
    {
        g.setColour (p.alert);
        g.fillRoundedRectangle (r, corner);
        // Each branch ends by setting the text colour, which the shared drawText below relies on.
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (highlighted ? p.text : p.outline);
        g.drawRoundedRectangle (r, corner, 1.3f);
        g.setColour (withAlphaByte (p.text, familyAlpha::secondary));
    }

    g.setFont (familyFont (familyType::control, false));
    g.drawText ("Bypass", r, juce::Justification::centred, true);
}
} // namespace family
