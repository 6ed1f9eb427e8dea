#pragma once

#include "kit/ui/BypassToggle.h"
#include "kit/ui/IoHost.h"
#include "kit/ui/StripLook.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace family
{
// The bar under every plug-in of the family: input and output gain knobs at the ends, gain
// match with its current correction and bypass in the middle.
class IoStrip : public juce::Component, public juce::Timer
{
public:
    class MatchButton : public juce::ToggleButton
    {
    public:
        MatchButton();
    };

    static constexpr int height = 78;

    explicit IoStrip (IoHost& host);
    ~IoStrip() override;

    // The gain-match readout: sign (a true minus), one decimal, " dB".
    static juce::String matchText (float db);

    void resized() override;
    void paint (juce::Graphics&) override;

    // Refreshes the readout (every 125 ms).
    void timerCallback() override;

    juce::Slider& inputKnob() noexcept { return inSlider; }
    juce::Slider& outputKnob() noexcept { return outSlider; }
    MatchButton& matchButton() noexcept { return match; }
    BypassToggle& bypassButton() noexcept { return bypass; }
    juce::Rectangle<int> getMatchReadoutArea() const noexcept { return matchReadoutArea; }
    const StripLook& getLook() const noexcept { return look; }

private:
    void setUpKnob (juce::Slider& knob, double returnValue, const juce::String& tip);

    IoHost& host;
    StripLook look;
    juce::Slider inSlider, outSlider;
    MatchButton match;
    BypassToggle bypass;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inAttachment, outAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> matchAttachment, bypassAttachment;
    juce::Rectangle<int> matchReadoutArea;
    ThemeState::Follower theme;
};
} // namespace family
