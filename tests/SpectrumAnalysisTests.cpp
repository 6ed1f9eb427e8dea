// The spectrum and band meters the editor's timer computes, fed by real audio through the processor.
#include "plugin/SpectrumAnalysis.h"

#include "TestRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ruvitest::Rig;

// The editor's tick: activity first, then the analysis and meters.
struct Display
{
    void tick (TarnAudioProcessor& processor, int bands)
    {
        active = analysis.updateActivity (processor.displayFeed().blockCount.load());
        analysis.analyse (processor.displayFeed(), bands, active);
        ++ticks;
    }

    // Runs the signal through the rig with a tick after every third block: about 33 ms at 48 kHz
    // in 512-sample blocks.
    void play (Rig& rig, const juce::AudioBuffer<float>& signal, int bands)
    {
        int blocks = 0;
        rig.run (signal,
                 nullptr,
                 [&]
                 {
                     if (++blocks % 3 == 0)
                         tick (rig.processor, bands);
                 });
    }

    SpectrumAnalysis analysis;
    bool active = false;
    int ticks = 0;
};

constexpr double sineHz = 1000.0; // whole cycles in 0.1 s, so pieces join without a step
constexpr float sineRmsDb = -20.0f;
constexpr double binHz = ruvitest::fs / SpectrumAnalysis::fftSize;

// Display points whose band holds the sine's whole main lobe (two bins either side, plus one of
// margin), and points whose band stays clear of it by several bins.
juce::AudioBuffer<float> silence (double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * ruvitest::fs));
    b.clear();
    return b;
}

bool holdsSine (int point)
{
    const auto e = SpectrumAnalysis::pointEdges (point);
    return e.lo < sineHz - 3.0 * binHz && e.hi > sineHz + 3.0 * binHz;
}

bool clearOfSine (int point)
{
    const auto e = SpectrumAnalysis::pointEdges (point);
    return e.hi < sineHz - 8.0 * binHz || e.lo > sineHz + 8.0 * binHz;
}

TEST (SpectrumAnalysis, StartsSilentAndInactiveMeters)
{
    const SpectrumAnalysis analysis;
    for (const auto v : analysis.inCurve())
        EXPECT_EQ (v, -120.0f);
    for (const auto v : analysis.outCurve())
        EXPECT_EQ (v, -120.0f);
    for (size_t b = 0; b < 6; ++b)
    {
        EXPECT_EQ (analysis.bandReduction()[b], 0.0f);
        EXPECT_EQ (analysis.bandLevel()[b], 0.0f);
    }
}

// A steady sine fills every point whose third-octave band holds it with its whole power (its RMS
// level in dB), within a few ticks; the rest stay far below. Then silence empties every point.
TEST (SpectrumAnalysis, SteadySineShowsAThirdOctavePlateauAndSilenceFallsToTheFloor)
{
    Rig rig;
    Display display;
    // More than one analysis frame of sine before the first tick, then eight ticks.
    rig.run (ruvitest::sine (2, 0.1, sineHz, sineRmsDb));
    display.play (rig, ruvitest::sine (2, 0.256, sineHz, sineRmsDb), 4);
    ASSERT_EQ (display.ticks, 8);

    const auto& in = display.analysis.inCurve();
    const auto& out = display.analysis.outCurve();
    int plateau = 0;
    float outLow = 1000.0f, outHigh = -1000.0f;
    for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
    {
        const auto v = in[(size_t) i];
        if (holdsSine (i))
        {
            ++plateau;
            EXPECT_NEAR (v, sineRmsDb, 0.1f) << "point " << i;
            outLow = std::min (outLow, out[(size_t) i]);
            outHigh = std::max (outHigh, out[(size_t) i]);
        }
        else if (clearOfSine (i))
        {
            EXPECT_LT (v, sineRmsDb - 50.0f) << "point " << i;
            EXPECT_LT (out[(size_t) i], sineRmsDb - 50.0f) << "point " << i;
        }
    }
    // A third of an octave is about seven points of the grid; a couple lose the lobe's margin.
    EXPECT_GE (plateau, 4);
    EXPECT_LE (plateau, 8);
    // The output (compressed by the default settings) is flat across the same points.
    EXPECT_LT (outHigh - outLow, 0.1f);
    EXPECT_GT (outLow, sineRmsDb - 12.0f);
    EXPECT_LT (outHigh, sineRmsDb + 0.5f);

    display.play (rig, silence (3.0), 4);
    EXPECT_TRUE (display.active);
    for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
    {
        EXPECT_NEAR (in[(size_t) i], -120.0f, 0.01f) << "point " << i;
        EXPECT_NEAR (out[(size_t) i], -120.0f, 0.01f) << "point " << i;
    }
}

