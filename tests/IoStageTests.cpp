// The I/O stage around the band-split path, the meter taps and the true-peak estimator.
#include "kit/audio/IoStage.h"
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

using namespace ruvitest;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.141592653589793;

juce::AudioBuffer<float> noise (int channels, int length, float level, int seed)
{
    juce::AudioBuffer<float> b (channels, length);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * level);
    return b;
}

// Runs the processor over a signal in host blocks and returns the output.
juce::AudioBuffer<float> run (TarnAudioProcessor& processor, const juce::AudioBuffer<float>& input, int block = 480)
{
    // makeCopyOf, not the copy constructor: a copy of a buffer that refers to outside data
    // refers to the same data.
    juce::AudioBuffer<float> out;
    out.makeCopyOf (input);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < input.getNumSamples(); pos += block)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(),
                                       out.getNumChannels(),
                                       pos,
                                       std::min (block, input.getNumSamples() - pos));
        processor.processBlock (view, midi);
    }
    return out;
}

double weightedDb (const juce::AudioBuffer<float>& b, int start, int length)
{
    family::IoStage::Weigher weigher;
    const juce::AudioBuffer<float> part (const_cast<float* const*> (b.getArrayOfReadPointers()),
                                         b.getNumChannels(),
                                         start,
                                         length);
    return 10.0 * std::log10 (weigher.power (part, fs));
}

// A stage run on its own: beginBlock, nothing in between, endBlock.
struct LoneStage
{
    LoneStage()
    {
        stage.inGain = &in;
        stage.outGain = &out;
        stage.gainMatch = &match;
        stage.bypass = &bypass;
        stage.prepare (fs, false);
    }
    void process (juce::AudioBuffer<float>& buffer, int latency = 0)
    {
        if (stage.beginBlock (buffer, buffer.getNumChannels(), latency))
            stage.endBlock (buffer, buffer.getNumChannels());
    }
    std::atomic<float> in { 0.0f }, out { 0.0f }, match { 0.0f }, bypass { 0.0f };
    family::IoStage stage;
};
} // namespace

TEST (IoStage, NeutralGainsTouchNoSample)
{
    LoneStage lone;
    auto buffer = noise (3, 1000, 0.7f, 1);
    const auto original = buffer;
    lone.process (buffer);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (IoStage, GainsRampAndMinusOneHundredIsSilence)
{
    LoneStage lone;
    lone.out = -100.0f;
    lone.stage.prepare (fs, false);
    auto buffer = noise (2, 500, 0.5f, 2);
    lone.process (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 500), 0.0f);

    // From 0 dB to +6 dB: a ramp over the block, then the new gain held; a third channel gets
    // the gains too.
    LoneStage up;
    auto first = noise (3, 480, 0.1f, 3);
    const auto original = first;
    up.in = 6.0f;
    up.process (first);
    const auto g = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_FLOAT_EQ (first.getSample (0, 0), original.getSample (0, 0));
    EXPECT_NEAR (first.getSample (2, 479) / original.getSample (2, 479), 1.0f + (g - 1.0f) * 479.0f / 480.0f, 1e-4f);
    auto second = noise (2, 480, 0.1f, 4);
    const auto again = second;
    up.process (second);
    EXPECT_NEAR (second.getSample (1, 100) / again.getSample (1, 100), g, 1e-5f);
}

