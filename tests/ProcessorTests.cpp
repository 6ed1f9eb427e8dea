/*
 * Checks the processor as a host sees it: which bus layouts it accepts, what it reports about
 * itself, when its latency changes and what it does to the audio. Parameters are changed through
 * setValue, which takes effect at once, while the latency that follows from them is set by an
 * asynchronous update. A test that changes a setting after preparing therefore calls
 * deliverMessages before it expects a new latency, unless it prepares again. The processors are
 * local to their tests, so no settings pass from one test to the next. The last test needs no
 * processor and only asks JUCE which audio device types it offers.
 */
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

using namespace ruvitest;

namespace
{
using Set = juce::AudioChannelSet;

// The order of adding gives the bus index, so the main input must go in before the sidechain. An
// empty optional leaves the layout with one input bus, whereas Set::disabled() adds a second bus
// without channels; hosts may present either, and both are tried below.
juce::AudioProcessor::BusesLayout layout (Set in, Set out, std::optional<Set> sidechain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    if (sidechain)
        l.inputBuses.add (*sidechain);
    l.outputBuses.add (out);
    return l;
}

// Counts only the notifications that flag a latency change, so other processor changes cannot
// disturb the count. The processor keeps a plain pointer to its listener, so a test removes the
// watcher again when it is done.
struct LatencyWatcher final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};
} // namespace

// Main input and output must be the same set, and that set must be mono or stereo. The sidechain
// may be missing, off, mono or stereo, whatever the width of the main buses.
TEST (HostContract, AcceptsOnlyMatchingMonoOrStereoMainBuses)
{
    TarnAudioProcessor processor;
    const auto mono = Set::mono();
    const auto stereo = Set::stereo();
    const auto off = Set::disabled();

    // Matching alone is not enough: LCR, 5.1 and disabled main buses have equal input and output
    // and are still refused. The name only labels a failure.
    const std::vector<std::tuple<const char*, juce::AudioProcessor::BusesLayout, bool>> cases {
        { "mono", layout (mono, mono, {}), true },
        { "stereo", layout (stereo, stereo, {}), true },
        { "mono, sidechain off", layout (mono, mono, off), true },
        { "mono, mono sidechain", layout (mono, mono, mono), true },
        { "mono, stereo sidechain", layout (mono, mono, stereo), true },
        { "stereo, mono sidechain", layout (stereo, stereo, mono), true },
        { "stereo, stereo sidechain", layout (stereo, stereo, stereo), true },
        { "stereo in, mono out", layout (stereo, mono, {}), false },
        { "mono in, stereo out", layout (mono, stereo, {}), false },
        { "LCR main", layout (Set::createLCR(), Set::createLCR(), {}), false },
        { "5.1 main", layout (Set::create5point1(), Set::create5point1(), {}), false },
        { "quad sidechain", layout (stereo, stereo, Set::quadraphonic()), false },
        { "main disabled", layout (off, off, {}), false },
    };

    for (const auto& [name, l, accepted] : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (l), accepted) << name;
}

TEST (HostContract, DeclaresItsBusesAndAnswersTheFixedQuestions)
{
    TarnAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "OV Ruvozidov");
    EXPECT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    // The sidechain bus exists from the start but is off, so a new instance has two input buses of
    // which only the main one carries channels. Its default layout is still stereo.
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());

    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    // Holds for a new processor with default settings, before any prepareToPlay.
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // The defaults under a name, then the factory presets (their own tests are in PresetTests).
    EXPECT_EQ (processor.getNumPrograms(), 9);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Nine programs are numbered 0 to 8, so 9 is the first index past the end.
    EXPECT_EQ (processor.getProgramName (9), "");
}

TEST (HostContract, HostBypassDrivesTheBypassParameter)
{
    TarnAudioProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Compares pointers: the host must get the very parameter held in the state, or its bypass and
    // the plug-in's own would drift apart.
    EXPECT_EQ (bypass, processor.ioState().getParameter ("bypass"));

    bypass->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (processor.ioState().getRawParameterValue ("bypass")->load(), 1.0f);
    // A band's bypass is a parameter of its own and must not move with the host's.
    EXPECT_FLOAT_EQ (processor.ioState().getRawParameterValue ("b1_bypass")->load(), 0.0f);
}

TEST (HostContract, AnswersTheSharedKitThroughIoHost)
{
    TarnAudioProcessor processor;
    juce::AudioProcessor& asProcessor = processor;
    // The cast starts from the JUCE base class, so it succeeds only if the processor really
    // inherits IoHost.
    auto* host = dynamic_cast<family::IoHost*> (&asProcessor);
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (&host->ioState(), &processor.ioState());
    EXPECT_STREQ (host->ioOutputId(), "outGain");
    EXPECT_TRUE (host->ioHasMatch());
    // The id is only a string, so this makes sure it names an existing parameter.
    EXPECT_NE (host->ioState().getParameter (host->ioOutputId()), nullptr);
}

