// The band-split dynamics path measured on its output, through the processor as a host drives it.
#include "plugin/PluginProcessor.h"
#include "tests/TestRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ruvitest;

// Known tones go through the processor, and the tests compare the level or the samples that come
// out with values worked out by hand or with a second run. Most tests set parameters on a Rig, run
// a buffer and measure a late window, after detectors and ramps have settled. A Rig keeps its
// processor state between runs, so tests with several runs depend on their order. Where exact
// arithmetic matters, the colour and sidechain stages are driven directly without the processor,
// and some comparisons demand bit-equal results.
TEST (Dynamics, SettledLevelsFollowTheCompressAndExpandCurves)
{
    struct Case
    {
        const char* name;
        float threshold, ratio, knee, range;
        bool expand;
        // Reduction is a positive number of dB taken away, the same sign as the engine's published
        // reductionDb.
        float inputDb, expectedReduction;
    };
    // Above a hard knee, compression removes (input - threshold) * (1 - 1/ratio): 20 * 0.75 = 15.
    // Inside a soft knee it is (1 - 1/ratio) * (over + knee/2)^2 / (2 * knee): at threshold 0.75 *
    // 36 / 24 = 1.125, and 4 dB below it 0.75 * 4 / 24 = 0.125. At 10 dB over, the 12 dB knee has
    // ended and the line gives 7.5. Expansion removes (threshold - input) * (ratio - 1), so ratio
    // 4 asks for 30 dB and the range holds it at 12.
    const std::vector<Case> cases {
        { "hard knee above threshold", -30, 4, 0, 24, false, -10, 15.0f },
        { "hard knee below threshold", -30, 4, 0, 24, false, -40, 0.0f },
        { "soft knee at threshold", -30, 4, 12, 24, false, -30, 0.75f * 36.0f / 24.0f },
        { "soft knee inside, below", -30, 4, 12, 24, false, -34, 0.75f * 4.0f / 24.0f },
        { "soft knee joins the line", -30, 4, 12, 24, false, -20, 7.5f },
        { "range caps the reduction", -40, 20, 0, 10, false, -10, 10.0f },
        { "range 0 disables it", -40, 20, 0, 0, false, -10, 0.0f },
        { "expand below threshold", -20, 2, 0, 24, true, -30, 10.0f },
        { "expand above threshold", -20, 2, 0, 24, true, -10, 0.0f },
        { "expand with ratio 1", -20, 1, 0, 24, true, -40, 0.0f },
        { "expand capped by range", -20, 4, 0, 12, true, -30, 12.0f },
    };

    for (const auto& c : cases)
    {
        // A new Rig for each case, so the envelope of the previous case cannot colour the reading.
        Rig rig;
        toneInUpperBand (rig)
            .set ("b2_thr", c.threshold)
            .set ("b2_ratio", c.ratio)
            .set ("b2_knee", c.knee)
            .set ("b2_range", c.range)
            .set ("b2_expand", c.expand ? 1.0f : 0.0f);
        // The first second lets the envelope settle; only the last 0.2 s is measured.
        const auto out = rig.run (sine (2, 1.2, 1000.0, c.inputDb));
        EXPECT_NEAR (c.inputDb - rmsDb (out, 0, 1.0, 1.2), c.expectedReduction, 0.2) << c.name;
        // Index 1 is band 2, since the display counts bands from zero while parameter names count
        // from one.
        EXPECT_NEAR (rig.processor.getEngine().display().reductionDb[1].load(), c.expectedReduction, 0.3) << c.name;
    }
}

