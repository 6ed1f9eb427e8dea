// The family look, drawn headless into images and checked at chosen pixels.
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/ThemeButton.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ruvitest;

namespace
{
// WCAG 2's contrast ratio of two opaque colours.
double contrast (juce::Colour a, juce::Colour b)
{
    // Relative luminance is a weighted sum of the linearised channels. The weights add up to 1, so
    // white comes out at 1 and black at 0.
    const auto luminance = [] (juce::Colour c)
    {
        // Undoes the sRGB curve for one 8-bit channel. Values up to 10 take the straight part (10
        // / 255 is about 0.0392); from 11 upwards the power applies.
        const auto channel = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    // The brighter colour goes on top, so the argument order does not matter and the ratio is at
    // least 1. The 0.05 also keeps black from dividing by zero.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace

TEST (LookAndFeel, PalettesAndTheColoursTheyPublish)
{
    // A new look starts in the light theme, so these checks run before any call to setDark.
    family::FamilyLookAndFeel look;
    EXPECT_FALSE (look.isDark());
    EXPECT_EQ (look.palette.background, juce::Colour (0xfff8f4ec));
    EXPECT_EQ (look.palette.accent, juce::Colour (0xffef7d2d));
    EXPECT_EQ (look.palette.positive, juce::Colour (0xff5f9a48));
    EXPECT_EQ (look.palette.shadowStrength, 1.0f);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xff6e6960));
    EXPECT_EQ (look.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffe6e0d4));

    // The switch has to change both the palette member and the colour ids that stock JUCE widgets
    // look up. The slider text id read above is read again below, so a colour left over from the
    // light theme fails.
    look.setDark (true);
    EXPECT_TRUE (look.isDark());
    EXPECT_EQ (look.palette.background, juce::Colour (0xff1f1d1a));
    EXPECT_EQ (look.palette.onAccent, juce::Colour (0xff1f1005));
    EXPECT_EQ (look.palette.shadowStrength, 3.2f);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffb0a89c));
    EXPECT_EQ (look.findColour (juce::Label::textColourId), juce::Colour (0xffb0a89c));
    EXPECT_EQ (look.findColour (juce::TextEditor::textColourId), juce::Colour (0xffefece6));
    // Selections are the dark accent made translucent: 0x4c is 76 of 255, about 30 %, in a text
    // editor, and 0x40, about 25 %, in a slider's text box.
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId),
               juce::Colour (0xffff9447).withAlpha ((juce::uint8) 0x4c));
    EXPECT_EQ (look.findColour (juce::Slider::textBoxHighlightColourId),
               juce::Colour (0xffff9447).withAlpha ((juce::uint8) 0x40));
    EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xffff9447));
    EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
}

