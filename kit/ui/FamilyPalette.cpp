/*
 * Builds the light and dark colour themes and picks the typeface. Both themes come from one table:
 * column() walks its rows and writes each row's light or dark value into the palette member that
 * the row points to, and light() and dark() are its two calls. familyFont() stands apart: on macOS
 * it asks for a system font by name, elsewhere it loads one from the program's own data.
 */
#include "kit/ui/FamilyPalette.h"

#if ! JUCE_MAC
#include "FamilyFonts.h"
#endif

namespace family
{
namespace
{
// Every palette colour in both themes, side by side.
struct Entry
{
    // A pointer to member lets column() fill a palette without naming its fields. A colour added
    // to FamilyPalette needs a row of its own, or it stays at juce::Colour's default, transparent
    // black.
    juce::Colour FamilyPalette::*colour;
    juce::uint32 light, dark;
};

// One colour a row: its light and dark values.
// clang-format off
const Entry entries[] {
    { &FamilyPalette::background,    0xfff8f4ec, 0xff1f1d1a },
    { &FamilyPalette::backgroundLow, 0xffeee9df, 0xff151412 },
    { &FamilyPalette::panel,         0xfffdfbf6, 0xff2a2724 },
    { &FamilyPalette::text,          0xff26231e, 0xffefece6 },
    { &FamilyPalette::textMuted,     0xff6e6960, 0xffb0a89c },
    { &FamilyPalette::track,         0xffe6e0d4, 0xff3b3833 },
    { &FamilyPalette::accent,        0xffef7d2d, 0xffff9447 },
    { &FamilyPalette::accentText,    0xffa84c12, 0xffff9447 },
    { &FamilyPalette::alert,         0xffd8444f, 0xffff6b7a },
    { &FamilyPalette::onAccent,      0xff1f1005, 0xff1f1005 },
    { &FamilyPalette::thumb,         0xffffffff, 0xfff2f3f5 },
    { &FamilyPalette::well,          0xffede8de, 0xff1b1a17 },
    { &FamilyPalette::raised,        0xffffffff, 0xff403c36 },
    { &FamilyPalette::positive,      0xff5f9a48, 0xff86c065 },
    { &FamilyPalette::outline,       0xff8a857d, 0xff767067 },
    { &FamilyPalette::emblemLeaf,    0xff6e9f57, 0xff8fbd73 },
    { &FamilyPalette::emblemStem,    0xff4f7a3c, 0xff6a9a52 },
};
// clang-format on

FamilyPalette column (bool dark)
{
    FamilyPalette palette;
    for (const auto& e : entries)
        palette.*(e.colour) = juce::Colour (dark ? e.dark : e.light);
    // Set by hand because it is a plain multiplier, not a colour the table could hold.
    palette.shadowStrength = dark ? 3.2f : 1.0f;
    return palette;
}
} // namespace

FamilyPalette FamilyPalette::light()
{
    return column (false);
}

FamilyPalette FamilyPalette::dark()
{
    return column (true);
}

juce::Font familyFont (float height, bool light)
{
#if JUCE_MAC
    return juce::Font (juce::FontOptions ("Helvetica Neue", light ? "Light" : "Regular", height));
#else
    juce::ignoreUnused (light);
    // Registered once for the process; JUCE keeps it for as long as a pointer to it lives.
    static const juce::Typeface::Ptr heros =
        juce::Typeface::createSystemTypefaceFor (FamilyFonts::texgyreherosregular_otf,
                                                 (size_t) FamilyFonts::texgyreherosregular_otfSize);
    return juce::Font (juce::FontOptions (heros).withHeight (height));
#endif
}
} // namespace family