// Walks through the combinations: phase alone gives 2303 samples, live brings it to 0 although
// phase is still on, and switching live off brings 2303 back without touching phase.
TEST (Latency, FollowsPhaseAndLiveAfterTheAsynchronousUpdate)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    setValue (processor, "phase", 1.0f);
    EXPECT_EQ (processor.getLatencySamples(), 0) << "the latency is only set on the message thread";
    deliverMessages();
    EXPECT_EQ (processor.getLatencySamples(), 2303);

    setValue (processor, "live", 1.0f);
    deliverMessages();
    EXPECT_EQ (processor.getLatencySamples(), 0);

    setValue (processor, "live", 0.0f);
    deliverMessages();
    EXPECT_EQ (processor.getLatencySamples(), 2303);

    setValue (processor, "phase", 0.0f);
    deliverMessages();
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (Latency, PrepareSetsTheValueForTheSampleRate)
{
    // The entries lie on both sides of a step: 72000 Hz still has 2303 samples and 88200 Hz
    // already has 4351. The exact rate at which it changes is not pinned here.
    const std::vector<std::pair<double, int>> cases {
        { 44100.0, 2303 }, { 48000.0, 2303 }, { 72000.0, 2303 },
        { 88200.0, 4351 }, { 96000.0, 4351 }, { 192000.0, 4351 },
    };
    for (const auto& [rate, latency] : cases)
    {
        TarnAudioProcessor processor;
        // No messages are delivered in this loop, so the latency expected below has to come from
        // prepareToPlay itself.
        setValue (processor, "phase", 1.0f);
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getLatencySamples(), latency) << rate;
        EXPECT_EQ (processor.displayFeed().sampleRate.load(), rate);

        setValue (processor, "live", 1.0f);
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getLatencySamples(), 0) << rate;
    }
}

TEST (Latency, RestoredStateUpdatesIt)
{
    TarnAudioProcessor source;
    setValue (source, "phase", 1.0f);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    TarnAudioProcessor processor;
    // The source was never prepared. The 4351 samples expected at the end belong to this
    // processor's 96000 Hz, combined with the phase setting from the restored state.
    processor.prepareToPlay (96000.0, 512);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    deliverMessages();
    EXPECT_EQ (processor.getLatencySamples(), 4351);
}

TEST (Latency, ProcessorDestroyedBeforeTheUpdateSetsNothing)
{
    LatencyWatcher watcher;
    {
        TarnAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.addListener (&watcher);
        setValue (processor, "phase", 1.0f);
        // Makes sure an update really is outstanding when the scope closes, as the test would
        // otherwise check nothing.
        EXPECT_TRUE (processor.isUpdatePending());
        processor.removeListener (&watcher);
    }
    deliverMessages();
    EXPECT_EQ (watcher.latencyChanges, 0);

    // The same sequence on a living processor does report the change.
    TarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // Added after prepareToPlay, so only the change of phase can be counted. The count is still 0
    // from the first half.
    processor.addListener (&watcher);
    setValue (processor, "phase", 1.0f);
    deliverMessages();
    processor.removeListener (&watcher);
    EXPECT_EQ (watcher.latencyChanges, 1);
}

TEST (AudioPath, BlocksBeforePrepareLeaveTheInputAlone)
{
    TarnAudioProcessor processor;
    // Both settings would alter the signal if any processing ran, so bit-equal samples show that
    // the block was passed through untouched.
    setValue (processor, "phase", 1.0f);
    setValue (processor, "inGain", 6.0f);
    juce::AudioBuffer<float> buffer (4, 300);
    juce::Random random (3);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 300; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    const auto original = buffer;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (AudioPath, NeutralSettingsInLinearPhaseGiveTheDelayedInput)
{
    for (const auto channels : { 1, 2 })
    {
        TarnAudioProcessor processor;
        const auto set = channels == 1 ? Set::mono() : Set::stereo();
        // The layout has to be in place before prepareToPlay. The sidechain is stereo even with a
        // mono main bus, which gives blocks of three channels and then of four.
        ASSERT_TRUE (processor.setBusesLayout (layout (set, set, Set::stereo())));
        // A ratio of 1 means no gain change at any level, so only the delay of the linear-phase
        // path should remain.
        for (int n = 0; n < 6; ++n)
            setValue (processor, TarnAudioProcessor::bandId (n, "ratio").toRawUTF8(), 1.0f);
        setValue (processor, "phase", 1.0f);
        processor.prepareToPlay (48000.0, 512);
        // An assertion rather than an expectation, because the comparison below uses 2303 as its
        // offset.
        ASSERT_EQ (processor.getLatencySamples(), 2303);

        // Main channels first, then the sidechain's two, which the plug-in must leave alone.
        const int total = 512 * 12;
        juce::AudioBuffer<float> input (channels + 2, total);
        juce::Random random (7);
        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int i = 0; i < total; ++i)
                input.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < total; pos += 512)
        {
            // Refers to the samples of output from pos onwards without copying them, so
            // processBlock works in place on the long buffer.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), pos, 512);
            processor.processBlock (block, midi);
        }

        float worst = 0.0f;
        // Output sample 2303 is compared with input sample 0, and so on up to 6143 with 3840.
        // Earlier output lies before the delayed input begins and is not checked.
        for (int c = 0; c < channels; ++c)
            for (int i = 2303; i < total; ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - input.getSample (c, i - 2303)));
        EXPECT_LT (worst, 1e-6f) << channels << " channels";
        // Same index on both sides: the sidechain must come back exact and without the delay.
        for (int c = channels; c < channels + 2; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "sidechain channel " << c;
        // One count for each processBlock call: 6144 samples in blocks of 512.
        EXPECT_EQ (processor.displayFeed().blockCount.load(), 12);
    }
}

// The Standalone's audio settings offer JACK beside ALSA (the device types come from the same
// framework build as the plug-in's).
TEST (Standalone, OffersJackBesideAlsa)
{
    // The manager is only asked for its list of types; the test opens no device.
    juce::AudioDeviceManager devices;
    juce::StringArray types;
    for (auto* type : devices.getAvailableDeviceTypes())
        types.add (type->getTypeName());
    EXPECT_TRUE (types.contains ("ALSA")) << types.joinIntoString (", ");
    EXPECT_TRUE (types.contains ("JACK")) << types.joinIntoString (", ");
}
