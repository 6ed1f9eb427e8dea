// The audio path under what hosts and users really do to it: crossover jumps, broken samples and
// parameter values, monitoring switches, bypass, silence, odd layouts and over-long blocks.
#include "tests/TestRig.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

using namespace ruvitest;

namespace
{
// Neutral dynamics: the output is the crossover split summed again.
Rig& neutral (Rig& rig)
{
    return rig.setAllBands ("ratio", 1.0f);
}

Rig& inPhase (Rig& rig, bool linear)
{
    // The parameter is written as a plain float: 1 selects linear phase, 0 minimum phase. The rig
    // comes back by reference, so calls can be chained.
    return rig.set ("phase", linear ? 1.0f : 0.0f);
}

// Runs rig over input, calling change (block index) after every block.
juce::AudioBuffer<float> runWith (Rig& rig,
                                  const juce::AudioBuffer<float>& input,
                                  const std::function<void (int)>& change,
                                  const juce::AudioBuffer<float>* sidechain = nullptr)
{
    int block = 0;
    // The counter is raised before the call, so change first receives 1, once one block is done. A
    // setting made at count n is therefore first heard in the block that starts at sample n times
    // the block size: count 375 with 64-sample blocks is sample 24000, or 0.5 s at 48 kHz.
    return rig.run (input, sidechain, [&] { change (++block); });
}

int latencyOf (bool linear)
{
    return linear ? tarn::LinearSplit::latencyFor (fs) : 0;
}

// The audio thread's own FPU mode is the host's: these tests run with subnormals allowed.
struct SubnormalsAllowed
{
    SubnormalsAllowed()
        : saved (_mm_getcsr())
    {
        // Of the two bits cleared, 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero. The
        // rounding mode and exception masks in the same register stay as they were.
        _mm_setcsr (saved & ~(unsigned) 0x8040); // flush-to-zero and denormals-are-zero off
    }
    // The register belongs to the thread, so without the restore every later test on this thread
    // would run in the changed mode.
    ~SubnormalsAllowed() { _mm_setcsr (saved); }
    unsigned saved;
};

bool subnormal (double x)
{
    return std::fpclassify (x) == FP_SUBNORMAL;
}
} // namespace

