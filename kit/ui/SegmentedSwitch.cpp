/*
 * Draws a pill-shaped row of labelled choices and turns mouse positions into item indexes. Moving
 * over it changes only the hover highlight, while a release inside goes to the virtual userPicked,
 * where the two classes part. The plain switch selects at once and then calls onPick. The
 * parameter-bound one writes the parameter and leaves the selecting to the attachment's callback,
 * so a click and a host's change reach select by the same path.
 */
#include "kit/ui/SegmentedSwitch.h"

#include "kit/ui/FamilyLookAndFeel.h"

namespace family
{
SegmentedSwitch::SegmentedSwitch (juce::StringArray itemsToShow)
    : items (std::move (itemsToShow))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SegmentedSwitch::select (int index)
{
    // The inner jmax keeps the upper limit from becoming -1, so an empty list ends at index 0.
    selected = juce::jlimit (0, juce::jmax (items.size() - 1, 0), index);
    repaint();
}

void SegmentedSwitch::userPicked (int index)
{
    select (index);
    if (onPick)
        onPick (index);
}

int SegmentedSwitch::indexAt (int x) const noexcept
{
    const auto n = items.size();
    // Integer division gives the items equal shares of the width: with 3 items over 200 px, x =
    // 133 gives 399 / 200 = 1 and x = 134 gives 2. The jmax keeps a width of zero from dividing by
    // zero.
    return juce::jlimit (0, juce::jmax (n - 1, 0), x * n / juce::jmax (1, getWidth()));
}

void SegmentedSwitch::mouseMove (const juce::MouseEvent& e)
{
    // The framework sends a greyed component its mouse events too.
    const auto index = isEnabled() ? indexAt (e.x) : -1;
    if (index != hover)
    {
        hover = index;
        repaint();
    }
}

void SegmentedSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void SegmentedSwitch::mouseUp (const juce::MouseEvent& e)
{
    // A press released outside picks nothing, and a greyed switch nothing at all.
    if (isEnabled() && e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < getHeight())
        userPicked (indexAt (e.x));
}

void SegmentedSwitch::paint (juce::Graphics& g)
{
    const auto& palette = familyPalette (*this);
    const auto w = (float) juce::jmax (getWidth() - 2, 0);
    const auto h = (float) juce::jmax (getHeight() - 2, 0);
    const juce::Rectangle<float> track { 1.0f, 1.0f, w, h };

    g.setColour (withAlphaByte (palette.well, familyAlpha::well));
    g.fillRoundedRectangle (track, h / 2.0f);
    g.setColour (withAlphaByte (palette.textMuted, familyAlpha::tick));
    g.drawRoundedRectangle (track, h / 2.0f, 1.0f);

    const auto n = items.size();
    if (n < 1)
        return;
    const auto segment = w / (float) n;
    g.setFont (familyFont (familyType::body, false));

    for (int i = 0; i < n; ++i)
    {
        // Each face sits 2 px in from its segment's sides: at a width of 202 with 4 items a
        // segment is 50 px, so face 1 runs from 53 to 99 and face 2 starts at 103.
        const juce::Rectangle<float> face { 1.0f + (float) i * segment + 2.0f,
                                            3.0f,
                                            juce::jmax (segment - 4.0f, 0.0f),
                                            juce::jmax (h - 4.0f, 0.0f) };
        const auto corner = face.getHeight() / 2.0f;
        auto label = withAlphaByte (palette.text, familyAlpha::strong);

        if (i == selected)
        {
            juce::Path path;
            path.addRoundedRectangle (face, corner);
            shadows.draw (
                g,
                path,
                juce::DropShadow (juce::Colours::black.withAlpha (juce::jmin (0.12f * palette.shadowStrength, 0.5f)),
                                  5,
                                  { 0, 1 }));
            g.setColour (palette.raised);
            g.fillPath (path);
            label = palette.text;
        }
        else if (i == hover)
        {
            g.setColour (withAlphaByte (palette.raised, familyAlpha::veil));
            g.fillRoundedRectangle (face, corner);
        }

        g.setColour (label);
        g.drawText (items[i], face, juce::Justification::centred, true);
    }
}

SegmentedControl::SegmentedControl (juce::AudioProcessorValueTreeState& state,
                                    const juce::String& parameterID,
                                    juce::StringArray itemsToShow)
    : SegmentedSwitch (std::move (itemsToShow))
    , attachment (*state.getParameter (parameterID), [this] (float value) { select (juce::roundToInt (value)); })
{
    // Without this the switch would show item 0 until the parameter next changed.
    attachment.sendInitialUpdate();
}

void SegmentedControl::userPicked (int index)
{
    attachment.setValueAsCompleteGesture ((float) index);
}
} // namespace family
