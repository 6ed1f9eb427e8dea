#pragma once

#include "kit/ui/ShadowCache.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// Two or more labelled choices in one pill-shaped track; the chosen one sits on a raised face.
// A click reports the picked index through onPick and leaves its meaning to the owner.
class SegmentedSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit SegmentedSwitch (juce::StringArray itemsToShow);

    std::function<void (int)> onPick;

    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }

    // Shows a choice made elsewhere: clamps it to the items, repaints, and tells no one.
    void setSelected (int index) { select (index); }

    // A user's pick: selects it, repaints and tells onPick.
    virtual void userPicked (int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

protected:
    void select (int index);

private:
    int indexAt (int x) const noexcept;

    juce::StringArray items;
    int selected = 0;
    int hover = -1;
    ShadowCache shadows;
};

// A segmented switch bound to a choice parameter: each follows the other.
class SegmentedControl : public SegmentedSwitch
{
public:
    SegmentedControl (juce::AudioProcessorValueTreeState& state,
                      const juce::String& parameterID,
                      juce::StringArray items);

    // Sets the parameter as one complete gesture; the parameter's callback moves the switch.
    void userPicked (int index) override;

private:
    juce::ParameterAttachment attachment;
};
} // namespace family