// Runs each move in both phase modes on the same noise and compares its peak with the loudest of
// the layouts the move passes through or ends in. Those layouts come from fresh rigs whose
// crossovers never move, so what is left over is the cost of moving.
TEST (CrossoverMoves, LevelStaysNearTheSettledSplit)
{
    struct Move
    {
        const char* name;
        std::function<void (Rig&, int block)> apply;                     // block: index of the block just processed
        std::vector<std::vector<std::pair<const char*, float>>> settled; // each settled layout
    };
    // Acts on one count only, so a step is a single parameter change and not one repeated after
    // every block.
    const auto at = [] (int block, int when, Rig& rig, const char* id, float value)
    {
        if (block == when)
            rig.set (id, value);
    };
    const std::vector<Move> moves {
        { "step down", [&] (Rig& r, int b) { at (b, 375, r, "freq1", 20.0f); }, { { { "freq1", 20.0f } } } },
        { "step up",
          [&] (Rig& r, int b)
          {
              // The rig starts with freq1 at 20000, so it is first taken down to 20. It then has
              // nearly half a second to settle before the upward step at count 375.
              at (b, 1, r, "freq1", 20.0f);
              at (b, 375, r, "freq1", 20000.0f);
          },
          { { { "freq1", 20000.0f } } } },
        { "jump every block",
          [] (Rig& r, int b)
          {
              // Even counts give 20 Hz and odd counts 20 kHz, so the crossover crosses its whole
              // span every 64 samples, about 1.3 ms, and never gets time to settle.
              if (b >= 375)
                  r.set ("freq1", b % 2 == 0 ? 20.0f : 20000.0f);
          },
          { { { "freq1", 20.0f } }, { { "freq1", 20000.0f } } } },
        { "ramp over a second",
          [] (Rig& r, int b)
          {
              // The sweep is even in octaves: the exponent runs from 0 to 749/750 over 750 blocks,
              // which is one second. Halfway, at count 750, the frequency is 20 times the square
              // root of 1000, about 632 Hz.
              if (b >= 375 && b < 1125)
                  r.set ("freq1", 20.0f * std::pow (1000.0f, (float) (b - 375) / 750.0f));
          },
          { { { "freq1", 20.0f } }, { { "freq1", 20000.0f } } } },
        { "preset recall",
          [&] (Rig& r, int b)
          {
              // All three crossovers change between the same two blocks, as they do when a host
              // loads a preset.
              at (b, 375, r, "freq1", 1000.0f);
              at (b, 375, r, "freq2", 5000.0f);
              at (b, 375, r, "freq3", 15000.0f);
          },
          { { { "freq1", 1000.0f }, { "freq2", 5000.0f }, { "freq3", 15000.0f } } } },
    };

    const auto input = noise (2, 2.5, -20.0f, 7);
    for (const auto linear : { false, true })
        for (const auto& move : moves)
        {
            Rig rig (2, 0, 64);
            // Starting at the top of the range makes the step down cover the full span. It is set
            // before the run, so this first placement is not itself a move under test.
            neutral (inPhase (rig, linear)).set ("freq1", 20000.0f);
            const auto out = runWith (rig, input, [&] (int b) { move.apply (rig, b); });

            // A floor far below the noise, so the first layout's peak always replaces it.
            float settledPeak = -200.0f;
            for (const auto& layout : move.settled)
            {
                Rig reference (2, 0, 64);
                neutral (inPhase (reference, linear));
                // Crossovers a layout does not name keep their defaults, just as they do in the
                // moving rig.
                for (const auto& [id, value] : layout)
                    reference.set (id, value);
                settledPeak = std::max (settledPeak, peakDb (reference.run (input), 0.6, 2.5));
            }
            // The window opens at 0.5 s, the moment of the change at count 375, so the transition
            // itself is measured. The reference window can start later because nothing moves
            // there.
            const auto movedPeak = peakDb (out, 0.5, 2.5);
            // The bound is one-sided: a transition may dip, but it may not be 3 dB or more above
            // the loudest settled layout.
            EXPECT_LT (movedPeak, settledPeak + 3.0f)
                << move.name << (linear ? ", linear" : ", minimum") << ": the split moved, the level jumped";
        }
}

// Two rigs with equal settings run side by side, one fed the fault and one not. The output must
// stay finite throughout, and the level must later agree with that of the rig that never saw the
// fault.
TEST (BrokenInput, NonFiniteSamplesLeaveNoTrace)
{
    struct Place
    {
        const char* name;
        bool inSidechain;
        bool linear;
        float colour;
    };
    const std::vector<Place> places {
        { "main, minimum phase", false, false, 0.0f },   { "main, linear phase", false, true, 0.0f },
        { "main, colour 100 %", false, false, 100.0f },  { "sidechain, minimum phase", true, false, 0.0f },
        { "sidechain, linear phase", true, true, 0.0f },
    };
    // 1e30 is a finite sample and passes a plain finiteness check, but its square, 1e60, overflows
    // a float. A level detector could turn it into infinity by itself.
    const std::vector<std::pair<const char*, float>> values { { "NaN", std::numeric_limits<float>::quiet_NaN() },
                                                              { "+Inf", std::numeric_limits<float>::infinity() },
                                                              { "-Inf", -std::numeric_limits<float>::infinity() },
                                                              { "1e30", 1.0e30f } };

    const auto clean = sine (2, 2.0, 200.0, -12.0f);
    const auto key = noise (2, 2.0, -6.0f, 3);
    // Sample 24000 lies 448 samples into a 512-sample block. The single bad sample stays inside
    // that block, while the burst of 256 runs on into the next one.
    const auto faultAt = (int) (0.5 * fs);
    for (const auto& place : places)
        for (const auto& [valueName, value] : values)
            for (const auto burst : { 1, 256 })
            {
                const auto makeRig = [&]
                {
                    // The threshold of -30 dB lies below the -12 dB tone, so the compressor is
                    // working when the fault arrives. The release of 100 ms is short against the
                    // full second between the fault and the level check at 1.5 s.
                    auto rig = std::make_unique<Rig> (2, place.inSidechain ? 2 : 0, 512);
                    inPhase (*rig, place.linear)
                        .setAllBands ("thr", -30.0f)
                        .setAllBands ("color", place.colour)
                        .setAllBands ("rel", 100.0f);
                    return rig;
                };
                auto broken = clean;
                auto brokenKey = key;
                // Only channel 0 is damaged. Both channels are checked below, so a fault that
                // spreads through stereo linking is caught too.
                for (int i = faultAt; i < faultAt + burst; ++i)
                    (place.inSidechain ? brokenKey : broken).setSample (0, i, value);

                auto faulty = makeRig();
                auto intact = makeRig();
                const auto out = faulty->run (broken, place.inSidechain ? &brokenKey : nullptr);
                const auto reference = intact->run (clean, place.inSidechain ? &key : nullptr);

                const auto what = std::string (place.name) + ", " + valueName + " x" + std::to_string (burst);
                EXPECT_TRUE (allFinite (out, 0, out.getNumSamples())) << what;
                // Back at the level of an instance that never saw the fault, well within the release.
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR (rmsDb (out, c, 1.5, 2.0), rmsDb (reference, c, 1.5, 2.0), 0.05f) << what;
            }
}

