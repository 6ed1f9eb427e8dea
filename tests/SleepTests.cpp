// Sleep on silence: an instance allowed to sleep gives, bit for bit, what one that never sleeps
// gives, through music, long and short silences, setting changes while silent and music waking
// it mid-block.
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace ruvitest;

namespace
{
using Set = juce::AudioChannelSet;

struct Change
{
    // Applied at the start of the first block at or after this time. The music stops at 1 s, so a
    // later time falls in the silence as long as that lasts.
    double at; // seconds into the run
    const char* id;
    float value;
};

// The table in the test fills this by position and leaves trailing members at their defaults, so
// reordering members or inserting one changes what the rows mean.
struct Case
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    bool key = false;
    int block = 256;
    double silence = 12.0; // seconds between the two stretches of music
    int wakeOffset = 100;  // where in its block the music comes back
    std::vector<Change> changes {};
    // Whether the sleeper must be asleep when the music returns; false demands that it never falls
    // asleep during the run.
    bool sleeps = true;
};

struct Instance
{
    explicit Instance (const Case& c, bool allowed)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (Set::stereo());
        // The key is the second input bus. Disabling it leaves two channels in the process buffer
        // instead of four, which the test's block sizes must match.
        layout.inputBuses.add (c.key ? Set::stereo() : Set::disabled());
        layout.outputBuses.add (Set::stereo());
        EXPECT_TRUE (processor.setBusesLayout (layout));
        for (const auto& [id, value] : c.settings)
            setValue (processor, id, value);
        // The one difference between the two instances of a case; settings, layout and preparation
        // are the same, so a mismatch in output comes from sleeping.
        processor.allowSleep (allowed);
        processor.prepareToPlay (48000.0, c.block);
    }
    TarnAudioProcessor processor;
};

// Loud noise, then silence, then noise from wakeOffset into a block; the key (when there is one)
// follows the same pattern with noise of its own.
juce::AudioBuffer<float> material (const Case& c, int& musicBack)
{
    const auto rate = 48000;
    const auto firstMusic = rate;
    // Rounds the silence to whole blocks, then shifts it so that the music returns wakeOffset
    // samples past a block boundary. With the defaults, 576000 + 100 - 128 = 575972 samples of
    // silence put the return at 623972, which is sample 100 of its 256-sample block. An offset
    // beyond the block carries over: 100 with blocks of 64 lands on sample 36 of the next one.
    const auto silent = (int) (c.silence * rate) / c.block * c.block + c.wakeOffset - firstMusic % c.block;
    musicBack = firstMusic + silent;
    // Half a second of music follows the return, cut to whole blocks so that the test's loop
    // reaches every sample.
    const auto total = (musicBack + rate / 2) / c.block * c.block;
    juce::AudioBuffer<float> buffer (4, total);
    buffer.clear();
    // The fixed seed gives the same noise on every run. Channels 0 and 1 are the main input and 2
    // and 3 the quieter key, which is generated even for cases that do not use it.
    juce::Random random (11);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < total; ++i)
            if (i < firstMusic || i >= musicBack)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (ch < 2 ? 0.8f : 0.5f));
    return buffer;
}
} // namespace

