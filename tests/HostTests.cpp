// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting and checks what a host sees.
#include "kit/prefs/Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
struct BundleCase
{
    const char* format;
    const char* path;
    bool allBuses; // false: the layout a host starts with, the sidechain bus off
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    // JUCE's LV2 host also loads ~/.lv2; the test binary's own HOME keeps an installed copy of
    // the plug-in (same URI) out of the way, so only the bundle under test loads.
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostedBundle : public ::testing::TestWithParam<BundleCase>
{
protected:
    void SetUp() override
    {
        format = makeFormat (GetParam().format);
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().path);
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << GetParam().path;
        description = *types[0];

        juce::String error;
        instance = format->createInstanceFromDescription (description, 48000.0, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;

        // With the sidechain bus off (the default), JUCE's LV2 host leaves its optional ports
        // unconnected, as other LV2 hosts may; with every bus on, it connects them all.
        if (GetParam().allBuses)
            instance->enableAllBuses();
        instance->prepareToPlay (48000.0, blockSize);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        format.reset();
    }

    juce::AudioProcessorParameter* parameter (const juce::String& name) const
    {
        for (auto* p : instance->getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // A host's buffer holds every channel of every bus; an LV2 sidechain's ports always exist.
    juce::AudioBuffer<float> hostBuffer() const
    {
        juce::AudioBuffer<float> buffer (
            juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
            blockSize);
        buffer.clear();
        return buffer;
    }

    // LV2 applies parameter changes on the next run; the plug-in's latency update is asynchronous.
    void processBlocks (int count)
    {
        auto buffer = hostBuffer();
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    int waitForLatency (int expected)
    {
        for (int i = 0; i < 200 && instance->getLatencySamples() != expected; ++i)
            processBlocks (1);
        return instance->getLatencySamples();
    }

    static constexpr int blockSize = 512;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

juce::StringArray parameterNamesInOrder()
{
    juce::StringArray names { "Bands", "Phase", "Stereo Link" };
    for (int k = 1; k <= 5; ++k)
        names.add ("Crossover " + juce::String (k));
    for (int n = 1; n <= 6; ++n)
        for (const auto* word : { "Threshold",
                                  "Ratio",
                                  "Knee",
                                  "Attack",
                                  "Release",
                                  "Range",
                                  "Gain",
                                  "Color",
                                  "Expand",
                                  "Solo",
                                  "Bypass" })
            names.add ("Band " + juce::String (n) + " " + word);
    names.addArray ({ "Input Gain",
                      "Output Gain",
                      "Gain Match",
                      "Bypass",
                      "Sidechain Filter",
                      "Sidechain Listen",
                      "Delta",
                      "Live" });
    return names;
}

TEST_P (HostedBundle, ShowsTheNameAndTheParameterList)
{
    EXPECT_EQ (description.name, "OV Ruvozidov Ruvi");
    EXPECT_EQ (description.manufacturerName, "OV");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    const auto& params = instance->getParameters();
    juce::StringArray names;
    for (auto* p : params)
        names.add (p->getName (100));

    auto expected = parameterNamesInOrder();
    ASSERT_EQ (expected.size(), 82);
    if (juce::String (GetParam().format) == "VST3")
    {
        // The framework's program-change parameter follows ours: VST3 hosts switch programs with it.
        EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|") + "|Program");
    }
    else
    {
        // LV2: every parameter a control port in the same order, but the bypass, which is the
        // lv2:enabled port (the host lists it first, as its own bypass).
        expected.removeString ("Bypass");
        EXPECT_EQ (names.joinIntoString ("|"), "Bypass|" + expected.joinIntoString ("|"));
    }

    // JUCE's LV2 wrapper publishes no units, so only the VST3 host sees the labels.
    const std::vector<std::pair<const char*, const char*>> labels {
        { "Stereo Link", "%" },   { "Crossover 1", "Hz" },   { "Band 1 Threshold", "dB" },
        { "Band 2 Ratio", ":1" }, { "Band 3 Attack", "ms" }, { "Band 4 Release", "ms" },
        { "Band 5 Color", "%" },  { "Input Gain", "dB" },    { "Sidechain Filter", "Hz" },
        { "Bands", "" },
    };
    for (const auto& [name, label] : labels)
    {
        if (juce::String (GetParam().format) != "VST3")
            break;
        for (auto* p : params)
        {
            if (p->getName (100) == name)
            {
                EXPECT_EQ (p->getLabel(), label) << name;
            }
        }
    }

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST_P (HostedBundle, NeutralLinearPhaseGivesTheDelayedInput)
{
    for (int n = 1; n <= 6; ++n)
        parameter ("Band " + juce::String (n) + " Ratio")->setValueNotifyingHost (0.0f);
    parameter ("Phase")->setValueNotifyingHost (1.0f);
    ASSERT_EQ (waitForLatency (2303), 2303);

    const int blocks = 12;
    auto buffer = hostBuffer();
    juce::AudioBuffer<float> input (2, blockSize * blocks), output (2, blockSize * blocks);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, b * blockSize, blockSize);
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, b * blockSize, buffer, c, 0, blockSize);
    }

    // The processing started before this signal, so compare only where both are defined.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 2303; i < input.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (output.getSample (c, i) - input.getSample (c, i - 2303)));
    EXPECT_LT (worst, 1e-5f);
}

TEST_P (HostedBundle, ReportsTheLinearPhaseLatency)
{
    EXPECT_EQ (instance->getLatencySamples(), 0);

    auto* phase = parameter ("Phase");
    ASSERT_NE (phase, nullptr);
    phase->setValueNotifyingHost (1.0f);
    EXPECT_EQ (waitForLatency (2303), 2303);

    parameter ("Live")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (waitForLatency (0), 0);
}

TEST_P (HostedBundle, SavesAndRestoresItsStateThroughTheHost)
{
    auto* threshold = parameter ("Band 2 Threshold");
    auto* bands = parameter ("Bands");
    ASSERT_NE (threshold, nullptr);
    ASSERT_NE (bands, nullptr);

    threshold->setValueNotifyingHost (0.25f); // -45 dB
    bands->setValueNotifyingHost (1.0f);      // 6 bands
    processBlocks (2);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    threshold->setValueNotifyingHost (0.9f);
    bands->setValueNotifyingHost (0.0f);
    processBlocks (2);
    EXPECT_NEAR (threshold->getValue(), 0.9f, 1e-3f);

    instance->setStateInformation (state.getData(), (int) state.getSize());
    processBlocks (2);
    EXPECT_NEAR (threshold->getValue(), 0.25f, 1e-4f);
    EXPECT_NEAR (bands->getValue(), 1.0f, 1e-4f);
    EXPECT_NEAR (threshold->getValueForText ("-45"), 0.25f, 1e-4f);
}

TEST_P (HostedBundle, OpensAndDrawsItsEditor)
{
    ASSERT_TRUE (instance->hasEditor());

    // An LV2 plug-in UI is an X11 window, which needs a display these tests do without; the
    // VST3 editor is a component the host can draw off screen.
    if (juce::String (GetParam().format) != "VST3")
        GTEST_SKIP() << "an LV2 editor is an X11 window; this test runs without a display";

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 100);
    EXPECT_GT (editor->getHeight(), 100);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (image.isValid());
    editor.reset();
    processBlocks (2);
}

// What a host does with the window: it opens at the base size with no settings file, a resize
// through the host's constrainer keeps the aspect ratio, and closing it writes the scale.
TEST_P (HostedBundle, EditorOpensAtItsBaseSizeResizesAtItsAspectAndStoresTheScale)
{
    const auto settings = family::sharedSettingsFile();
    settings.deleteFile();
    const auto isVst3 = juce::String (GetParam().format) == "VST3";
    // An LV2 editor is an X11 window. Without a display there is none, and on a bare Xvfb (no
    // window manager) this process stops on an X11 BadAtom error while JUCE's LV2 host opens the
    // UI. pluginval opens the LV2 editor under Xvfb (scripts/pluginval.sh).
    if (! isVst3)
        GTEST_SKIP() << "the LV2 editor needs an X11 display with a window manager; pluginval covers it";

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (editor->getWidth(), 1028);
    EXPECT_EQ (editor->getHeight(), 718);

    if (isVst3)
    {
        // A drag of the window's corner goes through the constrainer, which asks the plug-in.
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        constrainer->setBoundsForComponent (editor.get(), { 0, 0, 1600, 900 }, false, false, true, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1028.0 / 718.0, 0.003)
            << editor->getWidth() << " x " << editor->getHeight();
        EXPECT_NE (editor->getWidth(), 1028);
    }
    editor.reset();
    processBlocks (2);
    ASSERT_TRUE (settings.existsAsFile());
    const auto contents = family::readSettingsFile (settings);
    ASSERT_EQ (contents.values.count ("scale"), 1u);
    // Off screen the host keeps the new size to itself (it tells the plug-in once the window is
    // shown), so the plug-in's window closes at its own size.
    EXPECT_NEAR (contents.values.at ("scale").getDoubleValue(), 1.0, 0.002);
    settings.deleteFile();
}

TEST_P (HostedBundle, ProcessesAudioInItsBusLayout)
{
    auto buffer = hostBuffer();
    juce::MidiBuffer midi;
    juce::Random random (5);
    float loudest = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * random.nextFloat() - 0.25f);
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        loudest = std::max (loudest, buffer.getMagnitude (0, blockSize));
    }
    EXPECT_GT (loudest, 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          HostedBundle,
                          ::testing::Values (BundleCase { "VST3", RUVI_VST3_BUNDLE, false },
                                             BundleCase { "VST3", RUVI_VST3_BUNDLE, true },
                                             BundleCase { "LV2", RUVI_LV2_BUNDLE, false },
                                             BundleCase { "LV2", RUVI_LV2_BUNDLE, true }),
                          [] (const auto& testInfo) {
                              return std::string (testInfo.param.format) +
                                     (testInfo.param.allBuses ? "_AllBuses" : "_DefaultBuses");
                          });
} // namespace

// The host's program list: the defaults under a name, then the factory presets, each applied.
TEST_P (HostedBundle, ListsTheFactoryPresets)
{
    juce::StringArray names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add (instance->getProgramName (i));
    juce::StringArray expected {
        "Default",    "Gentle Mix Glue",     "Vocal De-Harsh",          "Bass Tightening",  "De-Mud",
        "Drum Punch", "Broadcast Levelling", "Mastering, Linear Phase", "Sidechain Ducking"
    };
    const auto programs = names;
    // LV2 presets have no order: the host lists them as it finds them.
    if (juce::String (GetParam().format) != "VST3")
    {
        names.sort (false);
        expected.sort (false);
    }
    EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|"));

    instance->setCurrentProgram (programs.indexOf ("Broadcast Levelling"));
    processBlocks (2);
    // Bands run 2 ... 6: 5 bands is 0.75 of the way, 4 bands half.
    EXPECT_NEAR (parameter ("Bands")->getValue(), 0.75f, 1e-6f);
    instance->setCurrentProgram (programs.indexOf ("Default"));
    processBlocks (2);
    EXPECT_NEAR (parameter ("Bands")->getValue(), 0.5f, 1e-6f);
}