TEST (IoStage, KWeightingFollowsTheBs1770Curve)
{
    // The high-pass has the poles of BS.1770's published 48 kHz coefficients and its 1, -2, 1
    // numerator up to a gain.
    family::IoStage::Weigher weigher;
    const juce::AudioBuffer<float> empty (1, 1);
    weigher.power (empty, 48000.0);
    EXPECT_NEAR (weigher.highPass.a1, -1.99004745483398, 1e-6);
    EXPECT_NEAR (weigher.highPass.a2, 0.99007225036621, 1e-6);
    EXPECT_NEAR (weigher.highPass.b1 / weigher.highPass.b0, -2.0, 1e-12);
    EXPECT_NEAR (weigher.highPass.b2 / weigher.highPass.b0, 1.0, 1e-12);

    // Measured response to steady sines against the response of the published coefficients.
    // The shelf here is the cookbook shelf at the standard's frequency, gain and Q, which stays
    // within 0.45 dB of the published one (closest at the ends, furthest near 2 kHz).
    const auto level = [] (double hz)
    {
        family::IoStage::Weigher w;
        juce::AudioBuffer<float> b (1, 48000);
        for (int i = 0; i < 48000; ++i)
            b.setSample (0, i, (float) std::sin (2.0 * pi * hz * i / fs));
        w.power (juce::AudioBuffer<float> (b.getArrayOfWritePointers(), 1, 0, 24000), fs);
        return 10.0 *
               std::log10 (w.power (juce::AudioBuffer<float> (b.getArrayOfWritePointers(), 1, 24000, 24000), fs) / 0.5);
    };
    const std::vector<std::pair<double, double>> published {
        { 20.0, -13.275 }, { 100.0, -1.133 }, { 500.0, 0.042 },
        { 1000.0, 0.698 }, { 2000.0, 3.071 }, { 10000.0, 4.042 },
    };
    for (const auto& [hz, db] : published)
        EXPECT_NEAR (level (hz), db, 0.45) << hz << " Hz";
    EXPECT_NEAR (level (20.0), -13.319, 0.02) << "the high-pass alone sets the bottom";
    EXPECT_NEAR (level (10000.0), 3.998, 0.02);
}

// The input and output weighed in one wide pass give what two stereo passes give, to the bit:
// blocks whose input comes in one run or two (the ring's wrap), music and a decay into the
// flush threshold, where the states are tidied between runs.
TEST (IoStage, WeighingInputAndOutputTogetherMatchesWeighingEachAlone)
{
    using W = family::IoStage::Weigher;
    W togetherIn, togetherOut, aloneIn, aloneOut;
    juce::Random random (5);
    juce::AudioBuffer<float> in (2, 256), out (2, 256);
    for (int block = 0; block < 400; ++block)
    {
        // Noise, then a tail falling by 30 dB a block, down past the flush threshold.
        const auto level = block < 40 ? 0.5f : 0.5f * std::pow (0.03f, (float) (block - 40));
        for (auto* b : { &in, &out })
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    b->setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * level);
        const auto split = block % 3 == 0 ? 256 : 1 + block % 255;
        const std::array<W::Run, 2> runs {
            { { in.getReadPointer (0), in.getReadPointer (1), split },
              { in.getReadPointer (0) + split, in.getReadPointer (1) + split, 256 - split } }
        };
        std::array<double, 2> inPowers {};
        double outPower = 0.0;
        if (! W::powersTogether (togetherIn,
                                 runs,
                                 inPowers,
                                 togetherOut,
                                 { out.getReadPointer (0), out.getReadPointer (1), 256 },
                                 outPower,
                                 fs))
            GTEST_SKIP() << "no wide pass on this processor";

        for (size_t r = 0; r < runs.size(); ++r)
        {
            if (runs[r].count < 1)
                continue;
            std::array<const float*, 2> pointers { runs[r].left, runs[r].right };
            const juce::AudioBuffer<float> run (const_cast<float**> (pointers.data()), 2, runs[r].count);
            ASSERT_EQ (inPowers[r], aloneIn.power (run, fs)) << block << ", run " << r;
        }
        ASSERT_EQ (outPower, aloneOut.power (out, fs)) << block;
        ASSERT_EQ (togetherIn.shelfState, aloneIn.shelfState) << block;
        ASSERT_EQ (togetherIn.highPassState, aloneIn.highPassState) << block;
        ASSERT_EQ (togetherOut.highPassState, aloneOut.highPassState) << block;
    }
    EXPECT_TRUE (togetherIn.atRest (fs) && togetherOut.atRest (fs)) << "the tail was flushed";
}