TEST (SleepOnSilence, OutputIsBitIdenticalToAnInstanceThatNeverSleeps)
{
    // Each silence has to outlast the time needed to fall asleep, except in the row that expects
    // no sleep. Where settings move, time must also remain after the last change: that row changes
    // until 10.5 s and its music returns just after 15 s, so an instance woken by a change can be
    // asleep again by then.
    const std::vector<Case> cases {
        { "defaults", {} },
        { "linear phase", { { "phase", 1.0f } } },
        { "colour, linear phase", { { "phase", 1.0f }, { "b1_color", 60.0f }, { "b3_color", 30.0f } } },
        { "colour, minimum phase, block 64", { { "b2_color", 80.0f } }, false, 64 },
        { "a key, linear phase", { { "phase", 1.0f } }, true },
        { "a key heard", { { "scListen", 1.0f } }, true },
        { "delta", { { "delta", 1.0f } } },
        { "gain match, bypassed while silent",
          { { "gainMatch", 1.0f } },
          false,
          256,
          12.0,
          100,
          { { 7.0, "bypass", 1.0f } } },
        { "bypass on throughout", { { "bypass", 1.0f }, { "gainMatch", 1.0f } }, false, 128, 3.0 },
        { "settings move while silent",
          { { "phase", 1.0f }, { "outGain", -3.0f } },
          false,
          64,
          14.0,
          37,
          { { 8.0, "outGain", 2.0f },
            { 9.0, "freq2", 1500.0f },
            { 10.0, "b2_thr", -40.0f },
            { 10.5, "bands", 5.0f } } },
        { "phase switched while silent", {}, false, 256, 12.0, 5, { { 8.0, "phase", 1.0f } } },
        { "a host sends NaN while silent",
          {},
          false,
          256,
          14.0,
          60,
          { { 8.0, "b2_thr", std::numeric_limits<float>::quiet_NaN() },
            { 9.0, "outGain", std::numeric_limits<float>::quiet_NaN() } } },
        { "silence shorter than the tails", {}, false, 256, 0.6, 100, {}, false },
        { "one-sample blocks of silence", {}, false, 1, 9.2, 0, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int musicBack = 0;
        const auto input = material (c, musicBack);
        Instance sleeper (c, true), waker (c, false);
        juce::MidiBuffer midi;
        int asleepBlocks = 0, sleepingAtWake = 0;
        // A copy, because changes are erased as they are applied so that each happens once.
        auto pending = c.changes;

        for (int pos = 0; pos + c.block <= input.getNumSamples(); pos += c.block)
        {
            // Changes go in between blocks and to both instances alike. One due at 7.0 s is sample
            // 336000, inside a 256-sample block, so it waits for the block starting at 336128.
            for (auto it = pending.begin(); it != pending.end();)
                if (pos >= (int) (it->at * 48000.0))
                {
                    setValue (sleeper.processor, it->id, it->value);
                    setValue (waker.processor, it->id, it->value);
                    it = pending.erase (it);
                }
                else
                    ++it;

            std::array<juce::AudioBuffer<float>, 2> blocks;
            // Processing overwrites its buffer, so each instance gets its own copy of the same
            // input.
            for (auto& b : blocks)
            {
                b.setSize (c.key ? 4 : 2, c.block);
                for (int ch = 0; ch < b.getNumChannels(); ++ch)
                    b.copyFrom (ch, 0, input, ch, pos, c.block);
            }
            // Now and then an empty call, as some hosts make: it must not break a silence.
            if (pos % (c.block * 97) == 0)
            {
                juce::AudioBuffer<float> empty (c.key ? 4 : 2, 0);
                sleeper.processor.processBlock (empty, midi);
                waker.processor.processBlock (empty, midi);
            }
            // Read before the call, since the block that brings the music back may itself wake the
            // instance and the state afterwards would not show that it had been asleep.
            const auto wasAsleep = sleeper.processor.isAsleep();
            sleeper.processor.processBlock (blocks[0], midi);
            waker.processor.processBlock (blocks[1], midi);
            asleepBlocks += sleeper.processor.isAsleep() ? 1 : 0;
            // True for exactly one block, the one that contains the first sample of returning
            // music.
            if (pos <= musicBack && musicBack < pos + c.block)
                sleepingAtWake = wasAsleep ? 1 : 0;

            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different,
            // and a NaN matches only the same bit pattern. The first mismatch ends the whole test,
            // so later cases do not run.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (blocks[0].getReadPointer (ch),
                                        blocks[1].getReadPointer (ch),
                                        sizeof (float) * (size_t) c.block),
                           0)
                    << "channel " << ch << ", block at " << pos << " (" << pos / 48000.0 << " s), music back at "
                    << musicBack;
            // What the window reads goes on as it would: the spectrum's ring, the meters, the match.
            auto& a = sleeper.processor.displayFeed();
            auto& b = waker.processor.displayFeed();
            // The ring position and block count must advance during sleep too, because a reader
            // takes a count that stands still as audio having stopped.
            ASSERT_EQ (a.engine.ringWrite.load(), b.engine.ringWrite.load());
            ASSERT_EQ (a.blockCount.load(), b.blockCount.load());
            for (const auto& taps :
                 { std::pair { &a.io.inTap, &b.io.inTap }, std::pair { &a.io.outTap, &b.io.outTap } })
            {
                ASSERT_EQ (taps.first->samples.load(), taps.second->samples.load());
                ASSERT_EQ (taps.first->peak[0].load(), taps.second->peak[0].load());
            }
            ASSERT_EQ (a.io.matchDb.load(), b.io.matchDb.load());
            for (int band = 0; band < 6; ++band)
                ASSERT_EQ (a.engine.levelDb[(size_t) band].load(), b.engine.levelDb[(size_t) band].load());
        }
        // Guards the reference: had it slept as well, the comparison would prove nothing.
        EXPECT_FALSE (waker.processor.isAsleep());
        if (c.sleeps)
        {
            // Without these checks a sleeper that never slept would pass every comparison above.
            EXPECT_GT (asleepBlocks, 0);
            EXPECT_EQ (sleepingAtWake, 1) << "the music comes back to a sleeping instance";
        }
        else
        {
            EXPECT_EQ (asleepBlocks, 0);
        }
    }
}