TEST (Dynamics, AttackAndReleaseFollowTheirTimeConstants)
{
    // 1 ms host blocks; the band's published reduction is read after each.
    Rig rig (2, 0, 48);
    toneInUpperBand (rig).set ("freq1", 1000.0f); // a 3 ms detector in band 2
    rig.set ("b2_thr", -40)
        .set ("b2_ratio", 20)
        .set ("b2_knee", 0)
        .set ("b2_range", 40)
        .set ("b2_att", 40.0f)
        .set ("b2_rel", 200.0f);

    // 0.5 s quiet, 0.6 s loud, 1 s quiet.
    auto input = sine (2, 2.1, 5000.0, -60);
    // The quiet tone at -60 dB lies under the -40 dB threshold, so reduction starts from zero. The
    // loud part is 30 dB over it and overwrites the samples from 0.5 s to 1.1 s.
    const auto loud = sine (2, 0.6, 5000.0, -10);
    for (int c = 0; c < 2; ++c)
        input.copyFrom (c, (int) (0.5 * fs), loud, c, 0, loud.getNumSamples());

    std::vector<float> reduction;
    // One value is stored per 1 ms block, so an index into the vector is also a time in
    // milliseconds.
    rig.run (input, nullptr, [&] { reduction.push_back (rig.processor.getEngine().display().reductionDb[1].load()); });

    // Read 10 ms before the loud part ends. By then 590 ms have passed, more than 14 attack time
    // constants, so this is the settled value of 30 * (1 - 1/20) = 28.5 dB.
    const auto full = reduction[1090];
    EXPECT_NEAR (full, 0.95f * 30.0f, 0.1f);
    // Returns the milliseconds from the starting index until the level is crossed. If it is never
    // crossed the result is -1, which lies outside both tolerances and so fails the test.
    const auto msTo = [&] (int from, float level, bool rising)
    {
        for (int ms = from; ms < (int) reduction.size(); ++ms)
            if (rising ? reduction[(size_t) ms] >= level : reduction[(size_t) ms] <= level)
                return ms - from;
        return -1;
    };
    // One time constant to 63 % on the way in and to 37 % on the way out; the level detector
    // adds a few ms.
    EXPECT_NEAR (msTo (500, 0.632f * full, true), 40, 6);
    // The loud part ends at 1100 ms. The reduction has to fall from 28.5 to about 10.5 dB, which
    // takes one 200 ms time constant plus the detector's own fall.
    EXPECT_NEAR (msTo (1100, 0.368f * full, false), 205, 12);
}

TEST (Dynamics, StereoLinkSharesTheReduction)
{
    // Left is 20 dB over the threshold and loses 15 dB by itself. Right, at -50 dB, is under it
    // and would lose nothing, so any reduction on the right comes from the link.
    for (const auto& [link, expectedRight] : { std::pair { 100.0f, 15.0f }, { 0.0f, 0.0f } })
    {
        Rig rig;
        toneInUpperBand (rig).set ("b2_thr", -30).set ("b2_ratio", 4).set ("b2_knee", 0).set ("link", link);
        const auto out = rig.run (sine (2, 1.2, 1000.0, -10, -50));
        EXPECT_NEAR (-10.0f - rmsDb (out, 0, 1.0, 1.2), 15.0f, 0.2) << "left, link " << link;
        EXPECT_NEAR (-50.0f - rmsDb (out, 1, 1.0, 1.2), expectedRight, 0.2) << "right, link " << link;
    }
}

