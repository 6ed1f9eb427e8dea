// Small helpers the processor and UI tests share.
#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace ruvitest
{
// Sets a parameter in its own units, as a host would.
inline void setValue (TarnAudioProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.ioState().getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// The value the audio thread reads.
inline float rawValue (TarnAudioProcessor& processor, const juce::String& id)
{
    return processor.ioState().getRawParameterValue (id)->load();
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Close enough for antialiasing and premultiplication: every channel within a few steps.
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto d = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    if (d (actual.getAlpha(), expected.getAlpha()) <= tolerance &&
        d (actual.getRed(), expected.getRed()) <= tolerance &&
        d (actual.getGreen(), expected.getGreen()) <= tolerance &&
        d (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true);
}
// A mouse event at p on c, as the framework would send it; down is where the press began.
inline juce::MouseEvent mouseAt (juce::Component& c,
                                 juce::Point<float> p,
                                 juce::Point<float> down = {},
                                 int clicks = 1,
                                 juce::ModifierKeys modifiers = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             p,
             modifiers,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             now,
             down,
             now,
             clicks,
             false };
}

inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    return mouseAt (c, { x, y }, { x, y });
}
} // namespace ruvitest
