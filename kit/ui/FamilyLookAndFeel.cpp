/*
 * Draws buttons, toggles, sliders and captions from one palette. setDark swaps that palette and
 * copies parts of it into the framework's colour table, while the draw methods read the palette
 * directly on each paint. Buttons and sliders opt into variants through the component properties
 * "quiet" and "leaf". Both slider styles share drawShadowedCircle for the thumb, which goes
 * through the shadow cache, and the free functions at the end let other components draw with the
 * same colours and fonts.
 */
#include "kit/ui/FamilyLookAndFeel.h"

namespace family
{
namespace
{
// The local bounds less a pixel all round, never negative.
juce::Rectangle<float> pillArea (const juce::Component& c)
{
    return { 1.0f, 1.0f, (float) juce::jmax (c.getWidth() - 2, 0), (float) juce::jmax (c.getHeight() - 2, 0) };
}

bool isEnabledWithParents (const juce::Component& c)
{
    return c.isEnabled(); // isEnabled is false when any parent is disabled
}

} // namespace

FamilyLookAndFeel::FamilyLookAndFeel()
{
    // Fills the palette and the framework colours together, so the look is usable before anyone
    // picks a theme.
    setDark (false);
}

void FamilyLookAndFeel::setDark (bool shouldBeDark)
{
    dark = shouldBeDark;
    // Must come before the setColour calls, which store copies of these colours. Assigning the
    // palette directly elsewhere would leave the framework's text boxes, labels and carets in the
    // old theme.
    palette = dark ? FamilyPalette::dark() : FamilyPalette::light();

    setColour (juce::Slider::textBoxTextColourId, palette.textMuted);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, withAlphaByte (palette.accent, familyAlpha::quarter));
    setColour (juce::Label::textColourId, palette.textMuted);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.track);
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (palette.accent, familyAlpha::soft));
    setColour (juce::CaretComponent::caretColourId, palette.accent);
}

void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                              juce::Button& button,
                                              const juce::Colour&,
                                              bool highlighted,
                                              bool down)
{
    const auto r = pillArea (button);
    // Half the height makes the ends full semicircles: a button 30 px high gives a 28 px pill with
    // a corner of 14.
    const auto corner = r.getHeight() / 2.0f;

    // Tested before "quiet", so a disabled quiet button gets the same flat fill as a disabled
    // normal one.
    if (! isEnabledWithParents (button))
    {
        g.setColour (palette.track);
        g.fillRoundedRectangle (r, corner);
        return;
    }

    if ((bool) button.getProperties().getWithDefault ("quiet", false))
    {
        // At rest the fill is fully transparent and only the outline shows. Hovering gives an
        // alpha of 38 (255 * 0.15, rounded) and pressing gives 64 (255 * 0.25).
        const auto opacity = down ? 0.25f : (highlighted ? 0.15f : 0.0f);
        g.setColour (withAlphaByte (palette.accent, (juce::uint8) juce::roundToInt (255.0f * opacity)));
        g.fillRoundedRectangle (r, corner);
        // The stroke is centred on its path, so pulling the path in by half a pixel keeps the 1.2
        // px line almost wholly over the fill, with 0.1 px outside it.
        const auto outline = r.reduced (0.5f);
        g.setColour (withAlphaByte (palette.accent, familyAlpha::strong));
        g.drawRoundedRectangle (outline, outline.getHeight() / 2.0f, 1.2f);
        return;
    }

    g.setColour (down ? palette.accent.darker (0.2f) : (highlighted ? palette.accent.brighter (0.1f) : palette.accent));
    g.fillRoundedRectangle (r, corner);
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto quiet = (bool) button.getProperties().getWithDefault ("quiet", false);
    // The order mirrors drawButtonBackground: disabled wins over quiet, and quiet wins over the
    // filled style. The two must change together or the text may lose contrast with its
    // background.
    g.setColour (! isEnabledWithParents (button) ? palette.textMuted : (quiet ? palette.accentText : palette.onAccent));
    g.setFont (familyFont (familyType::control, false));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto r = pillArea (button);
    juce::Colour textColour;

    if (button.getToggleState())
    {
        g.setColour (withAlphaByte (palette.accent, highlighted ? familyAlpha::pillHover : familyAlpha::pillRest));
        g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
        g.setColour (palette.accent);
        // The corner is half the height of the reduced rectangle, not of the fill: a 28 px pill
        // has a 27 px outline with a corner of 13.5.
        g.drawRoundedRectangle (r.reduced (0.5f), (r.getHeight() - 1.0f) / 2.0f, 1.3f);
        textColour = palette.text;
    }
    else
    {
        g.setColour (highlighted ? palette.text : palette.outline);
        g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.3f);
        textColour = withAlphaByte (palette.text, familyAlpha::secondary);
    }

    g.setColour (textColour);
    g.setFont (familyFont (familyType::control, false));
    g.drawText (button.getButtonText(), r, juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawShadowedCircle (juce::Graphics& g,
                                            juce::Point<float> centre,
                                            float diameter,
                                            float shadowOpacity,
                                            int shadowRadius,
                                            juce::Point<int> shadowOffset)
{
    juce::Path circle;
    circle.addEllipse (centre.x - diameter / 2.0f, centre.y - diameter / 2.0f, diameter, diameter);
    // Drawn before the circle so that the shadow lies beneath it.
    shadows.draw (g,
                  circle,
                  juce::DropShadow (juce::Colours::black.withAlpha (shadowOpacity), shadowRadius, shadowOffset));
    g.setColour (palette.thumb);
    g.fillPath (circle);
}

juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&)
{
    return familyFont (familyType::body, true);
}