TEST (IoStage, GainMatchFollowsTheInputLoudness)
{
    TarnAudioProcessor processor;
    for (int n = 0; n < 6; ++n)
        setValue (processor, TarnAudioProcessor::bandId (n, "ratio"), 1.0f);
    setValue (processor, "inGain", 6.0f);
    setValue (processor, "gainMatch", 1.0f);
    processor.prepareToPlay (fs, 480);

    const auto input = noise (2, (int) (2.5 * fs), 0.1f, 5);
    const auto output = run (processor, input);
    const auto start = (int) (2.0 * fs), length = (int) (0.5 * fs);
    EXPECT_NEAR (weightedDb (output, start, length), weightedDb (input, start, length), 0.3);
    EXPECT_NEAR (processor.ioFeed().matchDb.load(), -6.0f, 0.3f);

    // Near silence holds the match where it is (after the weighting filters' own tails).
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    run (processor, juce::AudioBuffer<float> (silence.getArrayOfWritePointers(), 2, 0, 4800));
    const auto held = processor.ioFeed().matchDb.load();
    run (processor, silence);
    EXPECT_EQ (processor.ioFeed().matchDb.load(), held);
}

// A neutral chain needs no match, from the first block on: in linear phase the output of the
// first 2303 samples is silence, which must not count as a quiet output.
TEST (IoStage, GainMatchStaysAtUnityWhenPlaybackStarts)
{
    for (const auto phase : { 0.0f, 1.0f })
    {
        TarnAudioProcessor processor;
        for (int n = 0; n < 6; ++n)
            setValue (processor, TarnAudioProcessor::bandId (n, "ratio"), 1.0f);
        setValue (processor, "phase", phase);
        setValue (processor, "gainMatch", 1.0f);
        processor.prepareToPlay (fs, 480);

        const auto input = noise (2, (int) (2.0 * fs), 0.1f, 5);
        juce::MidiBuffer midi;
        float largest = 0.0f;
        for (int pos = 0; pos + 480 <= input.getNumSamples(); pos += 480)
        {
            juce::AudioBuffer<float> block (2, 480);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, pos, 480);
            processor.processBlock (block, midi);
            largest = std::max (largest, std::abs (processor.ioFeed().matchDb.load()));
        }
        EXPECT_LT (largest, 0.2f) << (phase > 0.5f ? "linear" : "minimum") << " phase";
    }
}

TEST (IoStage, GainMatchIsLimitedTo24Decibels)
{
    TarnAudioProcessor processor;
    setValue (processor, "inGain", -24.0f);
    for (int n = 0; n < 6; ++n)
    {
        setValue (processor, TarnAudioProcessor::bandId (n, "ratio"), 1.0f);
        setValue (processor, TarnAudioProcessor::bandId (n, "gain"), -24.0f);
    }
    setValue (processor, "gainMatch", 1.0f);
    processor.prepareToPlay (fs, 480);
    run (processor, noise (2, 3 * 48000, 0.3f, 6));
    EXPECT_NEAR (processor.ioFeed().matchDb.load(), 24.0f, 0.01f);
    EXPECT_LE (processor.ioFeed().matchDb.load(), 24.0f);
}

TEST (IoStage, MatchHoldsAtUnityWhileDeltaIsHeard)
{
    TarnAudioProcessor processor;
    setValue (processor, "inGain", 6.0f);
    setValue (processor, "gainMatch", 1.0f);
    setValue (processor, "delta", 1.0f);
    processor.prepareToPlay (fs, 480);
    run (processor, noise (2, 48000, 0.1f, 7));
    EXPECT_EQ (processor.ioFeed().matchDb.load(), 0.0f);
}

