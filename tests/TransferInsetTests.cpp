// The transfer-curve inset, checked at chosen pixels.
#include "kit/ui/TransferInset.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ruvitest::near;

// The card at (10, 10, 132, 112) puts the plot at (22, 24, 108, 84): -48..0 dB on both axes.
constexpr float plotX = 22.0f, plotBottom = 108.0f;

juce::Point<float> plotPoint (float in, float out)
{
    return { plotX + (in + 48.0f) / 48.0f * 108.0f, plotBottom - (out + 48.0f) / 48.0f * 84.0f };
}

// The pixel whose square holds the point just below and right of p's corner.
juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y - 0.5f));
}

juce::Image draw (float threshold, float ratio, float knee, bool kneeFocus)
{
    juce::Image image (juce::Image::ARGB, 160, 140, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    family::drawTransferInset (g,
                               family::FamilyPalette::light(),
                               { 10.0f, 10.0f, 132.0f, 112.0f },
                               threshold,
                               ratio,
                               knee,
                               kneeFocus);
    return image;
}

// The threshold dot sits on the unity line at the threshold, drawn within -40..-4 dB.
TEST (TransferInset, ThresholdIsDrawnWithinItsLimits)
{
    const auto text = family::FamilyPalette::light().text;
    const struct
    {
        float threshold, drawnAt;
    } cases[] = { { -60.0f, -40.0f }, { -2.0f, -4.0f }, { -24.0f, -24.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.threshold);
        const auto image = draw (c.threshold, 4.0f, 6.0f, false);
        EXPECT_TRUE (near (pixelAt (image, plotPoint (c.drawnAt, c.drawnAt)), text));
        if (c.drawnAt != c.threshold)
        {
            const auto unclamped = std::clamp (c.threshold, -48.0f, 0.0f);
            EXPECT_FALSE (near (pixelAt (image, plotPoint (unclamped, unclamped)), text, 40));
        }
    }
}

// With the knee knob pointed at, the highlight covers the knee, and at least 2 dB of it even
// for a hard knee; without, it starts at the threshold.
TEST (TransferInset, KneeHighlightIsAtLeastTwoDecibelsWide)
{
    const auto accent = family::FamilyPalette::light().accent;
    // (72, 68) lies in the round cap at -25 dB, clear of the threshold dot; (70, 70) near -26.5 dB.
    const struct
    {
        float knee;
        bool kneeFocus;
        bool accentAt72, accentAt70;
    } cases[] = {
        { 0.0f, true, true, false },
        { 1.0f, true, true, false },
        { 6.0f, true, true, true },
        { 0.0f, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knee) + (c.kneeFocus ? " knee focus" : " ratio focus"));
        const auto image = draw (-24.0f, 4.0f, c.knee, c.kneeFocus);
        EXPECT_EQ (near (image.getPixelAt (72, 68), accent), c.accentAt72);
        EXPECT_EQ (near (image.getPixelAt (70, 70), accent, 40), c.accentAt70);
    }
}
} // namespace
