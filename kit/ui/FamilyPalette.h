#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The colours of the family's light and dark themes.
struct FamilyPalette
{
    juce::Colour background, backgroundLow, panel, text, textMuted, track, accent, alert, onAccent, thumb, well, raised,
        positive;
    float shadowStrength = 1.0f; // multiplier of every drop shadow's opacity

    static FamilyPalette light();
};

// A palette colour at an alpha byte (0 ... 255), as the family's designs give them.
inline juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// The family's typeface at a height: "Helvetica Neue" on macOS; elsewhere the metric-compatible
// TeX Gyre Heros built into the plug-in (it has no Light style: Regular stands in).
juce::Font familyFont (float height, bool light);
