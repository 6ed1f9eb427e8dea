// The band passes of Engine::processChunk against the plain per-sample statement of the same
// computation, and the fast conversions against the library's.
#include "dsp/Engine.h"
#include "dsp/FastMath.h"
#include "dsp/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Two engines get identical settings and identical input, one runs processChunk and the other
// processChunkReference, and their outputs and published displays must agree within small
// tolerances. configure sets parameters, splitters and bands on both alike, and programLike
// supplies repeatable input for the left, right and key signals. Both engines keep state from
// chunk to chunk, so they must be fed the same chunk lengths in the same order. A second test
// sweeps the fast decibel and gain conversions against the standard math functions.
void configure (tarn::Engine& engine, int bands, bool linear, int variant)
{
    engine.prepare (48000.0);
    engine.bandCount = bands;
    engine.setLinear (linear);
    // Variant 0 links fully, variant 1 not at all and variant 2 by 40, so the full, absent and
    // partial cases each run.
    engine.link = variant == 1 ? 0.0f : (variant == 2 ? 40.0f : 100.0f);
    // The crossovers sit a factor of three apart: 150, 450, 1350, 4050 and 12150 Hz, rising and
    // all below the 24 kHz Nyquist limit.
    for (int j = 0; j < 5; ++j)
        engine.crossovers[(size_t) j] = 150.0f * std::pow (3.0f, (float) j);

    // All six bands are filled, even those above the band count, with values that differ from band
    // to band so that mixed-up band indices show in the result.
    for (size_t b = 0; b < 6; ++b)
    {
        auto& p = engine.bandParams[b];
        p.threshold = -30.0f + 4.0f * (float) b;
        p.ratio = 1.5f + 2.0f * (float) b;
        p.knee = b % 2 == 0 ? 0.0f : 9.0f;
        p.attack = 0.5f + 7.0f * (float) b;
        p.release = 30.0f + 40.0f * (float) b;
        p.range = b == 3 ? 6.0f : 24.0f;
        p.gain = b == 2 ? -5.0f : 1.5f;
        // Expansion runs on the odd indices of variant 2 alone, so compressing and expanding bands
        // are processed side by side in one chunk.
        p.expand = variant == 2 && b % 2 == 1;
        p.colour = variant == 1 && b == 1 ? 60.0f : 0.0f;
        p.solo = variant == 2 && b == 0;
        p.bypass = variant == 1 && b == 2;
    }

    auto& split = engine.mainMinimum;
    split.setBandCount (bands);
    engine.sidechainMinimum.setBandCount (bands);
    engine.mainLinear.setBandCount (bands);
    engine.sidechainLinear.setBandCount (bands);
    // A split into n bands has n - 1 crossovers. Main and sidechain splitters, minimum and linear
    // phase, all get the same frequencies, so whichever pair a run uses is set up.
    for (int j = 0; j < bands - 1; ++j)
    {
        split.updateCrossover (j, engine.crossovers[(size_t) j]);
        engine.sidechainMinimum.updateCrossover (j, engine.crossovers[(size_t) j]);
        engine.mainLinear.updateCrossover (j, engine.crossovers[(size_t) j]);
        engine.sidechainLinear.updateCrossover (j, engine.crossovers[(size_t) j]);
    }
    engine.updateBands (variant == 2);
}

// The seed changes only the noise; tone and envelope are the same for every seed. The peak stays
// below 0.75, as the envelope reaches 1 and the sum is at most 0.6 + 0.15.
std::vector<float> programLike (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length);
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto t = (double) i / 48000.0;
        const auto envelope = 0.5 + 0.5 * std::sin (2.0 * 3.14159 * 3.0 * t);
        v[i] = (float) (envelope * (0.6 * std::sin (2.0 * 3.14159 * 220.0 * t) + 0.3 * (random.nextFloat() - 0.5)));
    }
    return v;
}
} // namespace