TEST (Dynamics, SoloAndBypassRampWithoutClicks)
{
    // Two tones, one per band; soloing band 2 fades band 1 out over 20 ms.
    Rig rig;
    // Ratio 1 keeps the dynamics neutral, so any change in level comes from the solo ramp.
    rig.set ("bands", 2).set ("freq1", 1000.0f).setAllBands ("ratio", 1.0f);
    auto input = sine (2, 0.6, 200.0, -12);
    const auto high = sine (2, 0.6, 5000.0, -12);
    for (int c = 0; c < 2; ++c)
        input.addFrom (c, 0, high, c, 0, input.getNumSamples());

    juce::AudioBuffer<float> out (2, input.getNumSamples());
    const auto half = input.getNumSamples() / 2;
    // Both halves refer to the memory of input without copying it, so input must outlive them. The
    // second starts where the first ends, so the tones continue in phase and the input itself
    // brings no click.
    const juce::AudioBuffer<float> first (input.getArrayOfWritePointers(), 2, 0, half);
    const juce::AudioBuffer<float> second (input.getArrayOfWritePointers(), 2, half, half);
    const auto a = rig.run (first);
    // Solo is switched between the runs, so the ramp falls at the start of the second one.
    rig.set ("b2_solo", 1.0f);
    const auto b = rig.run (second);

    // Largest step between samples: a 5 kHz tone moves at most about 0.65 full scale per sample
    // at this level; a click would jump further.
    float biggestStep = 0.0f;
    for (int i = 1; i < half; ++i)
        biggestStep = std::max (biggestStep, std::abs (b.getSample (0, i) - b.getSample (0, i - 1)));
    EXPECT_LT (biggestStep, 0.4f);

    // After the 20 ms ramp only the high tone is left.
    EXPECT_NEAR (rmsDb (b, 0, 0.1, 0.3), -12.0f, 0.3f);
    // Before the solo both tones sound. Their powers add, so two tones at -12 dB read 3 dB higher.
    EXPECT_NEAR (rmsDb (a, 0, 0.1, 0.3), -9.0f, 0.3f);
}

TEST (Dynamics, BypassedBandPassesUnchangedAfterItsRamps)
{
    Rig rig;
    // Without the bypass the band would lose 27 dB and gain 6 dB, so a bypass that missed either
    // one would be far outside the 0.05 dB tolerance.
    toneInUpperBand (rig)
        .set ("b2_thr", -40)
        .set ("b2_ratio", 10)
        .set ("b2_knee", 0)
        .set ("b2_gain", 6.0f)
        .set ("b2_bypass", 1.0f);
    const auto out = rig.run (sine (2, 0.5, 1000.0, -10));
    EXPECT_NEAR (rmsDb (out, 0, 0.3, 0.5), -10.0f, 0.05f);
    // Bypass must publish exactly zero, not a small remainder of the release.
    EXPECT_EQ (rig.processor.getEngine().display().reductionDb[1].load(), 0.0f);
}

TEST (Dynamics, BandGainAndColour)
{
    {
        Rig rig;
        toneInUpperBand (rig).set ("b2_gain", -24.0f);
        EXPECT_NEAR (rmsDb (rig.run (sine (2, 0.5, 5000.0, -10)), 0, 0.3, 0.5), -34.0f, 0.05f);
    }
    {
        // Full colour: bounded, no DC, and audibly different from the clean band.
        Rig rig;
        toneInUpperBand (rig).set ("b2_color", 100.0f);
        const auto out = rig.run (sine (2, 1.0, 1000.0, 3));
        // The peak is taken over the whole output, the start included, although the input goes in
        // above full scale.
        EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 1.0f);
        double mean = 0.0;
        // The last half second holds 500 whole cycles of the 1 kHz tone, which average to zero, so
        // what remains in the mean is DC.
        for (int i = (int) (0.5 * fs); i < out.getNumSamples(); ++i)
            mean += out.getSample (0, i);
        EXPECT_LT (std::abs (mean / (0.5 * fs)), 1e-3);
        // The input is at +3 dB, so the stage must have taken away more than 3 dB.
        EXPECT_LT (rmsDb (out, 0, 0.5, 1.0), 0.0f);
    }
}