void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          float sliderPos,
                                          float,
                                          float,
                                          juce::Slider::SliderStyle,
                                          juce::Slider& slider)
{
    const auto left = (float) x + 14.0f;
    const auto right = (float) (x + width) - 14.0f;
    // A host can set a parameter to NaN; the thumb then sits at the start.
    sliderPos = std::isfinite (sliderPos) ? sliderPos : left;
    const auto cy = (float) y + (float) height / 2.0f;
    // Zero must lie strictly inside the range: -12 to 12 counts as bipolar, 0 to 10 does not. A
    // bipolar slider fills from the middle of the track, any other from the left end.
    const auto bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto origin = bipolar ? (left + right) / 2.0f : left;

    g.setColour (palette.outline);
    // The rail runs 6 px past both ends. With x = 0 and width = 200, left is 14 and right is 186,
    // so it covers 8 to 192.
    g.fillRoundedRectangle (left - 6.0f, cy - 3.0f, right - left + 12.0f, 6.0f, 3.0f);

    g.setColour (withAlphaByte (palette.accent, dark ? familyAlpha::strong : familyAlpha::veil));
    // Taking the smaller edge and the absolute distance keeps the width positive on either side of
    // the origin: a thumb at 60 with the origin at 100 fills from 60, 40 px wide.
    g.fillRoundedRectangle (juce::jmin (sliderPos, origin), cy - 3.0f, std::abs (sliderPos - origin), 6.0f, 3.0f);

    if (bipolar)
    {
        g.setColour (withAlphaByte (palette.textMuted, familyAlpha::half));
        g.fillRoundedRectangle (origin - 0.75f, cy - 9.0f, 1.5f, 18.0f, 0.75f);
    }

    // The opacity scales with the palette's shadow strength but is capped at 0.6.
    drawShadowedCircle (g, { sliderPos, cy }, 26.0f, juce::jmin (0.18f * palette.shadowStrength, 0.6f), 8, { 0, 2 });
    g.setColour (palette.accent);
    g.fillEllipse (sliderPos - 4.5f, cy - 4.5f, 9.0f, 9.0f);
}

void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          float sliderPos,
                                          float startAngle,
                                          float endAngle,
                                          juce::Slider& slider)
{
    const juce::Rectangle<float> area ((float) x + 6.0f,
                                       (float) y + 6.0f,
                                       (float) juce::jmax (width - 12, 0),
                                       (float) juce::jmax (height - 12, 0));
    const auto centre = area.getCentre();
    // The radius leaves room for the thumb, which is centred on the arc. A 60 px square gives an
    // area of 48 and a radius of 22; the 12 px thumb then reaches 28 px from the centre, inside
    // the 30 available.
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f - 2.0f;
    sliderPos = std::isfinite (sliderPos) ? sliderPos : 0.0f; // a host's NaN
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (palette.outline);
    g.strokePath (background, stroke);

    const auto bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // Asks the slider where zero falls, so an uneven range works: a linear -60 to 12 puts it at 60
    // / 72, about 0.83 of the way round.
    const auto origin = bipolar ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const auto span = endAngle - startAngle;
    // Ordering the two ends keeps the arc running forwards. With the origin at 0.5, a value at
    // 0.25 paints from 25% to 50% of the span, and one at 0.75 from 50% to 75%.
    const auto from = startAngle + juce::jmin (sliderPos, origin) * span;
    const auto to = startAngle + juce::jmax (sliderPos, origin) * span;
    const auto valueColour =
        (bool) slider.getProperties().getWithDefault ("leaf", false) ? palette.positive : palette.accent;

    // A value at its origin has no arc worth stroking; the thumb alone marks it.
    if (to - from > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.setColour (valueColour);
        g.strokePath (value, stroke);
    }

    const auto angle = startAngle + sliderPos * span;
    // Angles run clockwise from twelve o'clock, as in addCentredArc, hence sine for x and minus
    // cosine for y: angle 0 is the top, a quarter turn is the right.
    const juce::Point<float> thumb { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    drawShadowedCircle (g, thumb, 12.0f, juce::jmin (0.16f * palette.shadowStrength, 0.6f), 5, { 0, 1 });
    g.setColour (valueColour);
    g.fillEllipse (thumb.x - 2.5f, thumb.y - 2.5f, 5.0f, 5.0f);
}

int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    switch (slider.getSliderStyle())
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearBar:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::ThreeValueHorizontal: return 14;
        // Limited to half the width on narrow sliders: 20 px wide gives 10, and anything from 24
        // px up gives 12.
        default: return juce::jmin (12, slider.getWidth() / 2);
    }
}

const FamilyPalette& familyPalette (const juce::Component& component)
{
    // Returns a reference into the look itself, so it is valid only while that look lives, and a
    // later setDark changes the colours seen through it.
    if (const auto* look = dynamic_cast<const FamilyLookAndFeel*> (&component.getLookAndFeel()))
        return look->palette;
    // Static, so the returned reference stays valid after the call.
    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}

void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& look, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (look.palette.textMuted);
    g.setFont (familyFont (familyType::caption, false).withExtraKerningFactor (0.12f));
    // withHeight keeps the top edge, so the caption sits at the top of a taller area.
    g.drawText (text.toUpperCase(), area.withHeight (14), juce::Justification::centred, true);
}

juce::String guideText (const juce::String& title, const juce::String& value)
{
    return title.toUpperCase() + "  " + value;
}
} // namespace family