// Noise reaches every point at any rate (at 44.1 kHz the top point is cut at Nyquist), and
// silence then empties them all.
TEST (SpectrumAnalysis, NoiseFillsAndSilenceEmptiesEveryPointAtEveryRate)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Rig rig;
        rig.processor.prepareToPlay (rate, rig.blockSize);
        rig.prepared = true;
        Display display;
        display.play (rig, ruvitest::noise (2, 0.3, -6.0f, 9), 4);
        for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
            EXPECT_GT (display.analysis.inCurve()[(size_t) i], -80.0f) << "point " << i;

        display.play (rig, silence (3.0), 4);
        for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
        {
            EXPECT_NEAR (display.analysis.inCurve()[(size_t) i], -120.0f, 0.01f) << "point " << i;
            EXPECT_NEAR (display.analysis.outCurve()[(size_t) i], -120.0f, 0.01f) << "point " << i;
        }
    }
}

// Falling 25 % of the way per tick, rising 60 %.
TEST (SpectrumAnalysis, PointsRiseAndFallByTheirFactors)
{
    Rig rig;
    Display display;
    rig.run (ruvitest::sine (2, 0.1, sineHz, sineRmsDb));
    display.tick (rig.processor, 4);
    const auto point = 124; // about 1 kHz
    ASSERT_TRUE (holdsSine (point));
    const auto target = -120.0f + (display.analysis.inCurve()[(size_t) point] + 120.0f) / 0.6f;
    EXPECT_NEAR (target, sineRmsDb, 0.1f);

    rig.run (silence (0.1));
    const auto before = display.analysis.inCurve()[(size_t) point];
    display.tick (rig.processor, 4);
    EXPECT_NEAR (display.analysis.inCurve()[(size_t) point], before + (-120.0f - before) * 0.25f, 1e-4f);
}

// At 44.1 kHz a bin is about 10.77 Hz wide: the points below about 46 Hz are narrower than a bin
// and take the density interpolated at their centre; the others sum whole and partial bins, up to
// the Nyquist bin. A density rising by one per bin tells the two apart: interpolation is exact on
// it, while the bins' steps lag half a bin behind.
TEST (SpectrumAnalysis, NarrowPointsInterpolateAndWidePointsSumBins)
{
    const auto rate = 44100.0;
    const auto bin = rate / SpectrumAnalysis::fftSize;
    SpectrumAnalysis::Density ramp {};
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = 1.0 + (double) k;

    // The integral of the steps from 0 to x bins, in bins: sum of (1 + floor t).
    const auto stepIntegral = [] (double x)
    {
        const auto n = std::floor (x);
        return x + n * (n - 1.0) / 2.0 + n * (x - n);
    };

    int narrow = 0;
    for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
    {
        const auto e = SpectrumAnalysis::pointEdges (i);
        const auto centre = SpectrumAnalysis::pointCentreHz (i);
        const auto power = SpectrumAnalysis::bandPower (ramp, bin, e);
        const auto bLo = e.lo / bin;
        const auto bHi = std::min (e.hi / bin, (double) SpectrumAnalysis::numBins);
        const auto interpolated = (e.hi - e.lo) * (1.0 + 0.5 * (e.lo + e.hi) / bin);
        const auto summed = (stepIntegral (bHi) - stepIntegral (bLo)) * bin;
        if (centre < 46.0)
        {
            ++narrow;
            EXPECT_NEAR (power, interpolated, 1e-9 * interpolated) << "point " << i;
        }
        else
        {
            EXPECT_GT (centre, 47.0);
            EXPECT_NEAR (power, summed, 1e-9 * summed) << "point " << i;
        }
    }
    EXPECT_EQ (narrow, 27);

    // The top point reaches past Nyquist (22.05 kHz) and is cut there.
    EXPECT_GT (SpectrumAnalysis::pointEdges (219).hi, rate / 2.0 + bin);
}

// A flat density integrates to density times bandwidth in either branch, at any rate.
TEST (SpectrumAnalysis, FlatDensityGivesItsBandwidth)
{
    SpectrumAnalysis::Density flat {};
    flat.fill (1e-6);
    // The last rate puts the top point's upper edge inside the Nyquist bin.
    const auto nyquistBinRate = SpectrumAnalysis::pointEdges (219).hi * SpectrumAnalysis::fftSize / 2048.5;
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0, nyquistBinRate })
        for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
        {
            const auto bin = rate / SpectrumAnalysis::fftSize;
            const auto e = SpectrumAnalysis::pointEdges (i);
            const auto width = std::min (e.hi, SpectrumAnalysis::numBins * bin) - e.lo;
            EXPECT_NEAR (SpectrumAnalysis::bandPower (flat, bin, e), 1e-6 * width, 1e-15 * width)
                << rate << " point " << i;
        }
}