// The row form against the sample formula, through everything a row can meet: drive moving and
// settled, fading out to no colour, near-equal neighbours (silence, DC), huge values, and rows of
// every length up to the largest.
TEST (Dynamics, ColourRowsFollowTheSampleFormula)
{
    // One static work area serves all calls and stays off the stack. The row call may leave old
    // contents in it, and the results must not depend on them.
    static tarn::ColourStage::Scratch scratch;
    // Both stages get the same preparation, targets and input; they differ only in being called
    // per row or per sample. State carries on through all 2000 calls, so an early deviation can
    // show later.
    tarn::ColourStage rows, samples;
    rows.prepare (fs);
    samples.prepare (fs);
    const auto factor = rows.getFactor();
    juce::Random random (4);
    std::vector<float> row (tarn::ColourStage::rowCapacity);
    // Each input sample yields factor rest values, stored next to each other, so a full row needs
    // capacity times factor places.
    std::vector<double> rowRests ((size_t) (tarn::ColourStage::rowCapacity * factor));
    double worst = 0.0, worstRest = 0.0;
    int position = 0;
    for (int call = 0; call < 2000; ++call)
    {
        // Colour 0, 35 % and 100 % in turns, held for about a second each.
        const auto target = std::array<double, 3> { 0.35, 1.0, 0.0 }[(size_t) (position / 50000) % 3];
        // The target changes only at the start of a row, for both stages alike; a boundary of
        // 50000 samples that falls inside a row takes effect with the next one.
        rows.setDriveTarget (target);
        samples.setDriveTarget (target);
        // nextInt excludes its limit, so the length runs from 1 to the capacity inclusive and is
        // never zero.
        const auto n = 1 + random.nextInt (tarn::ColourStage::rowCapacity);
        for (int i = 0; i < n; ++i, ++position)
        {
            // Every 7000 samples the input moves on: tone, silence, constant 0.25, then a tone
            // peaking at 2400. These changes do not line up with the drive changes or the row
            // ends, so they also fall in the middle of a row.
            const auto stretch = (position / 7000) % 4;
            const auto tone = 0.8 * std::sin (2.0 * pi * 330.0 * position / fs);
            row[(size_t) i] = (float) (stretch == 0 ? tone : stretch == 1 ? 0.0 : stretch == 2 ? 0.25 : 3000.0 * tone);
        }
        // The input is copied first, because processRow overwrites the row in place.
        std::vector<float> expected (row.begin(), row.begin() + n);
        std::vector<double> expectedRests ((size_t) (n * factor));
        // Sample i writes its rests from i * factor on, the same layout that is expected of the
        // row form.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = samples.process (expected[i], expectedRests.data() + i * (size_t) factor);
        rows.processRow (row.data(), rowRests.data(), n, scratch);
        for (int i = 0; i < n; ++i)
        {
            // This check is needed before the maximum: std::max keeps its first argument when the
            // second is NaN, so a NaN would otherwise vanish from worst.
            ASSERT_TRUE (std::isfinite (row[(size_t) i]));
            worst = std::max (worst, (double) std::abs (row[(size_t) i] - expected[(size_t) i]));
        }
        for (size_t j = 0; j < expectedRests.size(); ++j)
        {
            ASSERT_TRUE (std::isfinite (rowRests[j]));
            worstRest = std::max (worstRest, std::abs (rowRests[j] - expectedRests[j]));
        }
    }
    EXPECT_LT (worst, 1e-6);
    EXPECT_LT (worstRest, 1e-6);
    // The measured value goes into the test report, so a slow drift towards the limit can be seen
    // while the test still passes.
    RecordProperty ("worst_difference", juce::String (worst, 3, true).toStdString());
}

TEST (Dynamics, FullColourStaysFiniteOnAHugeSignal)
{
    tarn::ColourStage stage;
    tarn::ColourSum sum;
    stage.setDriveTarget (1.0);
    stage.prepare (fs);
    sum.prepare (fs);
    sum.setWanted (true);
    float largest = 0.0f;
    // Sized for the largest factor, so it holds whatever number of rests the stage writes.
    std::array<double, tarn::ColourStage::maxFactor> rests {};
    for (int i = 0; i < 4800; ++i)
    {
        const auto plain = stage.process ((float) (1000.0 * std::sin (2.0 * pi * 100.0 * i / fs)), rests.data());
        // nextMix is called once per sample, because each call moves the mix on by one step.
        const auto y = sum.mixSample (0, plain, rests.data(), sum.nextMix());
        ASSERT_TRUE (std::isfinite (y)) << i;
        if (i > 960) // the chain fully in
            largest = std::max (largest, std::abs (y));
    }
    // The curve's ceiling is about 1 / Q plus the bias's share; the filters may ring a little over.
    EXPECT_LT (largest, 1.0f);
    // The lower limit keeps the test from passing on silence.
    EXPECT_GT (largest, 0.1f);
}