// Non-finite values come in by two routes, text in a saved state and a value set by the host. Both
// must sound like an untouched rig at its defaults.
TEST (BrokenParameters, NonFiniteValuesNeverReachTheAudioOrTheSavedState)
{
    // Each id is paired with the default that a rejected value must fall back to.
    const std::vector<std::pair<const char*, float>> parameters {
        { "freq1", 120.0f }, { "b1_color", 0.0f },  { "inGain", 0.0f },  { "outGain", 0.0f },
        { "link", 100.0f },  { "scFilter", 20.0f }, { "b2_gain", 0.0f }, { "bands", 4.0f },
    };
    const auto input = sine (2, 1.0, 100.0, -12.0f);
    Rig intact;
    const auto reference = intact.run (input);

    for (const auto& [id, defaultValue] : parameters)
        for (const auto* text : { "nan", "-nan", "nanx", "inf", "-inf" })
        {
            const auto what = juce::String (id) + " = " + text;
            // From a saved state: treated as a missing value, so the default.
            Rig fromState;
            {
                // The state is taken from the rig itself and only one attribute is rewritten, so
                // the restore meets a well-formed state with a single bad value.
                juce::MemoryBlock block;
                fromState.processor.getStateInformation (block);
                auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
                ASSERT_NE (xml, nullptr);
                for (auto* child : xml->getChildIterator())
                    if (child->getStringAttribute ("id") == id)
                        child->setAttribute ("value", text);
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
                // The live value is moved before the restore, for instance freq1 from 120 to 180
                // or a gain from 0 to 6. Otherwise a restore that merely ignored the bad entry
                // would look as if it had set the default.
                fromState.set (id, defaultValue == 0.0f ? 6.0f : defaultValue * 1.5f);
                fromState.processor.setStateInformation (block.getData(), (int) block.getSize());
            }
            const auto restored = fromState.run (input);
            EXPECT_TRUE (allFinite (restored, 0, restored.getNumSamples())) << what;
            EXPECT_NEAR (rmsDb (restored, 0, 0.5, 1.0), rmsDb (reference, 0, 0.5, 1.0), 0.01f) << what;
            EXPECT_NEAR (fromState.processor.ioState().getRawParameterValue (id)->load(), defaultValue, 1e-3f) << what;
        }

    // From a host: the audio path reads it as neutral, and the saved state carries the default.
    for (const auto& [id, defaultValue] : parameters)
    {
        Rig host;
        // This call takes the normalised value. The NaN is passed directly, without the text
        // parsing of the saved-state route.
        host.processor.ioState().getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        const auto out = host.run (input);
        EXPECT_TRUE (allFinite (out, 0, out.getNumSamples())) << id;
        EXPECT_NEAR (rmsDb (out, 0, 0.5, 1.0), rmsDb (reference, 0, 0.5, 1.0), 0.01f) << id;

        juce::MemoryBlock block;
        host.processor.getStateInformation (block);
        // JUCE's binary form of the XML is a 4-byte marker, a 4-byte length, the UTF-8 text and a
        // closing zero. Skipping 8 bytes and leaving out 9 in total yields the text alone.
        const auto text = juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9);
        // The search covers the whole text and ignores case, so a parameter id that contained
        // "nan" or "inf" would fail here as well.
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << id;

        // A good value afterwards is heard again, and a re-prepare is not needed for it.
        host.set (id, defaultValue);
        const auto after = host.run (input);
        EXPECT_NEAR (rmsDb (after, 0, 0.5, 1.0), rmsDb (reference, 0, 0.5, 1.0), 0.01f) << id;
    }
}

