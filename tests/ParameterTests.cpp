/*
 * Pins down the plug-in's parameters as a host sees them. A table written out by hand is compared
 * entry by entry with the processor's own list, so its order counts as much as its contents. The
 * later tests write through the parameter objects and read the plain values back from the state
 * tree, which covers rounding to steps, skewed ranges and values that must survive a change of
 * band count. Each test builds its own processor, so no values carry over between them.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Selects which JUCE parameter class an entry must be; the switch at the end of the table test
// does the matching.
enum class Kind
{
    floating,
    toggle,
    integer,
    choice
};

// One row of the table. Rows are filled by position, so the order of these fields must match every
// braced initialiser below.
struct Expected
{
    juce::String id;
    juce::String name;
    Kind kind;
    float start, end, interval;
    float halfTravel; // value at normalised 0.5
    // In real units, not normalised: -24 for a threshold in dB.
    float defaultValue;
    juce::String label;
    // The text without its unit, which is held in label: "-24.0" here and "dB" there.
    juce::String defaultText;
};

Expected floating (juce::String id,
                   juce::String name,
                   float start,
                   float end,
                   float interval,
                   float half,
                   float def,
                   juce::String label,
                   juce::String text)
{
    return { std::move (id),    std::move (name), Kind::floating, start, end, interval, half, def,
             std::move (label), std::move (text) };
}

Expected toggle (juce::String id, juce::String name)
{
    // A toggle counts as a range of 0 to 1 in steps of 1 that starts off. Its half travel is
    // filled in but not compared.
    return { std::move (id), std::move (name), Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, "Off" };
}

// The whole public vocabulary, written out as a host sees it.
std::vector<Expected> expectedParameters()
{
    // The order is part of the contract: 3 general entries, 5 crossovers, 6 bands of 11 and 8
    // closing entries make 82.
    std::vector<Expected> list;
    list.push_back ({ "bands", "Bands", Kind::integer, 2.0f, 6.0f, 1.0f, 4.0f, 4.0f, {}, "4" });
    // A choice's range is that of its indices, so 0 to 1 means two options, with index 0 as the
    // default.
    list.push_back ({ "phase", "Phase", Kind::choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, "Minimum" });
    list.push_back (floating ("link", "Stereo Link", 0, 100, 1, 50, 100, "%", "100"));

    const std::array<float, 5> freqDefaults { 120, 800, 4000, 10000, 16000 };
    const std::array<const char*, 5> freqTexts { "120.0", "800.0", "4000.0", "10000.0", "16000.0" };
    // Ids count from 1 and the arrays from 0, hence the k - 1.
    for (int k = 1; k <= 5; ++k)
        list.push_back (floating ("freq" + juce::String (k),
                                  "Crossover " + juce::String (k),
                                  20,
                                  20000,
                                  0.1f,
                                  1000,
                                  freqDefaults[(size_t) k - 1],
                                  "Hz",
                                  freqTexts[(size_t) k - 1]));

    for (int n = 1; n <= 6; ++n)
    {
        // For n = 3 and "att" this gives "b3_att".
        const auto id = [n] (const char* suffix) { return "b" + juce::String (n) + "_" + suffix; };
        const auto name = [n] (const char* word) { return "Band " + juce::String (n) + " " + word; };
        list.push_back (floating (id ("thr"), name ("Threshold"), -60, 0, 0.1f, -30, -24, "dB", "-24.0"));
        // Half travel at 4 shows a skewed range; a linear one from 1 to 20 would sit at 10.5.
        list.push_back (floating (id ("ratio"), name ("Ratio"), 1, 20, 0.1f, 4, 3, ":1", "3.0"));
        list.push_back (floating (id ("knee"), name ("Knee"), 0, 24, 0.1f, 12, 6, "dB", "6.0"));
        list.push_back (floating (id ("att"), name ("Attack"), 0.1f, 250, 0.01f, 15, 15, "ms", "15.00"));
        list.push_back (floating (id ("rel"), name ("Release"), 10, 2000, 1, 200, 150, "ms", "150"));
        list.push_back (floating (id ("range"), name ("Range"), 0, 40, 0.1f, 20, 24, "dB", "24.0"));
        list.push_back (floating (id ("gain"), name ("Gain"), -24, 24, 0.1f, 0, 0, "dB", "0.0"));
        list.push_back (floating (id ("color"), name ("Color"), 0, 100, 1, 50, 0, "%", "0"));
        list.push_back (toggle (id ("expand"), name ("Expand")));
        list.push_back (toggle (id ("solo"), name ("Solo")));
        list.push_back (toggle (id ("bypass"), name ("Bypass")));
    }

    list.push_back (floating ("inGain", "Input Gain", -24, 24, 0.1f, 0, 0, "dB", "0.0"));
    list.push_back (floating ("outGain", "Output Gain", -24, 24, 0.1f, 0, 0, "dB", "0.0"));
    list.push_back (toggle ("gainMatch", "Gain Match"));
    // The plug-in's own bypass, separate from the bands' "b1_bypass" to "b6_bypass".
    list.push_back (toggle ("bypass", "Bypass"));
    list.push_back (floating ("scFilter", "Sidechain Filter", 20, 1000, 1, 120, 20, "Hz", "20"));
    list.push_back (toggle ("scListen", "Sidechain Listen"));
    list.push_back (toggle ("delta", "Delta"));
    list.push_back (toggle ("live", "Live"));
    return list;
}

juce::RangedAudioParameter& ranged (juce::AudioProcessorParameter* p)
{
    // The cast gives null for a null pointer as well as for a wrong type, so an unknown id also
    // ends in the exception, which GoogleTest reports as a failure of the running test.
    auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
    if (r == nullptr)
        throw std::runtime_error ("parameter is not ranged");
    return *r;
}

// Takes the host's 0 to 1 value and returns the plain value the processor then holds, after the
// parameter's own rounding. The id must exist, since the pointer is used unchecked.
float valueAtNormalised (TarnAudioProcessor& processor, const juce::String& id, float normalised)
{
    auto* p = processor.ioState().getParameter (id);
    p->setValueNotifyingHost (normalised);
    return processor.ioState().getRawParameterValue (id)->load();
}
} // namespace

TEST (ParameterSet, EveryParameterIsWhatTheHostExpects)
{
    TarnAudioProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = expectedParameters();

    ASSERT_EQ (expected.size(), 82u);
    // Both sizes are fatal checks, because the loop uses one index for both lists.
    ASSERT_EQ (params.size(), 82);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& want = expected[i];
        auto& p = ranged (params[(int) i]);
        // Adds the parameter's id to any failure in this pass of the loop.
        SCOPED_TRACE (want.id.toStdString());

        EXPECT_EQ (p.getParameterID(), want.id);
        EXPECT_EQ (p.getName (100), want.name);
        EXPECT_EQ (p.getLabel(), want.label);
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_FALSE (p.isOrientationInverted());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, want.start);
        EXPECT_FLOAT_EQ (range.end, want.end);
        EXPECT_FLOAT_EQ (range.interval, want.interval);
        // JUCE keeps defaults normalised, so this one is converted back to real units before
        // comparing.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), want.defaultValue, 1e-4f);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 1024), want.defaultText);

        // Half travel only means something for continuous and counted values.
        if (want.kind == Kind::floating || want.kind == Kind::integer)
        {
            // The tolerance is relative plus a small fixed part: about 0.0031 for a half travel of
            // -30, and still 0.0001 where it is 0.
            EXPECT_NEAR (p.convertFrom0to1 (0.5f), want.halfTravel, std::abs (want.halfTravel) * 1e-4f + 1e-4f);
        }

        switch (want.kind)
        {
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&p), nullptr); break;
            case Kind::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&p), nullptr); break;
            case Kind::integer: EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&p), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&p), nullptr); break;
        }
    }
}

TEST (ParameterSet, BandIdsAreBuiltFromTheZeroBasedSlot)
{
    EXPECT_EQ (TarnAudioProcessor::bandId (0, "thr"), "b1_thr");
    EXPECT_EQ (TarnAudioProcessor::bandId (5, "bypass"), "b6_bypass");
    EXPECT_EQ (TarnAudioProcessor::bandId (0, "color"), "b1_color");
}

TEST (ParameterSet, HostValuesSnapToTheStepCountedFromTheStart)
{
    TarnAudioProcessor processor;
    auto& attack = ranged (processor.ioState().getParameter ("b3_att"));
    auto& freq = ranged (processor.ioState().getParameter ("freq2"));

    // Steps count from 0.1, so 14.999 lies 1489.9 steps up, rounds to 1490 and lands on 15.
    // Likewise 799.96 is 7799.6 steps above 20 and becomes 800.
    EXPECT_FLOAT_EQ (valueAtNormalised (processor, "b3_att", attack.getNormalisableRange().convertTo0to1 (14.999f)),
                     15.0f);
    EXPECT_FLOAT_EQ (valueAtNormalised (processor, "freq2", freq.getNormalisableRange().convertTo0to1 (799.96f)),
                     800.0f);
    // Relies on the 15 ms set above, so it has to stay ahead of the next write to the same
    // parameter.
    EXPECT_EQ (attack.getCurrentValueAsText(), "15.00");
    // 0.1 + 0.01 * k: a value between steps lands on the nearest one.
    EXPECT_NEAR (valueAtNormalised (processor, "b3_att", attack.getNormalisableRange().convertTo0to1 (0.1049f)),
                 0.1f,
                 1e-6f);
}

TEST (ParameterSet, SkewPutsTheGivenValueAtHalfTravel)
{
    TarnAudioProcessor processor;
    const std::vector<std::pair<juce::String, float>> cases {
        { "freq1", 1000.0f }, { "freq5", 1000.0f },   { "b2_ratio", 4.0f }, { "b6_att", 15.0f },
        { "b4_rel", 200.0f }, { "scFilter", 120.0f }, { "b1_thr", -30.0f }, { "link", 50.0f },
    };
    // Unlike the table test, this reads the value back after it has been set, so rounding to the
    // step is included and the tolerance is ten times wider.
    for (const auto& [id, half] : cases)
        EXPECT_NEAR (valueAtNormalised (processor, id, 0.5f), half, std::abs (half) * 1e-3f + 1e-3f) << id;
}

TEST (ParameterSet, UnusedSlotsKeepTheirValuesWhenTheBandCountChanges)
{
    TarnAudioProcessor processor;
    auto& tree = processor.ioState();
    // Takes real units and normalises them, as setValueNotifyingHost expects 0 to 1.
    auto set = [&] (const juce::String& id, float value)
    {
        auto& p = ranged (tree.getParameter (id));
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    };

    // All three values sit exactly on a step (-41.5 is 185 steps of 0.1 above -60), so rounding
    // cannot shift them and any difference at the end comes from changing the band count.
    set ("b3_thr", -41.5f);
    set ("b6_ratio", 12.0f);
    set ("freq3", 5000.0f);
    set ("bands", 2.0f);
    // Confirms that the count really dropped to 2 before it is raised again; otherwise the checks
    // below would prove nothing.
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("bands")->load(), 2.0f);
    set ("bands", 6.0f);

    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("b3_thr")->load(), -41.5f);
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("b6_ratio")->load(), 12.0f);
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("freq3")->load(), 5000.0f);
}
