/*
 * Connects the bottom bar's knobs and buttons to the host's parameters and draws the gain-match
 * readout. The constructor does most of the work, attaching the controls to their parameters and
 * setting their looks and tooltips. After that the attachments carry values both ways, and a timer
 * repaints just the readout, whose number paint() takes from the I/O feed. The host is asked in
 * several places whether it has a match switch, so its answer must stay the same for the strip's
 * lifetime.
 */
#include "kit/ui/IoStrip.h"
#include "kit/ui/ParameterIds.h"

#include <cmath>

namespace ids = family::parameterIds;

namespace family
{
IoStrip::MatchButton::MatchButton()
    : juce::ToggleButton ("Match")
{
    setName ("Match");
}

IoStrip::IoStrip (IoHost& hostToServe)
    : host (hostToServe)
    , theme (host.ioTheme(),
             [this] (bool dark)
             {
                 // look is declared before theme, so it outlives the follower whose callback uses
                 // it.
                 look.setDark (dark);
                 sendLookAndFeelChange();
                 repaint();
             })
{
    auto& state = host.ioState();
    // The attachments come before setUpKnob() because they install their own text functions and
    // double-click value on the slider, which setUpKnob() then replaces. Declared after the
    // sliders, they are also destroyed before them.
    inAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, ids::inGain, inSlider);
    outAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, host.ioOutputId(), outSlider);

    // The default is held normalised, so it is converted to dB for the double-click; 0 dB stands
    // in if the parameter doesn't exist.
    const auto* inGain = state.getParameter (ids::inGain);
    const auto inDefault = inGain != nullptr ? (double) inGain->convertFrom0to1 (inGain->getDefaultValue()) : 0.0;
    setUpKnob (inSlider,
               inDefault,
               "Input gain: turns the sound up or down before this plug-in hears it. Double-click to go back to "
               "where it starts.");
    setUpKnob (outSlider, 0.0, "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");

    if (host.ioHasMatch())
    {
        match.setClickingTogglesState (true);
        match.setWantsKeyboardFocus (false);
        match.setTooltip (
            "Gain match: keeps the output as loud as the sound that came in, so that when you change settings you "
            "hear what they do to the sound and not just a change in loudness. It makes up for In and for whatever "
            "the plug-in does. Out is yours to trim on top.");
        addAndMakeVisible (match);
        matchAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, ids::gainMatch, match);
    }
    else
    {
        // Stays hidden and unattached, and resized() gives it no bounds.
        addChildComponent (match);
    }

    bypass.setClickingTogglesState (true);
    bypass.setWantsKeyboardFocus (false);
    bypass.setMouseClickGrabsKeyboardFocus (false);
    bypass.setTooltip ("Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other "
                       "tracks). Your music software's own bypass button for this plug-in does the same.");
    addAndMakeVisible (bypass);
    bypassAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, ids::bypass, bypass);

    setLookAndFeel (&look);
    sendLookAndFeelChange();
    startTimer (125);
}

IoStrip::~IoStrip()
{
    // Members are destroyed before the Component base, so the pointer to look must be dropped
    // while look still exists.
    setLookAndFeel (nullptr);
}

// The attachment set the parameter's own text; the knob shows its value with one decimal and
// " dB" instead, and goes back to its fixed value on a double-click or an Alt-click.
void IoStrip::setUpKnob (juce::Slider& knob, double returnValue, const juce::String& tip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 16);
    knob.textFromValueFunction = nullptr;
    knob.valueFromTextFunction = nullptr;
    knob.setNumDecimalPlacesToDisplay (1);
    knob.setTextValueSuffix (" dB");
    knob.setDoubleClickReturnValue (true, returnValue, juce::ModifierKeys::altModifier);
    knob.setWantsKeyboardFocus (false);
    knob.setTooltip (tip);
    addAndMakeVisible (knob);
}

juce::String IoStrip::matchText (float db)
{
    // abs() drops the plain hyphen so that the true minus sign can take its place: -2.5 reads as
    // minus 2.5 dB, and 0 gives "+0.0 dB".
    return juce::String (db >= 0.0f ? "+" : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"))) +
           juce::String (std::abs (db), 1) + " dB";
}

void IoStrip::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    inSlider.setBounds (4, 6, 56, h - 18);
    outSlider.setBounds (w - 60, 6, 56, h - 18);

    const auto hasMatch = host.ioHasMatch();
    // 258 is match 80, gap 8, readout 66, gap 20 and bypass 84. In a strip 600 px wide, x starts
    // at 171, the readout at 259 and bypass at 345.
    auto x = (w - (hasMatch ? 258 : 84)) / 2;
    const auto y = (h - 28) / 2;
    if (hasMatch)
    {
        match.setBounds (x, y, 80, 28);
        matchReadoutArea = { x + 88, y, 66, 28 };
        x += 174;
    }
    bypass.setBounds (x, y, 84, 28);
}

void IoStrip::paint (juce::Graphics& g)
{
    const auto& p = look.palette;
    g.fillAll (p.backgroundLow);
    g.setColour (withAlphaByte (p.textMuted, familyAlpha::faint));
    g.fillRect (0, 0, getWidth(), 1);

    if (host.ioHasMatch() && match.getToggleState())
    {
        g.setColour (withAlphaByte (p.text, familyAlpha::readable));
        g.setFont (familyFont (familyType::body, true));
        g.drawText (matchText (host.ioFeed().matchDb.load()), matchReadoutArea, juce::Justification::centredLeft, true);
    }
}

void IoStrip::timerCallback()
{
    if (host.ioHasMatch() && match.getToggleState())
        repaint (matchReadoutArea.getIntersection (getLocalBounds()));
}
} // namespace family
