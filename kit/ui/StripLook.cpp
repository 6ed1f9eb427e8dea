/*
 * Draws a slider as a thin horizontal groove, an accent bar from an origin to the value, a tick at
 * that origin and a round thumb on top. The slider's style and the two extra positions passed in
 * are ignored.
 */
#include "kit/ui/StripLook.h"

namespace family
{
void StripLook::drawLinearSlider (juce::Graphics& g,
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
    const auto left = (float) x + 8.0f;
    const auto right = (float) (x + width) - 8.0f;
    sliderPos = std::isfinite (sliderPos) ? sliderPos : left; // a host's NaN
    const auto cy = (float) y + (float) height / 2.0f;
    const auto bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // A range with zero inside it fills from zero, others from the left end: for a linear -12 to
    // 24 with x = 0 and width = 316, left is 8, right is 308 and the origin is 8 + 300 / 3 = 108.
    const auto origin = bipolar ? left + (float) slider.valueToProportionOfLength (0.0) * (right - left) : left;

    g.setColour (palette.outline);
    g.fillRoundedRectangle (left - 4.0f, cy - 2.0f, right - left + 8.0f, 4.0f, 2.0f);

    g.setColour (withAlphaByte (palette.accent, isDark() ? familyAlpha::readable : familyAlpha::strong));
    g.fillRoundedRectangle (juce::jmin (sliderPos, origin), cy - 2.0f, std::abs (sliderPos - origin), 4.0f, 2.0f);

    g.setColour (withAlphaByte (palette.textMuted, familyAlpha::half));
    g.fillRect (origin - 0.5f, cy - 6.0f, 1.0f, 12.0f);

    drawShadowedCircle (g, { sliderPos, cy }, 16.0f, juce::jmin (0.18f * palette.shadowStrength, 0.6f), 5, { 0, 1 });
    g.setColour (palette.accent);
    g.fillEllipse (sliderPos - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

int StripLook::getSliderThumbRadius (juce::Slider&)
{
    // The same 8 px that drawLinearSlider keeps free at each end, so the two must change together.
    return 8;
}
} // namespace family