// Gain match is on throughout while a monitoring switch is turned on for about two seconds and
// then off. If the match had adapted to the monitored signal, the level afterwards would differ
// from the level before.
TEST (Monitoring, GainMatchHoldsWhileTheOutputIsNotTheProcessedSignal)
{
    struct Switch
    {
        const char* name;
        const char* id;
        bool needsKey;
    };
    const std::vector<Switch> switches { { "delta", "delta", false },
                                         { "sidechain listen", "scListen", true },
                                         { "solo", "b2_solo", false } };
    // A -10 dBFS tone, 512-sample blocks, four bands all at -12 dB: what a host saw go wrong.
    const auto input = sine (2, 8.0, 440.0, -13.0f);
    const auto key = noise (2, 8.0, -1.0f, 9);
    for (const auto linear : { false, true })
        for (const auto& s : switches)
        {
            Rig rig (2, s.needsKey ? 2 : 0, 512);
            inPhase (rig, linear).set ("gainMatch", 1.0f).setAllBands ("thr", -12.0f);
            const auto out = runWith (
                rig,
                input,
                [&] (int block)
                {
                    // At 512 samples a block, count 188 is 2.005 s and count 375 is 4.0 s.
                    if (block == 188)
                        rig.set (s.id, 1.0f);
                    if (block == 375)
                        rig.set (s.id, 0.0f);
                },
                s.needsKey ? &key : nullptr);

            // The switch-off reaches the output later by the latency, so in linear phase the
            // window has to shift with it. Otherwise monitored audio still in the delay could be
            // counted as the level afterwards.
            const auto offAt = 375.0 * 512.0 / fs + latencyOf (linear) / fs;
            const auto before = peakDb (out, 1.5, 188.0 * 512.0 / fs);
            // The extra 0.05 s skips the switching itself. The window then runs to the end, so a
            // gain that is wrong at first and slowly recovers still fails.
            const auto after = peakDb (out, offAt + 0.05, 8.0);
            const auto what = std::string (s.name) + (linear ? ", linear" : ", minimum");
            EXPECT_LT (after, before + 1.0f) << what << ": the match learned the monitored signal";
            EXPECT_GT (after, before - 1.0f) << what;
        }
}

TEST (Bypass, LeavingItPlaysNothingFromBeforeIt)
{
    for (const auto linear : { false, true })
    {
        Rig rig (2, 0, 512);
        inPhase (rig, linear);
        auto input = sine (2, 3.0, 300.0, -6.0f);
        // Bypass comes at sample 46080 and the tone ends at 48000, so the delays and filters still
        // hold tone when bypass begins. This is the old audio that must not return.
        input.clear ((int) (1.0 * fs), input.getNumSamples() - (int) (1.0 * fs)); // silent from 1 s
        const auto out = runWith (rig,
                                  input,
                                  [&] (int block)
                                  {
                                      if (block == 90) // 0.96 s: bypass while the tone still plays
                                          rig.set ("bypass", 1.0f);
                                      if (block == 190) // 2.03 s: back, the input silent for a second
                                          rig.set ("bypass", 0.0f);
                                  });
        // The window opens just before the switch back at 2.027 s. Everything in it should be
        // silence, whatever was held when bypass began.
        EXPECT_LT (peakDb (out, 2.02, 3.0), -100.0f) << (linear ? "linear" : "minimum") << ": old audio came back";
    }
}

