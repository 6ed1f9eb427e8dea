#pragma once

#include "kit/ui/FamilyLookAndFeel.h"

namespace family
{
// The I/O strip's look: the family's, with a slimmer flat slider and a smaller thumb.
class StripLook : public FamilyLookAndFeel
{
public:
    void drawLinearSlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
};
} // namespace family