// A switched-off toggle's outline and a strip knob's track are what a person needs to see of the
// control: 3:1 against every ground they sit on, in both themes; the text, muted text and words in
// the accent too, 4.5:1, also on the selected band's tint, and words on an accent fill.
TEST (LookAndFeel, OutlinesAndTextStandOutFromEveryGround)
{
    for (const auto& palette : { family::FamilyPalette::light(), family::FamilyPalette::dark() })
    {
        // contrast() ignores alpha, so the ratios below only mean something for opaque colours. A
        // default-constructed juce::Colour is transparent, so a member that a palette forgets to
        // set fails here as well. A new palette colour has to be added to this list by hand.
        for (const auto c : { palette.background,
                              palette.backgroundLow,
                              palette.panel,
                              palette.text,
                              palette.textMuted,
                              palette.track,
                              palette.accent,
                              palette.alert,
                              palette.onAccent,
                              palette.thumb,
                              palette.well,
                              palette.raised,
                              palette.positive,
                              palette.outline,
                              palette.accentText,
                              palette.emblemLeaf,
                              palette.emblemStem })
            EXPECT_TRUE (c.isOpaque()) << "every colour set: " << c.toDisplayString (true);
        // The spectrum's selected band is tinted with the accent; its words sit on that too.
        const auto tint =
            palette.panel.overlaidWith (family::withAlphaByte (palette.accent, family::familyAlpha::faint));
        // The outline is held to 3:1 on the three plain grounds only; the tint is not among them.
        for (const auto ground : { palette.background, palette.backgroundLow, palette.panel })
            EXPECT_GE (contrast (palette.outline, ground), 3.0) << ground.toDisplayString (false);
        // Four grounds times three text colours gives twelve pairs per theme. The tint is opaque
        // because it is laid over the opaque panel, so contrast() can take it as it is.
        for (const auto ground : { palette.background, palette.backgroundLow, palette.panel, tint })
            for (const auto text : { palette.text, palette.textMuted, palette.accentText })
                EXPECT_GE (contrast (text, ground), 4.5)
                    << text.toDisplayString (false) << " on " << ground.toDisplayString (false);
        EXPECT_GE (contrast (palette.onAccent, palette.accent), 4.5) << "words on an accent fill";
    }
    // Checks the helper itself against the known extreme: (1 + 0.05) / (0 + 0.05) = 21. The
    // tolerance only absorbs floating-point rounding.
    EXPECT_NEAR (contrast (juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
}

TEST (LookAndFeel, ComponentsFindTheirPalette)
{
    // With no family look attached there is no palette to find, and the lookup falls back to the
    // light one.
    juce::Component plain;
    EXPECT_EQ (family::familyPalette (plain).background, family::FamilyPalette::light().background);

    family::FamilyLookAndFeel look;
    look.setDark (true);
    juce::Component themed;
    themed.setLookAndFeel (&look);
    EXPECT_EQ (family::familyPalette (themed).background, juce::Colour (0xff1f1d1a));
    // The component lets go of the look before either local is destroyed; JUCE expects a look to
    // outlive its use by components.
    themed.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, TheFontIsTheFamilysFace)
{
    const auto font = family::familyFont (13.0f, false);
    // Fatal rather than a plain expectation, because the lines below dereference this pointer.
    ASSERT_NE (font.getTypefacePtr(), nullptr);
#if JUCE_MAC
    EXPECT_EQ (font.getTypefaceName(), "Helvetica Neue");
#else
    // Asks the resolved typeface for its name, not the font, which would only repeat the name that
    // was requested.
    EXPECT_EQ (font.getTypefacePtr()->getName(), "TeX Gyre Heros");
    EXPECT_EQ (family::familyFont (12.0f, true).getTypefacePtr()->getName(), "TeX Gyre Heros");
#endif
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);

    // It draws: text leaves ink where it is written.
    juce::Image image (juce::Image::ARGB, 80, 24, true);
    {
        // The inner scope ends the Graphics before the pixels are read back.
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText ("Band 1", image.getBounds(), juce::Justification::centred);
    }
    int ink = 0;
    // The image starts fully transparent, so alpha comes only from the text. Counting pixels above
    // 128 leaves out faint anti-aliased edges, and 30 of the 1920 pixels is a low bar that does
    // not depend on exact glyph shapes.
    for (int x = 0; x < 80; ++x)
        for (int y = 0; y < 24; ++y)
            ink += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (ink, 30);
}

TEST (LookAndFeel, ButtonsAreFilledOrOutlinedPills)
{
    family::FamilyLookAndFeel look;
    const auto accent = look.palette.accent;

    juce::TextButton solid ("Add");
    solid.setLookAndFeel (&look);
    solid.setBounds (0, 0, 120, 30);
    EXPECT_TRUE (near (snapshot (solid).getPixelAt (20, 5), accent)) << "the fill, clear of the text";

    juce::TextButton quiet ("Remove");
    // This property alone selects the outlined style; otherwise the button is set up like the
    // solid one.
    quiet.getProperties().set ("quiet", true);
    quiet.setLookAndFeel (&look);
    quiet.setBounds (0, 0, 120, 30);
    const auto quietImage = snapshot (quiet);
    EXPECT_EQ (quietImage.getPixelAt (30, 6).getAlpha(), 0) << "nothing inside the outline at rest";
    EXPECT_GT (quietImage.getPixelAt (60, 1).getAlpha(), 100) << "the outline along the top";

    juce::TextButton disabled ("Off");
    disabled.setLookAndFeel (&look);
    disabled.setBounds (0, 0, 120, 30);
    disabled.setEnabled (false);
    // A disabled button keeps its filled shape but takes the track colour in place of the accent.
    EXPECT_TRUE (near (snapshot (disabled).getPixelAt (20, 5), look.palette.track));

    juce::TextButton empty ("x");
    empty.setLookAndFeel (&look);
    empty.setBounds (0, 0, 0, 0);
    juce::Image nothing (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (nothing);
    // Painted straight into a spare 4 x 4 image rather than through snapshot(). No expectation
    // follows: returning normally is the whole check.
    empty.paintEntireComponent (g, false); // zero size: draws nothing and does not fail

    for (auto* b : { &solid, &quiet, &disabled, &empty })
        b->setLookAndFeel (nullptr);
}

TEST (LookAndFeel, LinearFillsGrowFromTheOrigin)
{
    family::FamilyLookAndFeel look;
    // The value fill is the accent at 0x8c, 140 of 255 or about 55 %, so the track shows through
    // it.
    const auto fill = look.palette.accent.withAlpha ((juce::uint8) 0x8c);

    // -24 .. +24 dB grows from the middle, 0 .. 100 from the left end.
    for (const auto bipolar : { true, false })
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setRange (bipolar ? -24.0 : 0.0, bipolar ? 24.0 : 100.0);
        // A quarter of the bipolar range puts the thumb at 14 + 200 / 4 = 64, and half of the
        // other range puts it at 14 + 200 / 2 = 114.
        slider.setValue (bipolar ? -12.0 : 50.0);
        slider.setBounds (0, 0, 228, 40);
        const auto image = snapshot (slider);
        // Track from 14 to 214; the thumb at 64 (bipolar) or 114 covers 13 pixels either side.
        const auto insideFill = bipolar ? juce::Point<int> (95, 20) : juce::Point<int> (40, 20);
        // The bipolar fill runs from the thumb at 64 to the origin at 114, so 95 is inside it,
        // past the thumb's edge at 77, and 160 is beyond the origin. The other fill runs from 14
        // to 114, so 40 is inside it and 180 is clear of the thumb's edge at 127.
        const auto outsideFill = bipolar ? juce::Point<int> (160, 20) : juce::Point<int> (180, 20);
        // The expected colour is composed the way it is drawn, translucent accent over the
        // outline-coloured track, with some room for blending error.
        EXPECT_TRUE (near (image.getPixelAt (insideFill.x, insideFill.y), look.palette.outline.overlaidWith (fill), 6))
            << "value fill over the track, bipolar " << bipolar;
        EXPECT_TRUE (near (image.getPixelAt (outsideFill.x, outsideFill.y), look.palette.outline))
            << "bare track, bipolar " << bipolar;
        slider.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, ThemeButtonDrawsAHalfDisc)
{
    family::ThemeButton button;
    EXPECT_EQ (button.getName(), "theme");
    EXPECT_EQ (button.getTooltip(), "Switch light / dark");
    EXPECT_FALSE (button.getWantsKeyboardFocus());

    family::FamilyLookAndFeel look;
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 24, 24);
    const auto image = snapshot (button);
    // Box at (4, 4): the right half of the inner disc is filled, the left half is empty.
    EXPECT_TRUE (near (image.getPixelAt (14, 12), look.palette.textMuted, 8));
    // Both samples lie on the middle row, either side of the centre at x = 12. Alpha is held below
    // 40 rather than at zero, which leaves room for soft edges.
    EXPECT_LT (image.getPixelAt (9, 12).getAlpha(), 40);
    button.setLookAndFeel (nullptr);
}
