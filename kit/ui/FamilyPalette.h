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

// The family's typeface at a height: "Helvetica Neue" on macOS; elsewhere the metric-compatible
// TeX Gyre Heros built into the plug-in (it has no Light style: Regular stands in).
juce::Font familyFont (float height, bool light);