TEST (IoStage, BypassFadesToTheDelayedRawInputAndFreezesTheEngine)
{
    TarnAudioProcessor processor;
    setValue (processor, "phase", 1.0f);
    setValue (processor, "inGain", 12.0f);
    setValue (processor, "b2_thr", -50.0f);
    processor.prepareToPlay (fs, 480);
    ASSERT_EQ (processor.getLatencySamples(), 2303);

    const auto input = noise (2, 48000, 0.3f, 8);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    const int block = 480;
    int blocksBeforeBypass = 0;
    for (int pos = 0, b = 0; pos < input.getNumSamples(); pos += block, ++b)
    {
        if (b == 20)
        {
            setValue (processor, "bypass", 1.0f);
            blocksBeforeBypass = processor.displayFeed().blockCount.load();
        }
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, pos, block);
        processor.processBlock (view, midi);
    }

    // 8 ms is 384 samples: from the block after that on, the output is the raw input (before
    // the +12 dB) from 2303 samples earlier, and the engine did not run.
    const auto settled = 21 * block;
    for (int c = 0; c < 2; ++c)
        for (int i = settled; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - 2303)) << i;
    EXPECT_EQ (processor.displayFeed().blockCount.load(), blocksBeforeBypass + 1);

    // During the fade no sample jumps further than the signals themselves could.
    for (int i = 20 * block + 1; i < settled; ++i)
        EXPECT_LT (std::abs (output.getSample (0, i) - output.getSample (0, i - 1)), 3.0f);
}

// The bypass ring keeps the raw input across its end: once fully bypassed, every sample out is the
// input from the latency ago, in odd blocks and in the longest block the processor passes
// (ringSize - maxDelay). A block longer than the ring is beyond that contract; the ring keeps its
// end, so the blocks after it are right again.
TEST (IoStage, BypassRingKeepsTheInputAcrossItsEnd)
{
    LoneStage lone;
    lone.bypass = 1.0f;
    constexpr int latency = 2303;
    constexpr int ring = family::IoStage::ringSize;
    constexpr int longest = ring - family::IoStage::maxDelay;
    const auto input = noise (2, 4 * ring, 0.5f, 11);
    juce::AudioBuffer<float> output (input);

    std::vector<int> blocks;
    for (int total = 0; total < ring + 5000; total += 997)
        blocks.push_back (997);
    blocks.push_back (longest);
    for (int total = 0; total < 40000; total += 1301)
        blocks.push_back (1301);
    const auto overLongBlock = blocks.size();
    blocks.push_back (ring + 1234);
    for (int total = 0; total < 20000; total += 613)
        blocks.push_back (613);

    int pos = 0;
    std::pair<int, int> overLong {};
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, pos, blocks[b]);
        lone.process (view, latency);
        if (b == overLongBlock)
            overLong = { pos, pos + blocks[b] };
        pos += blocks[b];
    }
    ASSERT_LE (pos, input.getNumSamples());

    // From the latency on (the 8 ms fade ended in the first block).
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < pos; ++i)
        {
            if (i >= overLong.first && i < overLong.second)
                continue;
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency))
                << "channel " << c << ", sample " << i;
        }
}

