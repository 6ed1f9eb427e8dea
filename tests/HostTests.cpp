// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting and checks what a host sees.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct BundleCase
{
    const char* format;
    const char* path;
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    // Keep any installed copy of the plug-in out of the LV2 world: only the bundle under test loads.
    ::setenv ("LV2_PATH", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toRawUTF8(), 1);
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

        instance->setPlayConfigDetails (2, 2, 48000.0, blockSize);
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

    // LV2 applies parameter changes on the next run; the plug-in's latency update is asynchronous.
    void processBlocks (int count)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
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

TEST_P (HostedBundle, ShowsTheNameAndTheParameterList)
{
    EXPECT_EQ (description.name, "OV Ruvozidov Ruvi");
    EXPECT_EQ (description.manufacturerName, "OV");
    EXPECT_FALSE (description.isInstrument);

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 82);

    juce::StringArray names;
    for (auto* p : params)
        names.add (p->getName (100));

    EXPECT_EQ (names[0], "Bands");
    EXPECT_EQ (names[1], "Phase");
    EXPECT_EQ (names[2], "Stereo Link");
    EXPECT_EQ (names[3], "Crossover 1");
    EXPECT_EQ (names[7], "Crossover 5");
    EXPECT_EQ (names[8], "Band 1 Threshold");
    EXPECT_EQ (names[18], "Band 1 Bypass");
    EXPECT_EQ (names[19], "Band 2 Threshold");
    EXPECT_EQ (names[73], "Band 6 Bypass");
    EXPECT_EQ (names[74], "Input Gain");
    EXPECT_EQ (names[81], "Live");

    const std::vector<std::pair<int, const char*>> labels {
        { 2, "%" }, { 3, "Hz" }, { 8, "dB" }, { 9, ":1" }, { 11, "ms" }, { 12, "ms" }, { 15, "%" }, { 74, "dB" }, { 78, "Hz" },
    };
    for (const auto& [index, label] : labels)
        EXPECT_EQ (params[index]->getLabel(), label) << names[index];

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass, params[77]);
}

TEST_P (HostedBundle, PassesAudioThroughUnchanged)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> original (buffer);

    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (c, i), original.getSample (c, i)) << "channel " << c << " sample " << i;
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

    threshold->setValueNotifyingHost (0.25f);
    bands->setValueNotifyingHost (1.0f);
    processBlocks (2);
    const auto savedThreshold = threshold->getCurrentValueAsText();
    EXPECT_EQ (savedThreshold, "-45.0");

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    threshold->setValueNotifyingHost (0.9f);
    bands->setValueNotifyingHost (0.0f);
    processBlocks (2);
    EXPECT_NE (threshold->getCurrentValueAsText(), savedThreshold);

    instance->setStateInformation (state.getData(), (int) state.getSize());
    processBlocks (2);
    EXPECT_EQ (threshold->getCurrentValueAsText(), savedThreshold);
    EXPECT_EQ (bands->getCurrentValueAsText(), "6");
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          HostedBundle,
                          ::testing::Values (BundleCase { "VST3", RUVI_VST3_BUNDLE }, BundleCase { "LV2", RUVI_LV2_BUNDLE }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace
