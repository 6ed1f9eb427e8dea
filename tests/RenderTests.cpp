#include "dsp/MinimumSplit.h"
#include "tests/fuzz/HostileStates.h"
#include "tools/DemoMaterial.h"
#include "tools/OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command { RUVI_RENDER_EXE };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

juce::AudioBuffer<float> sineBuffer (int channels, int length, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                c,
                i,
                0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 110.0 * c) * i / sampleRate));
    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// The sum of the default four minimum-phase bands of a signal.
juce::AudioBuffer<float> allpassed (const juce::AudioBuffer<float>& input)
{
    tarn::MinimumSplit split;
    split.prepare (48000.0);
    split.setBandCount (4);
    for (const auto& [j, f] : { std::pair { 0, 120.0f }, { 1, 800.0f }, { 2, 4000.0f } })
        split.updateCrossover (j, f);

    const auto n = input.getNumSamples();
    std::array<std::array<std::vector<float>, 2>, 6> bands;
    float* out[6][2];
    for (size_t k = 0; k < 6; ++k)
        for (size_t c = 0; c < 2; ++c)
        {
            bands[k][c].assign ((size_t) n, 0.0f);
            out[k][c] = bands[k][c].data();
        }
    split.process (input.getArrayOfReadPointers(), input.getNumChannels(), n, out);

    juce::AudioBuffer<float> sum (input.getNumChannels(), n);
    sum.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (size_t k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i)
                sum.setSample (c, i, sum.getSample (c, i) + bands[k][(size_t) c][(size_t) i]);
    return sum;
}

// Neutral dynamics: whatever the crossovers and engine do, the output must line up with the input.
juce::StringArray neutralSettings()
{
    juce::StringArray args;
    for (int n = 1; n <= 6; ++n)
        args.addArray ({ "--set", "b" + juce::String (n) + "_ratio=1" });
    return args;
}

class RendererProgram : public ::testing::Test
{
protected:
    juce::TemporaryFile folderFile;
    juce::File folder;

    void SetUp() override
    {
        folder = folderFile.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST (OfflineRenderer, ParsesParameterValuesInTheirOwnUnits)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    TarnAudioProcessor processor;
    tools::OfflineRenderer renderer (processor);

    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> expected; // nothing: must be refused
    };
    const std::vector<Case> cases {
        { "b1_thr", "-20", -20.0f }, { "b1_thr", " -60 ", -60.0f }, { "b1_thr", "-61", {} },
        { "b1_thr", "abc", {} },     { "b1_thr", "", {} },          { "b1_thr", "1e400", {} },
        { "phase", "Linear", 1.0f }, { "phase", "minimum", 0.0f },  { "phase", "1", 1.0f },
        { "phase", "2", {} },        { "phase", "Steep", {} },      { "bypass", "on", 1.0f },
        { "bypass", "0", 0.0f },     { "bypass", "maybe", {} },     { "bands", "3", 3.0f },
        { "bands", "7", {} },        { "bands", "3.5", {} },        { "freq2", "799.96", 800.0f },
        { "nope", "1", {} },
    };

    for (const auto& c : cases)
    {
        const auto error = renderer.setParameter (c.id, c.text);
        SCOPED_TRACE (std::string (c.id) + "=" + c.text);
        if (c.expected)
        {
            EXPECT_FALSE (error.has_value()) << *error;
            EXPECT_FLOAT_EQ (processor.ioState().getRawParameterValue (c.id)->load(), *c.expected);
        }
        else
        {
            EXPECT_TRUE (error.has_value());
        }
    }
    EXPECT_EQ (*renderer.setParameter ("nope", "1"), "unknown parameter ID 'nope'");
}

TEST (OfflineRenderer, RemovesTheLatencyAtEveryBlockSize)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto input = tools::makeDemoMaterial (48000.0, 1.0);

    for (const auto& [phase, blockSize] : std::vector<std::pair<const char*, int>> { { "Minimum", 512 },
                                                                                     { "Linear", 512 },
                                                                                     { "Linear", 37 },
                                                                                     { "Linear", 4096 } })
    {
        TarnAudioProcessor processor;
        tools::OfflineRenderer renderer (processor);
        for (int n = 0; n < 6; ++n)
            ASSERT_FALSE (renderer.setParameter (TarnAudioProcessor::bandId (n, "ratio"), "1"));
        ASSERT_FALSE (renderer.setParameter ("phase", phase));

        juce::AudioBuffer<float> output;
        tools::RenderReport report;
        ASSERT_FALSE (renderer.render (input, 48000.0, blockSize, nullptr, output, report));
        SCOPED_TRACE (std::string (phase) + " block " + std::to_string (blockSize));
        const auto linear = std::string (phase) == "Linear";
        EXPECT_EQ (report.latencySamples, linear ? 2303 : 0);
        EXPECT_EQ (output.getNumSamples(), input.getNumSamples());
        // Neutral dynamics: linear phase gives the input itself once aligned, minimum phase the
        // input turned by the crossovers' allpasses.
        EXPECT_LT (largestDifference (output, linear ? input : allpassed (input)), 1e-5f);
        EXPECT_NEAR (report.out.rms, report.in.rms, report.in.rms * 1e-3f);
    }
}

TEST (OfflineRenderer, DefaultSettingsCompressTheDemo)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    TarnAudioProcessor processor;
    tools::OfflineRenderer renderer (processor);
    juce::AudioBuffer<float> output;
    tools::RenderReport report;
    ASSERT_FALSE (renderer.render (tools::makeDemoMaterial (48000.0), 48000.0, 512, nullptr, output, report));

    EXPECT_EQ (report.bands, 4);
    EXPECT_GT (*std::max_element (report.maxReductionDb.begin(), report.maxReductionDb.end()), 3.0f);
    EXPECT_LT (report.out.rms, report.in.rms);
    EXPECT_EQ (report.maxReductionDb[4], 0.0f);
}

TEST (OfflineRenderer, HonoursTheIoStageLikeAHost)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto input = tools::makeDemoMaterial (48000.0);
    const auto render = [&] (const std::vector<std::pair<const char*, const char*>>& settings)
    {
        TarnAudioProcessor processor;
        tools::OfflineRenderer renderer (processor);
        for (const auto& [id, value] : settings)
            EXPECT_FALSE (renderer.setParameter (id, value));
        juce::AudioBuffer<float> output;
        tools::RenderReport report;
        EXPECT_FALSE (renderer.render (input, 48000.0, 512, nullptr, output, report));
        return report;
    };

    const auto matched = render ({ { "inGain", "6" }, { "gainMatch", "on" } });
    EXPECT_NEAR (matched.out.weightedPowerDb, matched.in.weightedPowerDb, 1.0);

    const auto louder = render (
        { { "outGain", "6" }, { "b1_ratio", "1" }, { "b2_ratio", "1" }, { "b3_ratio", "1" }, { "b4_ratio", "1" } });
    EXPECT_NEAR (louder.out.weightedPowerDb - louder.in.weightedPowerDb, 6.0, 0.1);
    EXPECT_GE (louder.out.truePeak, louder.out.peak);

    const auto bypassed = render ({ { "bypass", "on" }, { "b1_thr", "-60" } });
    EXPECT_NEAR (bypassed.out.weightedPowerDb, bypassed.in.weightedPowerDb, 1e-6);
    EXPECT_EQ (bypassed.maxReductionDb[0], 0.0f) << "the engine does not run while bypassed";
}

TEST (OfflineRenderer, DemoMaterialIsProgramLike)
{
    const auto demo = tools::makeDemoMaterial (48000.0);
    const auto stats = tools::SignalStats::of (demo);
    EXPECT_EQ (demo.getNumChannels(), 2);
    EXPECT_EQ (demo.getNumSamples(), 8 * 48000);
    EXPECT_NEAR (stats.peak, 0.7f, 1e-4f);
    // Crest factor of real music, not a test tone; the second half is louder than the first.
    EXPECT_GT (stats.peak / stats.rms, 3.0f);
    EXPECT_GT (demo.getRMSLevel (0, 4 * 48000, 4 * 48000), 1.4f * demo.getRMSLevel (0, 0, 4 * 48000));
    EXPECT_GT (largestDifference (demo, tools::makeDemoMaterial (44100.0)), 0.0f);
}

TEST_F (RendererProgram, RendersAFileAlignedWithItsInput)
{
    const auto in = folder.getChildFile ("in put.wav");
    const auto out = folder.getChildFile ("out.wav");
    const auto preset = folder.getChildFile ("preset.state");
    const auto source = sineBuffer (2, 96000, 96000.0);
    writeWav (in, source, 96000.0);

    auto args = juce::StringArray { in.getFullPathName(),
                                    "-o",
                                    out.getFullPathName(),
                                    "--set",
                                    "phase=Linear",
                                    "--save-state",
                                    preset.getFullPathName(),
                                    "--block",
                                    "300" };
    args.addArray (neutralSettings());
    const auto run = runRenderer (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("latency  4351 samples")) << run.output;
    EXPECT_TRUE (run.output.contains ("96000 Hz, stereo")) << run.output;

    double rate = 0.0;
    const auto rendered = readWav (out, rate);
    EXPECT_EQ (rate, 96000.0);
    ASSERT_EQ (rendered.getNumSamples(), source.getNumSamples());
    EXPECT_LT (largestDifference (rendered, source), 1e-4f);

    // The preset carries the settings into the next render.
    juce::MemoryBlock block;
    ASSERT_TRUE (preset.loadFileAsData (block));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "phase")->getDoubleAttribute ("value"), 1.0);

    const auto again =
        runRenderer ({ in.getFullPathName(), "-o", out.getFullPathName(), "--state", preset.getFullPathName() });
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("latency  4351 samples")) << again.output;
}

TEST_F (RendererProgram, RendersTheDemoWithoutAnInput)
{
    const auto out = folder.getChildFile ("demo.wav");
    const auto run = runRenderer ({ "-o", out.getFullPathName(), "--bits", "24", "--channels", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("generated demo material")) << run.output;
    EXPECT_TRUE (run.output.contains ("max gain reduction per band  1: ")) << run.output;
    EXPECT_TRUE (run.output.contains ("true peak in ")) << run.output;
    EXPECT_TRUE (run.output.contains ("(K-weighted, as the gain match hears it)")) << run.output;

    double rate = 0.0;
    const auto rendered = readWav (out, rate);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (rendered.getNumChannels(), 1);
    EXPECT_EQ (rendered.getNumSamples(), 8 * 48000);
    EXPECT_GT (rendered.getMagnitude (0, 0, rendered.getNumSamples()), 0.1f);
}

TEST_F (RendererProgram, RefusesBadRequestsWithAClearMessage)
{
    const auto in = folder.getChildFile ("in.wav");
    writeWav (in, sineBuffer (1, 4800, 48000.0), 48000.0);
    const auto before = in.loadFileAsString();
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("this is not audio");
    const auto badState = folder.getChildFile ("bad.state");
    badState.replaceWithText ("VC2! nonsense");
    // Deep enough to overflow the stack of a recursive XML parser.
    const auto deepState = folder.getChildFile ("deep.state");
    for (const auto& block : hostile::blocks())
        if (block.name == "deep-nesting-25600")
            deepState.replaceWithData (block.bytes.data(), block.bytes.size());

    const std::vector<std::pair<juce::StringArray, const char*>> cases {
        { { folder.getChildFile ("missing.wav").getFullPathName() }, "input file not found" },
        { { notAudio.getFullPathName() }, "cannot read" },
        { { in.getFullPathName(), "-o", in.getFullPathName() }, "refusing to overwrite" },
        { { in.getFullPathName(), "--set", "b1_thr=-99" }, "outside the range" },
        { { in.getFullPathName(), "--set", "bogus=1" }, "unknown parameter ID 'bogus'" },
        { { in.getFullPathName(), "--set", "b1_thr" }, "needs ID=VALUE" },
        { { in.getFullPathName(), "--state", badState.getFullPathName() }, "not a saved state" },
        { { in.getFullPathName(), "--state", deepState.getFullPathName() }, "not a saved state" },
        { { in.getFullPathName(), "--bits", "16" }, "--bits does not accept 16" },
        { { in.getFullPathName(), "--frobnicate" }, "unknown option" },
        { { in.getFullPathName(), "--block" }, "needs a value" },
    };

    for (const auto& [args, message] : cases)
    {
        const auto run = runRenderer (args);
        EXPECT_NE (run.exitCode, 0) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (message)) << run.output;
    }
    EXPECT_EQ (in.loadFileAsString(), before);
}
