#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The colours of the family's light and dark themes.
struct FamilyPalette
{
    juce::Colour background, backgroundLow, panel, text, textMuted, track, accent, alert, onAccent, thumb, well, raised,
        positive;
    juce::Colour accentText;             // words in the accent: 4.5:1 or more on every ground and the selected tint
    juce::Colour outline;                // what a control needs seen: 3:1 or more on every ground
    juce::Colour emblemLeaf, emblemStem; // the maker's emblem: a fruit in the accent with a leaf
    float shadowStrength = 1.0f;         // multiplier of every drop shadow's opacity

    static FamilyPalette light();
    // Set through FamilyLookAndFeel::setDark (true) everywhere else.
    static FamilyPalette dark();
};

// A palette colour at an alpha byte (0 ... 255), as the family's designs give them.
inline juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// The family's opacity steps as alpha bytes, weakest first, named by what they mostly draw.
namespace familyAlpha
{
inline constexpr int trace = 0x09;       // the unselected bands' alternate wash
inline constexpr int faint = 0x29;       // hairline rules, the selected band's wash at rest
inline constexpr int pillRest = 0x2b;    // a toggle's pill at rest
inline constexpr int outline = 0x33;     // card outlines (light theme)
inline constexpr int outlineDark = 0x38; // card outlines (dark theme)
inline constexpr int pillHover = 0x3d;   // a toggle's pill under the pointer
inline constexpr int quarter = 0x40;     // text selection, unlit clip marks, the threshold band
inline constexpr int grid = 0x47;        // the spectrum's grid
inline constexpr int soft = 0x4c;        // panel outlines, highlights, a header pill that is off
inline constexpr int tick = 0x59;        // scale ticks, a segmented switch's dividers
inline constexpr int guide = 0x61;       // the selected band's wash while a guide shows
inline constexpr int well = 0x73;        // a segmented switch's well
inline constexpr int half = 0x80;        // small graphs' grids, slider tracks
inline constexpr int veil = 0x8c;        // the card, a lit header pill, raised segments
inline constexpr int panel = 0x99;       // the band panel
inline constexpr int strong = 0xb2;      // labels, value arcs, an inactive handle
inline constexpr int secondary = 0xbf;   // secondary text
inline constexpr int readable = 0xcc;    // readouts, the plot's floor
inline constexpr int readout = 0xd9;     // numbers that change
inline constexpr int mark = 0xe6;        // the meters' hold lines
inline constexpr int card = 0xeb;        // the transfer inset's card
inline constexpr int solid = 0xf0;       // a panel drawn over a graph
} // namespace familyAlpha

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
} // namespace family