TEST (Delta, PlaysWhatTheProcessingRemoves)
{
    // Minimum phase with neutral dynamics: the input minus its allpassed self, which is not silence.
    {
        Rig neutral;
        neutral.setAllBands ("ratio", 1.0f);
        const auto input = sine (2, 0.5, 900.0, -10);
        const auto processed = neutral.run (input);

        // A second Rig with the same settings starts from the same state, so its samples line up
        // with those of the first and can be subtracted one by one.
        Rig delta;
        delta.setAllBands ("ratio", 1.0f).set ("delta", 1.0f);
        const auto out = delta.run (input);
        float worst = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            worst = std::max (worst,
                              std::abs (out.getSample (0, i) - (input.getSample (0, i) - processed.getSample (0, i))));
        EXPECT_LT (worst, 1e-6f);
        // The allpass keeps the level but turns the phase, so the difference is well above
        // silence. This also shows that delta is not simply muted.
        EXPECT_GT (rmsDb (out, 0, 0.2, 0.5), -20.0f);
    }
    // Linear phase: close to silence once the latency is in place.
    {
        Rig delta;
        delta.setAllBands ("ratio", 1.0f).set ("phase", 1.0f).set ("delta", 1.0f);
        const auto out = delta.run (sine (2, 0.5, 900.0, -10));
        EXPECT_LT (rmsDb (out, 0, 0.1, 0.5), -120.0f);
        EXPECT_LT (rmsDb (out, 1, 0.1, 0.5), -120.0f);
    }
}

TEST (Sidechain, KeysTheDetectorsFromTheExternalSignal)
{
    // A quiet main signal is turned down by a loud sidechain, in both channels from a mono key.
    Rig rig (2, 1);
    // The main signal is 10 dB under the threshold and would not be reduced by itself; the key is
    // 20 dB over it, which gives 15 dB. With link at 0 the right channel cannot borrow the left's
    // reduction, so the mono key must reach both detectors.
    toneInUpperBand (rig).set ("b2_thr", -30).set ("b2_ratio", 4).set ("b2_knee", 0).set ("link", 0.0f);
    const auto key = sine (1, 1.2, 1000.0, -10);
    const auto out = rig.run (sine (2, 1.2, 1000.0, -40), &key);
    EXPECT_NEAR (-40.0f - rmsDb (out, 0, 1.0, 1.2), 15.0f, 0.3f);
    EXPECT_NEAR (-40.0f - rmsDb (out, 1, 1.0, 1.2), 15.0f, 0.3f);
    EXPECT_TRUE (rig.processor.displayFeed().sidechainActive.load());
}

TEST (Sidechain, SilentUntilFirstHeardThenLatched)
{
    Rig rig (2, 2);
    toneInUpperBand (rig).set ("b2_thr", -30).set ("b2_ratio", 4).set ("b2_knee", 0).set ("scListen", 1.0f);
    // As long as the main signal, so a sidechain is connected for the whole run but carries only
    // zeros.
    const juce::AudioBuffer<float> silence = []
    {
        juce::AudioBuffer<float> b (2, 24000);
        b.clear();
        return b;
    }();

    // Never heard: no keying, and listen plays the normal output.
    const auto quiet = rig.run (sine (2, 0.5, 1000.0, -10), &silence);
    EXPECT_FALSE (rig.processor.displayFeed().sidechainActive.load());
    // The 15 dB come from the main signal keying itself: 20 dB over the threshold at ratio 4.
    EXPECT_NEAR (rmsDb (quiet, 0, 0.4, 0.5), -10.0f - 15.0f, 0.3f);

    // Heard once: from then on listen plays the sidechain, even after it falls silent.
    const auto key = sine (2, 0.5, 1000.0, -20);
    const auto listening = rig.run (sine (2, 0.5, 1000.0, -10), &key);
    EXPECT_NEAR (rmsDb (listening, 0, 0.1, 0.5), -20.0f, 0.1f);
    const auto after = rig.run (sine (2, 0.5, 1000.0, -10), &silence);
    EXPECT_TRUE (rig.processor.displayFeed().sidechainActive.load());
    // The main input still plays at -10 dB. Falling back to the normal output would read about -25
    // dB, so near silence proves that listen stayed on the sidechain.
    EXPECT_LT (rmsDb (after, 0, 0.1, 0.5), -150.0f);
}