TEST (Silence, NoStateTurnsSubnormalWhateverTheHostsFpuMode)
{
    // Declared first so that it covers the whole test and is undone last, even if the test ends
    // early.
    const SubnormalsAllowed hostMode;
    auto input = noise (2, 4.0, 0.0f, 5);
    // Half a second of loud noise fills the states, then 3.5 s of silence lets them decay towards
    // zero, the stretch in which subnormals would appear.
    input.clear ((int) (0.5 * fs), input.getNumSamples() - (int) (0.5 * fs));

    // Through the processor: the engine's band states and crossovers.
    Rig rig;
    rig.setAllBands ("color", 50.0f);
    rig.run (input);
    const auto& engine = rig.processor.getEngine();
    EXPECT_FALSE (engine.mainMinimum.hasSubnormalState());
    for (const auto& band : engine.bandState)
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_FALSE (subnormal (band.meanSquare[c]) || subnormal (band.reduction[c]));
            EXPECT_FALSE (band.colour[c].hasSubnormalState());
        }

    // The parts on their own, outside any flush-to-zero region.
    tarn::MinimumSplit split;
    split.prepare (fs);
    split.setBandCount (6);
    // The five crossovers are two octaves apart: 30, 120, 480, 1920 and 7680 Hz.
    for (int j = 0; j < 5; ++j)
        split.updateCrossover (j, 30.0f * std::pow (4.0f, (float) j));
    family::IoStage::Weigher weigher;
    std::array<std::array<float, 512>, 6> bands {};
    // Four seconds at 48 kHz are exactly 375 blocks of 512, so no tail is left over.
    for (int pos = 0; pos + 512 <= input.getNumSamples(); pos += 512)
    {
        float* out[6][2];
        // Both channels of a band point to the same buffer. The audio written there is thrown
        // away, since only the filter states are examined.
        for (size_t k = 0; k < 6; ++k)
            out[k][0] = out[k][1] = bands[k].data();
        const float* in[] = { input.getReadPointer (0, pos), input.getReadPointer (1, pos) };
        split.process (in, 1, 512, out);
        // The buffer refers to the input's own samples and copies nothing. The cast is needed
        // because JUCE's constructor takes non-const pointers, and the const object keeps them
        // from being written through it.
        const juce::AudioBuffer<float> block (const_cast<float* const*> (in), 2, 512);
        weigher.power (block, fs);
    }
    EXPECT_FALSE (split.hasSubnormalState());
    for (const auto* states : { &weigher.shelfState, &weigher.highPassState })
        for (const auto& channel : *states)
            for (const auto z : channel)
                EXPECT_FALSE (subnormal (z));
}

// Keys a mono signal from one side of a stereo key at a time and expects the same reduction from
// either side.
TEST (Sidechain, BothKeyChannelsKeyAMonoSignal)
{
    const auto input = sine (1, 1.0, 1000.0, -40.0f);
    std::map<std::string, float> reduction;
    for (const auto& [name, left, right] : { std::tuple { "left", 1.0f, 0.0f }, { "right", 0.0f, 1.0f } })
    {
        auto key = sine (2, 1.0, 1000.0, -6.0f);
        // The gains are 1 and 0, so one key channel carries the tone and the other is silent.
        key.applyGain (0, 0, key.getNumSamples(), left);
        key.applyGain (1, 0, key.getNumSamples(), right);
        Rig rig (1, 2, 512);
        // The input at -40 dB stays below the -30 dB threshold, so any reduction must come from
        // the key. With a hard knee and a ratio of 4, a detector reading the full -6 dB is 24 dB
        // over and would take off 18 dB.
        toneInUpperBand (rig).set ("b2_thr", -30.0f).set ("b2_ratio", 4.0f).set ("b2_knee", 0.0f);
        float most = 0.0f;
        // Index 1 is band 2, counted from zero. The largest value over all blocks is kept, so the
        // result does not depend on where in the attack the last block falls.
        rig.run (input,
                 &key,
                 [&] { most = std::max (most, rig.processor.getEngine().display().reductionDb[1].load()); });
        reduction[name] = most;
    }
    // Without this floor, two keys that both did nothing would pass the comparison below.
    EXPECT_GT (reduction["left"], 10.0f);
    EXPECT_NEAR (reduction["right"], reduction["left"], 0.1f);
}

