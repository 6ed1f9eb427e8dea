#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// A pill in the editor's header that toggles a switch parameter with one click.
class PillToggle : public juce::Component, public juce::SettableTooltipClient
{
public:
    PillToggle (juce::AudioProcessorValueTreeState& state,
                const juce::String& parameterID,
                juce::String label,
                int pillWidth);

    bool isOn() const noexcept { return parameter.getValue() > 0.5f; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::String text;
    int width;
};

// "DELTA": hear only what the processing takes away.
class DeltaControl : public PillToggle
{
public:
    explicit DeltaControl (juce::AudioProcessorValueTreeState& state);
};

// "LIVE": no delay; consequence says what that changes in this plug-in.
class LiveControl : public PillToggle
{
public:
    LiveControl (juce::AudioProcessorValueTreeState& state, const juce::String& consequence);
};

// The sidechain group: its high-pass frequency (dragged up and down, double-click for off) and
// its listen switch. isActive tells whether a sidechain signal is present.
class SidechainControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    SidechainControl (juce::AudioProcessorValueTreeState& state, std::function<bool()> isActive);
    // A window closed in the middle of a drag still ends the host's change gesture.
    ~SidechainControl() override;

    std::function<bool()> isActive;

    // What the high-pass pill says: "HP  off" below 21 Hz, else "HP  <Hz> Hz".
    juce::String highPassText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static bool inHighPass (juce::Point<float> p) noexcept;
    static bool inListen (juce::Point<float> p) noexcept;

private:
    bool active() const { return isActive != nullptr && isActive(); }
    // The high-pass frequency; off (20 Hz) for a value that is not a number.
    float highPassHz() const;

    juce::RangedAudioParameter& filter;
    juce::RangedAudioParameter& listen;
    juce::ParameterAttachment filterAttachment;
    juce::ParameterAttachment listenAttachment;
    bool dragging = false;
    int dragStartY = 0;
    float dragStartValue = 0.0f;
};

// Remembers which watched component the user is pressing.
class HoldTracker : public juce::MouseListener
{
public:
    void mouseDown (const juce::MouseEvent& e) override { held = e.eventComponent; }
    void mouseUp (const juce::MouseEvent&) override { held = nullptr; }

    juce::Component::SafePointer<juce::Component> held;
};
} // namespace family
