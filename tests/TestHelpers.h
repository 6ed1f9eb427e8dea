// Small helpers the processor and UI tests share.
#pragma once

#include "kit/prefs/Preferences.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace juce::detail
{
// The framework's own step of its message loop (what runDispatchLoopUntil runs), which the
// plug-in's build does not offer: it has no modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace ruvitest
{
// Delivers the messages posted so far, as the host's message loop would next.
inline void deliverMessages()
{
    for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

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

// The largest difference of any channel of any pixel.
inline int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (const auto d : { (int) p.getRed() - (int) q.getRed(),
                                  (int) p.getGreen() - (int) q.getGreen(),
                                  (int) p.getBlue() - (int) q.getBlue(),
                                  (int) p.getAlpha() - (int) q.getAlpha() })
                worst = std::max (worst, std::abs (d));
        }
    return worst;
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

// Writes a key into a settings file the way another program of the family would: through the
// framework's own property-file class.
inline void
writeSetting (const juce::String& key, const juce::var& value, const juce::File& file = family::sharedSettingsFile())
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile properties (file, options);
    properties.setValue (key, value);
    ASSERT_TRUE (properties.saveIfNeeded()) << file.getFullPathName();
}

// A key as it stands in the file now; empty when absent or the file is not readable.
inline juce::String settingOnDisk (const juce::String& key, const juce::File& file = family::sharedSettingsFile())
{
    const auto contents = family::readSettingsFile (file);
    const auto found = contents.values.find (key);
    return found != contents.values.end() ? found->second : juce::String();
}

// No preference file in either place, the shared one or the legacy theme file.
inline void removePreferenceFiles()
{
    for (const auto& [folder, name] : { std::pair { "Velmora", "Plugins" }, { "Vask", "Vask" } })
    {
        family::settingsFile (folder, name).deleteFile();
        family::olderSettingsFile (folder, name).deleteFile();
    }
}
} // namespace ruvitest