TEST (EngineBandPasses, MatchThePerSampleReference)
{
    const int total = 9000;
    const auto left = programLike (total, 1);
    const auto right = programLike (total, 2);
    const auto key = programLike (total, 3);

    for (const auto level : tarn::availableSimdLevels())
        for (const auto linear : { false, true })
            for (const auto channels : { 1, 2 })
                for (int variant = 0; variant < 3; ++variant)
                    for (const auto withSidechain : { false, true })
                    {
                        // Declared before the engines, so the level is in force while they are
                        // built and is released after they are destroyed.
                        const tarn::ScopedSimdLevel simd (level);
                        SCOPED_TRACE (std::string (tarn::nameOf (level)) + ", linear " + std::to_string (linear) +
                                      ", channels " + std::to_string (channels) + ", variant " +
                                      std::to_string (variant) + ", sidechain " + std::to_string (withSidechain));
                        // New engines for each combination, so no filter or envelope state carries
                        // over from the one before.
                        auto fast = std::make_unique<tarn::Engine>();
                        auto plain = std::make_unique<tarn::Engine>();
                        const auto bands = 3 + variant;
                        configure (*fast, bands, linear, variant);
                        configure (*plain, bands, linear, variant);

                        std::vector<float> a0 (left), a1 (right), b0 (left), b1 (right);
                        // These gather the largest difference over all chunks of a combination and
                        // are judged once after the loop.
                        float worst = 0.0f, worstReduction = 0.0f;
                        // Chunks of uneven length, up to the full 1024.
                        for (int pos = 0, step = 700; pos < total; pos += step, step = (step * 7 + 131) % 1024 + 1)
                        {
                            // The step runs 700, 936, 540 and so on: 700 * 7 + 131 = 5031, which
                            // leaves 935 modulo 1024, plus 1. The position advances by the old
                            // step before the new one is computed, and the last chunk is cut to
                            // what remains.
                            const auto n = std::min (step, total - pos);
                            float* fastChannels[] = { a0.data() + pos, a1.data() + pos };
                            float* plainChannels[] = { b0.data() + pos, b1.data() + pos };
                            const float* sc[] = { key.data() + pos, key.data() + pos };
                            fast->processChunk (fastChannels, channels, n, withSidechain ? sc : nullptr);
                            plain->processChunkReference (plainChannels, channels, n, withSidechain ? sc : nullptr);
                            for (int i = 0; i < n; ++i)
                                worst = std::max ({ worst,
                                                    std::abs (a0[(size_t) (pos + i)] - b0[(size_t) (pos + i)]),
                                                    std::abs (a1[(size_t) (pos + i)] - b1[(size_t) (pos + i)]) });
                            for (size_t b = 0; b < 6; ++b)
                            {
                                worstReduction = std::max (worstReduction,
                                                           std::abs (fast->display().reductionDb[b].load() -
                                                                     plain->display().reductionDb[b].load()));
                                EXPECT_NEAR (fast->display().levelDb[b].load(),
                                             plain->display().levelDb[b].load(),
                                             1e-4f);
                            }
                        }
                        EXPECT_LT (worst, 2e-6f);
                        EXPECT_LT (worstReduction, 1e-4f);
                        if (channels == 1)
                        {
                            // Exact equality, not a tolerance: even writing back a recomputed copy
                            // with a rounding error would fail.
                            EXPECT_EQ (a1, right) << "the second channel of a mono chunk must stay untouched";
                        }
                        // Every 97th slot is compared, which samples the whole ring at little
                        // cost.
                        for (int i = 0; i < tarn::Engine::ringSize; i += 97)
                            ASSERT_NEAR (fast->display().outRing[(size_t) i].load(),
                                         plain->display().outRing[(size_t) i].load(),
                                         2e-6f);
                        // The write position must have advanced by the sum of the chunk lengths,
                        // wrapped at the ring size.
                        EXPECT_EQ (fast->display().ringWrite.load(), total % tarn::Engine::ringSize);
                    }
}

TEST (FastMath, StaysWithinAFewUlpOfTheLibrary)
{
    float worstDb = 0.0f, worstGain = 0.0f;
    // Steps grow by a constant factor, about 0.006 dB each, so the range from -120 to +12 dB is
    // covered evenly on the decibel scale.
    for (float x = 1e-6f; x < 4.0f; x *= 1.0007f)
        worstDb = std::max (worstDb, std::abs (tarn::fastmath::decibels (x) - 20.0f * std::log10 (x)));
    for (float g = 0.0f; g < 100.0f; g += 0.0137f)
    {
        const auto expected = std::pow (10.0f, -g / 20.0f);
        // The error is taken relative to the expected gain. At -100 dB the gain is 1e-5, where an
        // absolute limit of 2e-6 would let a 20 % error through.
        worstGain = std::max (worstGain, std::abs (tarn::fastmath::gainFromDecibels (-g) - expected) / expected);
    }
    EXPECT_LT (worstDb, 2e-5f);   // dB
    EXPECT_LT (worstGain, 2e-6f); // relative
    // 0 dB must give exactly 1, so that a band without reduction is not scaled by a rounding
    // error.
    EXPECT_EQ (tarn::fastmath::gainFromDecibels (0.0f), 1.0f);
}