TEST (MeterTap, SamplePeaksSumsAndTheClipRule)
{
    family::IoStage stage;
    stage.prepare (fs, false);

    struct Case
    {
        const char* name;
        std::vector<float> samples;
        bool clips;
    };
    const std::vector<Case> cases {
        { "one sample over full scale", { 0.1f, 1.01f, 0.1f }, true },
        { "two at full scale", { 1.0f, 1.0f, 0.5f }, false },
        { "three near full scale", { 0.9995f, 1.0f, -0.9996f }, true },
        { "a lower sample restarts the run", { 1.0f, 1.0f, 0.9f, 1.0f, 1.0f, 0.2f }, false },
    };
    for (const auto& c : cases)
    {
        family::IoStage::MeterTap tap;
        juce::AudioBuffer<float> b (1, (int) c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i)
            b.setSample (0, (int) i, c.samples[i]);
        stage.feedMeter (tap, b);
        EXPECT_EQ (tap.clip.exchange (false), c.clips) << c.name;
        EXPECT_EQ (tap.channels.load(), 1) << c.name;
        EXPECT_EQ (tap.peak[1].load(), 0.0f) << "a mono block fills channel 0 only";
    }

    // The reader swaps with zero; an empty buffer still counts its samples.
    family::IoStage::MeterTap tap;
    juce::AudioBuffer<float> b (2, 4);
    b.clear();
    b.setSample (0, 1, -0.5f);
    b.setSample (1, 2, 0.25f);
    stage.feedMeter (tap, b);
    stage.feedMeter (tap, juce::AudioBuffer<float> (0, 64));
    EXPECT_EQ (tap.samples.exchange (0), 68u);
    EXPECT_EQ (tap.peak[0].exchange (0.0f), 0.5f);
    EXPECT_EQ (tap.sumSquares[1].exchange (0.0f), 0.0625f);
    EXPECT_EQ (tap.samples.load(), 0u);
}

TEST (MeterTap, SampleCountStopsAtItsMaximumInsteadOfWrapping)
{
    // 2^32 samples go by in a day at 48 kHz while no editor is open to take them.
    family::IoStage stage;
    stage.prepare (fs, false);
    family::IoStage::MeterTap tap;
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();

    tap.samples.store (most - 600u);
    stage.feedMeter (tap, block);
    EXPECT_EQ (tap.samples.load(), most - 88u);
    stage.feedMeter (tap, block);
    EXPECT_EQ (tap.samples.load(), most);
    stage.feedMeter (tap, block);
    EXPECT_EQ (tap.samples.exchange (0), most);
    stage.feedMeter (tap, block);
    EXPECT_EQ (tap.samples.load(), 512u);
}

TEST (MeterTap, ReaderTakesEveryBlockExactlyOnceWhileTheAudioThreadFeeds)
{
    // Tiny blocks of known values fed as fast as possible while the reader swaps concurrently:
    // what the reader takes in total is exactly what was fed, none lost, none twice.
    family::IoStage stage;
    stage.prepare (fs, false);
    family::IoStage::MeterTap tap;

    juce::AudioBuffer<float> block (2, 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            block.setSample (c, i, i % 2 == 0 ? 0.5f : -0.5f); // each block: x^2 sums to 1 per channel
    juce::AudioBuffer<float> loud;
    loud.makeCopyOf (block);
    loud.setSample (0, 2, 0.75f);
    loud.setSample (1, 2, 0.625f);

    std::uint64_t samples = 0;
    std::array<double, 2> sums {};
    std::array<float, 2> loudest {};
    const auto take = [&]
    {
        samples += tap.samples.exchange (0);
        for (size_t c = 0; c < 2; ++c)
        {
            sums[c] += tap.sumSquares[c].exchange (0.0f);
            loudest[c] = std::max (loudest[c], tap.peak[c].exchange (0.0f));
        }
    };

    // The reader takes a reading whenever a block was fed and the writer stays at most a few
    // blocks ahead of it, so the swaps land while blocks are being added. Several rounds, each
    // with a new writer thread, so that the threads meet on different cores.
    constexpr int rounds = 8;
    constexpr int blocksPerRound = 25000;
    constexpr int blocks = rounds * blocksPerRound;
    constexpr int lead = 32;
    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<int> blocksFed { 0 };
        std::atomic<int> blocksSeen { 0 };
        std::thread writer (
            [&]
            {
                for (int n = 0; n < blocksPerRound; ++n)
                {
                    stage.feedMeter (tap, round == 0 && n == blocksPerRound / 2 ? loud : block);
                    blocksFed.store (n + 1);
                    while (n + 1 - blocksSeen.load() > lead)
                        std::this_thread::yield();
                }
            });

        // The reader spins, and gives its core away only after a long wait (the machine may
        // have fewer free cores than threads).
        for (int seen = 0, idle = 0; seen < blocksPerRound;)
        {
            if (const auto now = blocksFed.load(); now != seen)
            {
                take();
                seen = now;
                blocksSeen.store (seen);
                idle = 0;
            }
            else if (++idle > 100000)
            {
                std::this_thread::yield();
            }
        }
        writer.join();
    }
    take();

    EXPECT_EQ (samples, (std::uint64_t) blocks * 4u);
    // A block lost or taken twice is off by 1; float rounding of the sums stays far below that.
    EXPECT_NEAR (sums[0], blocks - 0.25 + 0.75 * 0.75, 0.05);
    EXPECT_NEAR (sums[1], blocks - 0.25 + 0.625 * 0.625, 0.05);
    EXPECT_EQ (loudest[0], 0.75f);
    EXPECT_EQ (loudest[1], 0.625f);
}

