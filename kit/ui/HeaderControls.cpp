/*
 * Draws the header's pill controls and turns mouse input on them into host parameter changes.
 * Clicks and drags write through a parameter attachment, a change from elsewhere comes back
 * through its callback as a repaint, and paint() reads the parameter afresh, so no second copy of
 * the value has to be kept in step. The sidechain group is laid out in fixed pixels, and its hit
 * tests and drawing must agree. Its drag spans mouseDown, mouseDrag and mouseUp, and the gesture
 * it begins must be ended exactly once.
 */
#include "kit/ui/HeaderControls.h"

#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/ParameterIds.h"

#include <cmath>

namespace ids = family::parameterIds;

namespace family
{
namespace
{
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* p = state.getParameter (id);
    jassert (p != nullptr); // the controls need their parameters
    return *p;
}

// 0 when on, 1 when off, as one complete gesture.
void flip (juce::ParameterAttachment& attachment, const juce::RangedAudioParameter& parameter)
{
    // The attachment takes values in the parameter's own range, so this suits switches that run
    // from 0 to 1. Exactly 0.5 counts as off and goes to 1, the same threshold as in isOn().
    attachment.setValueAsCompleteGesture (parameter.getValue() > 0.5f ? 0.0f : 1.0f);
}

void outlinePill (juce::Graphics& g, juce::Rectangle<float> r, float corner, float line)
{
    g.drawRoundedRectangle (r, corner, line);
}
} // namespace

PillToggle::PillToggle (juce::AudioProcessorValueTreeState& state,
                        const juce::String& parameterID,
                        juce::String label,
                        int pillWidth)
    : parameter (parameterOf (state, parameterID))
    , attachment (parameter, [this] (float) { repaint(); })
    , text (std::move (label))
    , width (pillWidth)
{
    attachment.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PillToggle::mouseDown (const juce::MouseEvent&)
{
    // The framework sends a greyed component its mouse events too.
    if (isEnabled())
        flip (attachment, parameter);
}

void PillToggle::paint (juce::Graphics& g)
{
    const auto& palette = familyPalette (*this);
    // The pill is the component's height less 3 px above and 3 px below, never negative: a height
    // of 28 gives 22, a height of 4 gives 0.
    const auto hb = (float) juce::jmax (juce::jmax (getHeight() - 3, 0) - 3, 0);
    const auto p = (float) width;

    if (isOn())
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle (0.0f, 3.0f, p, hb, hb / 2.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (palette.textMuted);
        // A stroke straddles its path, so the 0.75 px inset keeps the 1.2 px line within the
        // bounds of the filled pill, and the pill doesn't seem to change size when switched.
        outlinePill (g, { 0.75f, 3.75f, p - 1.5f, juce::jmax (hb - 1.5f, 0.0f) }, hb / 2.0f, 1.2f);
        g.setColour (palette.text);
    }
    g.setFont (familyFont (familyType::compact, false));
    g.drawText (text, juce::Rectangle<int> (0, 3, width, juce::roundToInt (hb)), juce::Justification::centred, false);
}

DeltaControl::DeltaControl (juce::AudioProcessorValueTreeState& state)
    : PillToggle (state, ids::delta, "DELTA", 62)
{
    setTooltip ("Delta: hear only what the compressor is taking off (the sound that comes in minus the sound that goes "
                "out), to check that it is working on the right thing.");
}

LiveControl::LiveControl (juce::AudioProcessorValueTreeState& state, const juce::String& consequence)
    : PillToggle (state, ids::live, "LIVE", 54)
{
    setTooltip ("Live: no delay at all, for playing through the plug-in. " + consequence);
}

//==============================================================================
SidechainControl::SidechainControl (juce::AudioProcessorValueTreeState& state, std::function<bool()> activeSignal)
    : isActive (std::move (activeSignal))
    , filter (parameterOf (state, ids::sidechainFilter))
    , listen (parameterOf (state, ids::sidechainListen))
    , filterAttachment (filter, [this] (float) { repaint(); })
    , listenAttachment (listen, [this] (float) { repaint(); })
{
    filterAttachment.sendInitialUpdate();
    listenAttachment.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (
        "Sidechain: choose a track in the Side Chain menu in the plug-in's header and the compressor listens to "
        "it instead of its own, so that track decides when the gain comes down. HP takes the low end out of the "
        "sidechain (drag it up and down) and Listen plays the sidechain, to set HP by ear. Neither changes the "
        "track itself.");
}

bool SidechainControl::inHighPass (juce::Point<float> p) noexcept
{
    // The bounds are half-open: 86 is inside, 162 is not. The 4 px before the listen pill at 166
    // belong to neither, so a press there does nothing.
    return p.x >= 86.0f && p.x < 162.0f && p.y >= 3.0f && p.y < 25.0f;
}

bool SidechainControl::inListen (juce::Point<float> p) noexcept
{
    return p.x >= 166.0f && p.x < 228.0f && p.y >= 3.0f && p.y < 25.0f;
}

juce::String SidechainControl::highPassText() const
{
    const auto hz = highPassHz();
    return hz < 21.0f ? juce::String ("HP  off") : "HP  " + juce::String (juce::roundToInt (hz)) + " Hz";
}

void SidechainControl::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const auto p = e.position;
    if (inListen (p))
    {
        flip (listenAttachment, listen);
    }
    else if (inHighPass (p))
    {
        dragging = true;
        dragStartY = e.y;
        // The drag is measured from the value and position at the press, not from the last event,
        // so rounding doesn't build up and dragging back to the start restores the value.
        dragStartValue = filter.getValue();
        filterAttachment.beginGesture();
    }
}

void SidechainControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // 120 pixels up cover the whole range; the drag keeps working outside the control.
    const auto v = juce::jlimit (0.0f, 1.0f, (float) (dragStartY - e.y) / 120.0f + dragStartValue);
    // From 0.25, a drag 30 px up gives 30 / 120 + 0.25 = 0.5. The attachment expects hertz, so the
    // normalised value is converted first.
    filterAttachment.setValueAsPartOfGesture (filter.convertFrom0to1 (v));
}

SidechainControl::~SidechainControl()
{
    if (dragging)
        filterAttachment.endGesture();
}

float SidechainControl::highPassHz() const
{
    const auto hz = filter.convertFrom0to1 (filter.getValue());
    return std::isfinite (hz) ? hz : 20.0f;
}

void SidechainControl::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        filterAttachment.endGesture();
    // Cleared so that the destructor doesn't end the same gesture a second time.
    dragging = false;
}

void SidechainControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE sends this after the second click's mouseUp, so that click's drag gesture is already
    // closed and the complete gesture here doesn't nest inside it.
    if (isEnabled() && inHighPass (e.position))
        filterAttachment.setValueAsCompleteGesture (20.0f);
}

void SidechainControl::paint (juce::Graphics& g)
{
    const auto& palette = familyPalette (*this);
    // Asked once per paint, so the whole group is drawn in one state; a change of signal shows at
    // the next repaint.
    const auto on = active();
    const auto hz = highPassHz();

    g.setColour (withAlphaByte (palette.textMuted, on ? familyAlpha::veil : familyAlpha::soft));
    outlinePill (g, { 0.75f, 0.75f, 230.5f, 26.5f }, 13.25f, 1.0f);

    g.setColour (on ? palette.text : palette.textMuted);
    g.setFont (familyFont (familyType::fine, false).withExtraKerningFactor (0.14f));
    g.drawText ("SIDECHAIN", juce::Rectangle<int> (14, 0, 70, 28), juce::Justification::centredLeft, false);

    g.setFont (familyFont (familyType::compact, false));
    g.setColour (palette.textMuted);
    outlinePill (g, { 86.75f, 3.75f, 74.5f, 20.5f }, 11.0f, 1.2f);
    // Bright only with a signal present and the frequency at 21 Hz or more, the point where
    // highPassText() stops saying off.
    g.setColour (on && hz >= 21.0f ? palette.text : palette.textMuted);
    g.drawText (highPassText(), juce::Rectangle<int> (86, 3, 76, 22), juce::Justification::centred, false);

    // Without a sidechain signal the pill is drawn unlit even if the listen parameter is on,
    // though a click still flips the parameter.
    if (on && listen.getValue() > 0.5f)
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle (166.0f, 3.0f, 62.0f, 22.0f, 11.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (palette.textMuted);
        outlinePill (g, { 166.75f, 3.75f, 60.5f, 20.5f }, 11.0f, 1.2f);
        g.setColour (on ? palette.text : palette.textMuted);
    }
    g.drawText ("LISTEN", juce::Rectangle<int> (166, 3, 62, 22), juce::Justification::centred, false);
}
} // namespace family