TEST (Sidechain, HighPassIsOffAtItsLowestSetting)
{
    family::SidechainStage stage;
    // The stage holds a pointer to this value, so a later store reaches it without another
    // prepare.
    std::atomic<float> frequency { 20.0f };
    stage.filterFrequency = &frequency;
    stage.prepare (fs, 512);

    std::vector<float> key (512);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (float) std::sin (2.0 * pi * 50.0 * (double) i / fs);
    const float* channels[] = { key.data() };

    // The filter stays out up to 21 Hz and is in at 21.5 Hz, so the switch lies slightly above the
    // lowest setting.
    for (const auto& [hz, filtered] :
         { std::pair { 20.0f, false }, { 21.0f, false }, { 21.5f, true }, { 5000.0f, true } })
    {
        frequency = hz;
        ASSERT_TRUE (stage.routeSidechain (channels, 1, 512, 6.0f));
        const auto* out = stage.sidechainChannels();
        bool same = true;
        // Compared bit for bit: with the filter off the key may only be multiplied by the 6 dB
        // gain. The mono key must also appear identically in the second output channel.
        for (int i = 0; i < 512; ++i)
            same = same && out[0][i] == key[(size_t) i] * std::pow (10.0f, 6.0f / 20.0f) && out[1][i] == out[0][i];
        EXPECT_EQ (same, ! filtered) << hz;
    }
}

// The key is the signal itself (a host feeding an unused sidechain a copy) only when every sample
// compares equal: a single difference anywhere in a block, or a NaN, means a real key.
TEST (Sidechain, KeyMirrorsOnlyAnExactCopy)
{
    family::SidechainStage stage;
    std::atomic<float> frequency { 20.0f };
    stage.filterFrequency = &frequency;
    stage.prepare (fs, 512);

    struct Case
    {
        // changedAt is the index where key and signal get their own values; -1 leaves them
        // identical.
        int length, changedAt;
        float keyValue, signalValue;
        bool mirrors;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The changed positions include the first and last sample and both sides of index 64, so a
    // comparison that works in groups cannot miss the ends. Negative and positive zero compare
    // equal and still mirror. NaN equals nothing, not even itself, so two NaNs at the same place
    // do not. A difference of 1e-30 counts, as there is no tolerance.
    const std::vector<Case> cases {
        { 1, -1, 0.0f, 0.0f, true },    { 64, -1, 0.0f, 0.0f, true },     { 100, -1, 0.0f, 0.0f, true },
        { 1, 0, 0.5f, 0.25f, false },   { 64, 63, 0.5f, 0.25f, false },   { 65, 64, 0.5f, 0.25f, false },
        { 512, 0, 0.5f, 0.25f, false }, { 512, 200, 0.5f, 0.25f, false }, { 512, 511, 0.5f, 0.25f, false },
        { 130, 70, -0.0f, 0.0f, true }, { 130, 70, nan, nan, false },     { 70, 3, 1e-30f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.length) + " samples, differing at " + std::to_string (c.changedAt));
        std::vector<float> key ((size_t) c.length), signal;
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = (float) std::sin (0.01 * (double) i + 0.3);
        signal = key;
        if (c.changedAt >= 0)
        {
            key[(size_t) c.changedAt] = c.keyValue;
            signal[(size_t) c.changedAt] = c.signalValue;
        }
        const float* keyChannels[] = { key.data() };
        // The key has to be routed first: keyMirrors receives only the signal and compares it with
        // the key the stage was last given.
        ASSERT_TRUE (stage.routeSidechain (keyChannels, 1, c.length, 0.0f));
        float* signalChannels[] = { signal.data() };
        const juce::AudioBuffer<float> buffer (signalChannels, 1, c.length);
        EXPECT_EQ (stage.keyMirrors (buffer, 1), c.mirrors);
    }
}

