#include "kit/ui/FamilyPalette.h"

#if ! JUCE_MAC
#include "FamilyFonts.h"
#endif

namespace family
{
FamilyPalette FamilyPalette::light()
{
    return { juce::Colour (0xfff8f4ec),
             juce::Colour (0xffeee9df),
             juce::Colour (0xfffdfbf6),
             juce::Colour (0xff26231e),
             juce::Colour (0xff6e6960),
             juce::Colour (0xffe6e0d4),
             juce::Colour (0xffef7d2d),
             juce::Colour (0xffd8444f),
             juce::Colour (0xffffffff),
             juce::Colour (0xffffffff),
             juce::Colour (0xffede8de),
             juce::Colour (0xffffffff),
             juce::Colour (0xff5f9a48),
             juce::Colour (0xff8a857d),
             juce::Colour (0xff6e9f57),
             juce::Colour (0xff4f7a3c),
             1.0f };
}

FamilyPalette FamilyPalette::dark()
{
    return { juce::Colour (0xff1f1d1a),
             juce::Colour (0xff151412),
             juce::Colour (0xff2a2724),
             juce::Colour (0xffefece6),
             juce::Colour (0xff958e83),
             juce::Colour (0xff3b3833),
             juce::Colour (0xffff9447),
             juce::Colour (0xffff6b7a),
             juce::Colour (0xff1f1005),
             juce::Colour (0xfff2f3f5),
             juce::Colour (0xff1b1a17),
             juce::Colour (0xff403c36),
             juce::Colour (0xff86c065),
             juce::Colour (0xff767067),
             juce::Colour (0xff8fbd73),
             juce::Colour (0xff6a9a52),
             3.2f };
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