TEST (TruePeak, FindsThePeakBetweenSamples)
{
    // A full-scale sine at a quarter of the sample rate, sampled at +-45 degrees: every sample
    // is 0.707, the wave itself reaches 1.
    juce::AudioBuffer<float> b (1, 4800);
    for (int i = 0; i < 4800; ++i)
        b.setSample (0, i, (float) std::sin (pi / 2.0 * i + pi / 4.0));

    family::IoStage stage;
    stage.prepare (fs, true);
    family::IoStage::MeterTap truePeak;
    stage.feedMeter (truePeak, b);
    EXPECT_NEAR (truePeak.peak[0].load(), 1.0f, 0.02f);

    stage.feed.truePeakMode = false;
    family::IoStage::MeterTap samplePeak;
    stage.feedMeter (samplePeak, b);
    EXPECT_NEAR (samplePeak.peak[0].load(), 0.7071f, 1e-4f);

    // Every phase passes DC at unity, and the centre tap reproduces the input.
    family::TruePeak estimator;
    for (int k = 0; k < 4; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < 32; ++j)
            sum += estimator.coefficient (4 * j + k);
        EXPECT_NEAR (sum, 1.0, 1e-6) << k;
    }
    EXPECT_NEAR (estimator.coefficient (63), 1.0f, 1e-6f);
}

TEST (TruePeak, BlocksOfAnyLengthGiveTheSameEstimate)
{
    juce::Random random (9);
    std::vector<float> signal (3000);
    for (auto& x : signal)
        x = random.nextFloat() * 2.0f - 1.0f;

    family::TruePeak oneByOne, inRuns;
    int position = 0;
    for (int length = 1; position < (int) signal.size(); length = length % 300 + 7)
    {
        const auto n = std::min (length, (int) signal.size() - position);
        float expected = 0.0f;
        for (int i = 0; i < n; ++i)
            expected = std::max (expected, oneByOne.push (signal[(size_t) (position + i)]));
        ASSERT_EQ (inRuns.process (signal.data() + position, n), expected) << position;
        position += n;
    }
}

TEST (IoStage, StereoAndMonoWeighingAgree)
{
    // Both channels weighed side by side equal each channel weighed alone.
    const auto input = noise (2, 5000, 0.4f, 10);
    family::IoStage::Weigher both, left, right;
    double stereo = 0.0, separate = 0.0;
    for (int pos = 0; pos < 5000; pos += 500)
    {
        auto* const* data = const_cast<float* const*> (input.getArrayOfReadPointers());
        stereo = both.power (juce::AudioBuffer<float> (data, 2, pos, 500), fs);
        separate = (left.power (juce::AudioBuffer<float> (data, 1, pos, 500), fs) +
                    right.power (juce::AudioBuffer<float> (data + 1, 1, pos, 500), fs)) /
                   2.0;
        ASSERT_NEAR (stereo, separate, separate * 1e-12) << pos;
    }
}