TEST (Modes, LiveForcesMinimumPhaseAndNoLatency)
{
    Rig rig;
    rig.set ("phase", 1.0f).set ("live", 1.0f);
    rig.prepare();
    // Linear phase is requested, yet the latency must already be zero after prepare, before any
    // audio runs.
    EXPECT_EQ (rig.processor.getLatencySamples(), 0);
    rig.run (sine (2, 0.1, 1000.0, -10));
    EXPECT_FALSE (rig.processor.getEngine().isLinear());

    // The phase parameter was left at 1 throughout, so turning live off brings linear phase back.
    rig.set ("live", 0.0f);
    rig.run (sine (2, 0.1, 1000.0, -10));
    EXPECT_TRUE (rig.processor.getEngine().isLinear());
}

TEST (Modes, BandCountOutsideTheRangeRunsTwoOrSix)
{
    for (const auto& [value, expected] : { std::pair { "1", 2 }, { "7", 6 }, { "3", 3 } })
    {
        TarnAudioProcessor source;
        juce::MemoryBlock block;
        source.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        // The value is written straight into a saved state, which can hold a number outside the
        // parameter's range. The state goes from binary to XML and back, as setStateInformation
        // takes the binary form.
        xml->getChildByAttribute ("id", "bands")->setAttribute ("value", value);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);

        Rig rig;
        rig.processor.setStateInformation (changed.getData(), (int) changed.getSize());
        rig.run (sine (2, 0.05, 1000.0, -10));
        // Read after a run, so it is the count the engine processed with: 1 becomes 2, 7 becomes 6
        // and 3 stays.
        EXPECT_EQ (rig.processor.getEngine().bandCount, expected) << value;
    }
}

TEST (Blocks, OutputDoesNotDependOnTheHostBlockSize)
{
    const auto input = sine (2, 0.3, 700.0, -6);
    // Each call builds its own Rig, so block size is the only difference between two renders of
    // the same phase mode. Compression in band 2 and colour in band 3 bring stages with state into
    // the comparison.
    const auto render = [&] (int block, bool linear)
    {
        Rig rig (2, 0, block);
        rig.set ("b2_thr", -30).set ("b3_color", 50.0f).set ("phase", linear ? 1.0f : 0.0f);
        return rig.run (input);
    };
    for (const auto linear : { false, true })
    {
        const auto reference = render (2500, linear); // chunks of 1024, 1024 and 452
        // 100 stays far below a full chunk, 1024 matches it and 4096 is split into four.
        for (const auto block : { 100, 1024, 4096 })
        {
            const auto out = render (block, linear);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i))
                        << "block " << block << " linear " << linear << " sample " << i;
        }
    }
}

