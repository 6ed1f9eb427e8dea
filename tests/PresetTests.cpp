// The factory presets: listed by name, each restoring its saved state and rendering the demo
// material as it was made to.
#include "kit/prefs/StateReader.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"
#include "tools/DemoMaterial.h"
#include "tools/OfflineRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace ruvitest;

TEST (FactoryPresets, EachRestoresItsStateAndRendersTheDemoAsMade)
{
    struct Made
    {
        const char* name;
        int bands;
        int busiestBand;     // the band the preset works on most (from 0)
        float mostReduction; // at most this much in any band on the demo, in dB
        bool linear;
    };
    const Made made[] = {
        { "Gentle Mix Glue", 3, 0, 4.0f, false },
        { "Vocal De-Harsh", 4, 2, 9.0f, false },
        { "Bass Tightening", 3, 0, 10.5f, false },
        { "De-Mud", 4, 1, 8.0f, false },
        { "Drum Punch", 3, 0, 10.0f, false },
        { "Broadcast Levelling", 5, 0, 12.5f, false },
        { "Mastering, Linear Phase", 4, 0, 2.5f, true },
        { "Sidechain Ducking", 2, 0, 20.5f, false },
    };

    const auto demo = tools::makeDemoMaterial (48000.0);
    TarnAudioProcessor listing;
    ASSERT_EQ (listing.getNumPrograms(), 1 + (int) std::size (made));
    EXPECT_EQ (listing.getProgramName (0), "Default");

    for (int i = 1; i < listing.getNumPrograms(); ++i)
    {
        const auto& m = made[i - 1];
        SCOPED_TRACE (m.name);
        ASSERT_EQ (listing.getProgramName (i), m.name);

        TarnAudioProcessor processor;
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.getCurrentProgram(), i);

        // Every value the preset's state holds is the parameter's value now.
        const auto& preset = factoryPresets()[(size_t) (i - 1)];
        const auto state =
            family::readStateBlock (preset.state, preset.stateSize, "STATE", [] (const juce::String&) { return true; });
        ASSERT_EQ (state.getNumChildren(), 82);
        for (const auto& child : state)
        {
            const auto id = child["id"].toString();
            const auto saved = (float) child["value"];
            EXPECT_TRUE (id == "bypass" ||
                         std::abs (rawValue (processor, id) - saved) <= 1e-5f * std::max (1.0f, std::abs (saved)))
                << id;
        }

        tools::OfflineRenderer renderer (processor);
        juce::AudioBuffer<float> output;
        tools::RenderReport report;
        ASSERT_FALSE (renderer.render (demo, 48000.0, 512, nullptr, output, report));
        EXPECT_EQ (report.bands, m.bands);
        EXPECT_EQ (processor.getLatencySamples(), m.linear ? 2303 : 0);
        const auto busiest = std::max_element (report.maxReductionDb.begin(), report.maxReductionDb.end());
        EXPECT_EQ (busiest - report.maxReductionDb.begin(), m.busiestBand);
        EXPECT_GT (*busiest, 0.5f) << "it does something to the demo";
        EXPECT_LE (*busiest, m.mostReduction);
        EXPECT_TRUE (std::isfinite (report.out.peak) && report.out.peak < 1.0f) << report.out.peak;
    }
}

// The default program is the plug-in's defaults; a program leaves the host's bypass and the
// project's theme alone.
TEST (FactoryPresets, DefaultProgramAndWhatAProgramLeavesAlone)
{
    removePreferenceFiles();
    TarnAudioProcessor processor;
    processor.toggleTheme();
    setValue (processor, "bypass", 1.0f);
    processor.setCurrentProgram (5);
    EXPECT_NE (rawValue (processor, "bands"), 4.0f);
    processor.setCurrentProgram (0);
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto isDefault = std::abs (ranged->getValue() - ranged->getDefaultValue()) < 1e-6f;
        EXPECT_TRUE (ranged->getParameterID() == "bypass" || isDefault) << ranged->getParameterID();
    }
    EXPECT_EQ (rawValue (processor, "bypass"), 1.0f);
    EXPECT_TRUE (processor.ioDark());

    // Out of range: nothing changes.
    processor.setCurrentProgram (99);
    processor.setCurrentProgram (-1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (99), "");
    removePreferenceFiles();
}