// The loud tone plays with true peak on and the quiet one with it off. A detector that kept its
// old samples through the pause would show the loud tone when switched back on.
TEST (MeterTap, TruePeakReadsTheCurrentSignalWhenSwitchedBackOn)
{
    family::IoStage stage;
    stage.prepare (fs, true);
    const auto loud = sine (2, 0.5, 997.0, -3.0f);
    const auto quiet = sine (2, 0.5, 997.0, -60.0f);
    const auto feed = [&] (const juce::AudioBuffer<float>& b)
    {
        for (int pos = 0; pos + 512 <= b.getNumSamples(); pos += 512)
        {
            const juce::AudioBuffer<float> block (const_cast<float* const*> (b.getArrayOfReadPointers()), 2, pos, 512);
            stage.feedMeter (stage.feed.outTap, block);
        }
    };
    feed (loud);
    stage.feed.truePeakMode = false;
    feed (quiet);
    stage.feed.truePeakMode = true;
    // Clears the peak held so far, so the reading below comes from the one short block alone.
    stage.feed.outTap.peak[0].exchange (0.0f);
    // The block is short so that leftovers would still show, yet 64 samples hold about 1.3 periods
    // of 997 Hz and so include a crest.
    const juce::AudioBuffer<float> one (const_cast<float* const*> (quiet.getArrayOfReadPointers()), 2, 0, 64);
    stage.feedMeter (stage.feed.outTap, one);
    // The generator's level is RMS, and a sine peaks 3 dB above that: -60 gives -57. Remains of
    // the loud tone would read near 0.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (stage.feed.outTap.peak[0].load()), -57.0f, 1.0f);
}

// Feeds the same audio in two block sizes to processors prepared for 4096 samples and compares the
// outputs sample by sample.
TEST (Blocks, OverlongBlocksSoundLikeTheSameAudioInPreparedPieces)
{
    struct Feature
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        bool key;
        bool toggleBypass;
    };
    const std::vector<Feature> features {
        { "plain", {}, false, false },
        { "delta", { { "delta", 1.0f } }, false, false },
        { "delta, linear phase", { { "delta", 1.0f }, { "phase", 1.0f } }, false, false },
        { "sidechain", { { "b2_thr", -40.0f } }, true, false },
        { "bypass in and out", {}, false, true },
        { "bypass, linear phase", { { "phase", 1.0f } }, false, true },
    };
    const auto input = noise (2, 3.5, -6.0f, 11);
    const auto key = sine (2, 3.5, 150.0, -3.0f);
    for (const auto& f : features)
    {
        std::vector<juce::AudioBuffer<float>> outs;
        // Prepared for 4096, a host sends 16384 at once, or the same audio in 4096-sample blocks.
        for (const auto block : { 16384, 4096 })
        {
            Rig rig (2, f.key ? 2 : 0, block);
            // Prepares for 4096 whatever size the rig will send, so the 16384 case really exceeds
            // what was announced.
            rig.processor.prepareToPlay (fs, 4096);
            // Marks the preparation as done. If the rig prepared again at its own block size, the
            // long block would no longer be over-long.
            rig.prepared = true;
            rig.setAllBands ("thr", -30.0f);
            for (const auto& [id, value] : f.settings)
                rig.set (id, value);
            int samples = 0;
            outs.push_back (rig.run (input,
                                     f.key ? &key : nullptr,
                                     [&]
                                     {
                                         samples += block;
                                         // Bypass changes only at multiples of 16384 samples,
                                         // which is every fourth block in the 4096 run, so both
                                         // runs switch at the same sample. Odd multiples turn it
                                         // on, even ones off.
                                         if (f.toggleBypass && samples % 16384 == 0)
                                             rig.set ("bypass", (samples / 16384) % 2 == 1 ? 1.0f : 0.0f);
                                     }));
        }
        for (int c = 0; c < 2; ++c)
        {
            float worst = 0.0f;
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (outs[0].getSample (c, i) - outs[1].getSample (c, i)));
            // 1e-5 is 100 dB below full scale, which leaves room for rounding but not for a gap, a
            // shift or a switch in the wrong place.
            EXPECT_LT (worst, 1e-5f) << f.name << ", channel " << c;
        }
    }
}