TEST (Blocks, MonoUsesOneChannelAndDeltaTouchesOnlyIt)
{
    // Compressed by 15 dB, then delta on: the mono output is what the compressor took away, and
    // the host's other channels (a sidechain's) are left as they came.
    Rig rig (1, 2, 512);
    toneInUpperBand (rig).set ("b2_thr", -30).set ("b2_ratio", 4).set ("b2_knee", 0);
    const auto tone = sine (1, 1.2, 1000.0, -10);
    const auto out = rig.run (tone);
    EXPECT_NEAR (-10.0f - rmsDb (out, 0, 1.0, 1.2), 15.0f, 0.2f);

    // The tone repeats whole cycles, so the steady state of each run lines up sample for sample.
    rig.set ("delta", 1.0f);
    const auto delta = rig.run (tone);
    auto removed = tone;
    // Input minus output, built by adding the first run's output with gain -1.
    removed.addFrom (0, 0, out, 0, 0, out.getNumSamples(), -1.0f);
    EXPECT_NEAR (rmsDb (delta, 0, 1.0, 1.2), rmsDb (removed, 0, 1.0, 1.2), 0.1f);

    juce::AudioBuffer<float> block (3, 512);
    block.clear();
    block.copyFrom (0, 0, tone, 0, 0, 512);
    // Single marks at different places in the two sidechain channels make a write, a clear or a
    // swap of them visible.
    block.setSample (1, 7, 0.25f);
    block.setSample (2, 9, -0.5f);
    const auto before = block;
    juce::MidiBuffer midi;
    rig.processor.processBlock (block, midi);
    // The main channel has to carry a signal, otherwise the untouched channels would prove
    // nothing.
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.01f);
    for (int c = 1; c < 3; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (c, i), before.getSample (c, i)) << "channel " << c;
}

TEST (Delta, DryCopyIsTheInputDelayedByTheLatency)
{
    // The latency is shorter than the block, longer than it, zero, or as large as 9000, where the
    // stage's maxAlignment may limit the delay.
    for (const auto& [block, latency] : { std::pair { 512, 2303 }, { 10000, 4351 }, { 20000, 9000 }, { 64, 0 } })
    {
        family::SidechainStage stage;
        stage.prepare (fs, block);
        const auto expectedDelay = std::min (latency, family::SidechainStage::maxAlignment);
        juce::AudioBuffer<float> buffer (2, block);
        int counter = 0;
        for (int round = 0; round < 4; ++round)
        {
            // Each sample holds its own position plus one, so its value tells where it came from
            // and 0 can only mean before the start. The right channel is negated to expose swapped
            // channels. The largest value, 80000, is still exact in a float.
            for (int i = 0; i < block; ++i, ++counter)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (counter + 1) * (c == 0 ? 1.0f : -1.0f));
            stage.captureDry (buffer, 2, latency);
            const auto& dry = stage.getDryBuffer();
            for (int i = 0; i < block; ++i)
            {
                // counter already points past this block, so counter - block is its first
                // position. With block 10000 and delay 4351, sample 4351 of the first round gives
                // source 0 and expects 1, while sample 0 of the second gives 5649 and expects
                // 5650.
                const auto source = counter - block + i - expectedDelay;
                const auto expected = source >= 0 ? (float) (source + 1) : 0.0f;
                ASSERT_EQ (dry.getSample (0, i), expected)
                    << "block " << block << " latency " << latency << " sample " << i;
                ASSERT_EQ (dry.getSample (1, i), -expected);
            }
        }
    }
}

TEST (Sidechain, AKeyThatIsTheSignalItselfKeysLikeNoKey)
{
    // Hosts feed an unassigned sidechain bus with the track itself: the detectors hear the same.
    for (const auto linear : { false, true })
    {
        const auto input = sine (2, 1.0, 1000.0, -10);
        // One Rig has no sidechain bus and the other has a stereo one that receives the main
        // signal, so the two take different routes to the same detector input.
        Rig own (2, 0), mirrored (2, 2);
        for (auto* rig : { &own, &mirrored })
            toneInUpperBand (*rig).set ("b2_thr", -30).set ("b2_ratio", 4).set ("phase", linear ? 1.0f : 0.0f);
        const auto reference = own.run (input);
        const auto out = mirrored.run (input, &input);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << (linear ? "linear" : "minimum");

        // Then a real key: loud, so the band is turned down further than by itself.
        const auto key = sine (2, 1.0, 1000.0, -3);
        const auto keyed = mirrored.run (input, &key);
        // The key is 27 dB over the threshold instead of 20, which adds about 5 dB of reduction,
        // so the 3 dB margin is met only if the key is heard.
        EXPECT_LT (rmsDb (keyed, 0, 0.8, 1.0), rmsDb (reference, 0, 0.8, 1.0) - 3.0f);
    }
}
