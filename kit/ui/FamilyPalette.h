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

// The family's type scale: text heights in px at the base size, by what they set.
namespace familyType
{
inline constexpr float fine = 9.5f;      // axis labels, the meters' small print
inline constexpr float caption = 10.5f;  // knob captions, band numbers, meter headings
inline constexpr float label = 11.0f;    // muted headings: the band count, the maker's line
inline constexpr float compact = 11.5f;  // header switches, meter readouts
inline constexpr float body = 12.0f;     // switches, buttons, hints
inline constexpr float subtitle = 12.5f; // the band's range
inline constexpr float control = 13.0f;  // toggles, text boxes, pop-up help
inline constexpr float title = 15.0f;    // the band's name
inline constexpr float brand = 21.0f;    // the product's name
} // namespace familyType
