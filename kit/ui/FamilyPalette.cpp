#include "kit/ui/FamilyPalette.h"

#if ! JUCE_MAC
#include "FamilyFonts.h"
#endif

FamilyPalette FamilyPalette::light()
{
    return { juce::Colour (0xfff8f4ec), juce::Colour (0xffeee9df),
             juce::Colour (0xfffdfbf6), juce::Colour (0xff26231e),
             juce::Colour (0xff8f897e), juce::Colour (0xffe6e0d4),
             juce::Colour (0xffef7d2d), juce::Colour (0xffd8444f),
             juce::Colour (0xffffffff), juce::Colour (0xffffffff),
             juce::Colour (0xffede8de), juce::Colour (0xffffffff),
             juce::Colour (0xff5f9a48), 1.0f };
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