// Compressing noise in all six bands, then three bands: the meters of bands 4..6 fall by their
// steps to no reduction and no level while the first three keep showing theirs.
TEST (SpectrumAnalysis, UnusedBandMetersFallAway)
{
    Rig rig;
    rig.set ("bands", 6).setAllBands ("thr", -40.0f).setAllBands ("ratio", 4.0f);
    Display display;
    const auto noise = ruvitest::noise (2, 1.0, -6.0f, 3);
    display.play (rig, noise, 6);
    for (size_t b = 0; b < 6; ++b)
    {
        EXPECT_GT (display.analysis.bandReduction()[b], 1.0f) << b;
        EXPECT_GT (display.analysis.bandLevel()[b], -60.0f) << b;
    }

    // The host pauses as the count drops: the last block still published six bands, but the
    // meters follow the editor's count at once.
    auto reduction = display.analysis.bandReduction();
    auto level = display.analysis.bandLevel();
    display.tick (rig.processor, 3);
    ASSERT_TRUE (display.active);
    for (size_t b = 3; b < 6; ++b)
    {
        EXPECT_FLOAT_EQ (display.analysis.bandReduction()[b], std::max (reduction[b] - 0.8f, 0.0f));
        EXPECT_FLOAT_EQ (display.analysis.bandLevel()[b], std::max (level[b] - 1.5f, -120.0f));
    }

    rig.set ("bands", 3);
    reduction = display.analysis.bandReduction();
    level = display.analysis.bandLevel();
    rig.run (noise,
             nullptr,
             [&]
             {
                 display.tick (rig.processor, 3);
                 for (size_t b = 3; b < 6; ++b)
                 {
                     EXPECT_FLOAT_EQ (display.analysis.bandReduction()[b], std::max (reduction[b] - 0.8f, 0.0f));
                     EXPECT_FLOAT_EQ (display.analysis.bandLevel()[b], std::max (level[b] - 1.5f, -120.0f));
                 }
                 reduction = display.analysis.bandReduction();
                 level = display.analysis.bandLevel();
             });
    for (size_t b = 0; b < 6; ++b)
    {
        if (b < 3)
        {
            EXPECT_GT (reduction[b], 1.0f) << b;
            EXPECT_GT (level[b], -60.0f) << b;
        }
        else
        {
            EXPECT_EQ (reduction[b], 0.0f) << b;
            EXPECT_EQ (level[b], -120.0f) << b;
        }
    }
}

// The host stops: seven ticks without a block still count as audio, the eighth does not, and
// from then on the reduction blocks shrink 0.8 dB per tick and the levels drop 1.5 dB.
TEST (SpectrumAnalysis, StoppedAudioGoesInactiveAndMetersShrink)
{
    Rig rig;
    rig.setAllBands ("thr", -40.0f).setAllBands ("ratio", 4.0f);
    Display display;
    display.play (rig, ruvitest::noise (2, 0.5, -6.0f, 5), 4);
    display.tick (rig.processor, 4); // sees the blocks since the last tick
    ASSERT_TRUE (display.active);

    for (int stale = 1; stale <= 7; ++stale)
    {
        display.tick (rig.processor, 4);
        EXPECT_TRUE (display.active) << stale;
    }
    auto reduction = display.analysis.bandReduction();
    auto level = display.analysis.bandLevel();
    ASSERT_GT (reduction[3], 8.0f);

    for (int tick = 0; tick < 20; ++tick)
    {
        display.tick (rig.processor, 4);
        EXPECT_FALSE (display.active);
        for (size_t b = 0; b < 4; ++b)
        {
            EXPECT_FLOAT_EQ (display.analysis.bandReduction()[b], std::max (reduction[b] - 0.8f, 0.0f)) << b;
            EXPECT_FLOAT_EQ (display.analysis.bandLevel()[b], std::max (level[b] - 1.5f, -120.0f)) << b;
        }
        reduction = display.analysis.bandReduction();
        level = display.analysis.bandLevel();
    }

    // A block arrives: audio is back at once.
    rig.run (ruvitest::noise (2, 0.01, -6.0f, 6));
    display.tick (rig.processor, 4);
    EXPECT_TRUE (display.active);
}

// With nothing new in the rings a tick skips the transforms; the spectra must still move as a
// full analysis of the same frames moves them, tick for tick.
TEST (SpectrumAnalysis, IdleTicksReuseTheLastAnalysisExactly)
{
    Rig rig;
    Display idle, forced;
    const auto music = ruvitest::noise (2, 0.3, -12.0f, 7);
    idle.play (rig, music, 4);
    forced.analysis = idle.analysis;
    for (int tick = 0; tick < 12; ++tick)
    {
        idle.tick (rig.processor, 4);
        // A block counter that moves forces the transforms over the unchanged rings.
        forced.analysis.updateActivity (rig.processor.displayFeed().blockCount.load() + tick + 1);
        forced.analysis.analyse (rig.processor.displayFeed(), 4, idle.active);
        ASSERT_EQ (idle.analysis.inCurve(), forced.analysis.inCurve()) << tick;
        ASSERT_EQ (idle.analysis.outCurve(), forced.analysis.outCurve()) << tick;
    }
}
} // namespace
