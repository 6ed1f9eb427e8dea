/*
 * Works out from the build's macros and the kernel's flag list which SIMD level should be
 * detected, then tries scoped overrides at each level and a run-time count turned into a
 * compile-time one. The first two tests expect the active level to equal the detected one, so no
 * override may still be in force when they start.
 */
#include "dsp/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The processor's feature flags as the kernel reports them, or empty where there is no such file.
std::string cpuFlags()
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    for (std::string line; std::getline (cpuinfo, line);)
        if (line.rfind ("flags", 0) == 0)
            return line.substr (line.find (':') + 1) + " ";
    return {};
}

bool hasFlag (const std::string& flags, const std::string& flag)
{
    // Spaces on both sides keep avx from matching inside avx2; cpuFlags appends one so that the
    // last flag matches too.
    return flags.find (" " + flag + " ") != std::string::npos;
}
} // namespace

TEST (SimdLevel, DetectsWhatTheBuildAndTheProcessorHave)
{
    auto expected = TARN_SIMD_SSE2 ? tarn::SimdLevel::sse2 : tarn::SimdLevel::plain;
    if (TARN_SIMD_AVX2)
    {
        const auto flags = cpuFlags();
        if (flags.empty())
            GTEST_SKIP() << "no /proc/cpuinfo to compare with";
        if (hasFlag (flags, "avx2") && hasFlag (flags, "fma"))
            expected = hasFlag (flags, "avx512f") ? tarn::SimdLevel::avx512 : tarn::SimdLevel::avx2;
    }
    EXPECT_EQ (tarn::detectedSimdLevel(), expected);
    EXPECT_EQ (tarn::activeSimdLevel(), expected);
    RecordProperty ("detected", tarn::nameOf (tarn::detectedSimdLevel()));
}

TEST (SimdLevel, OverrideChoosesALevelUpToTheDetectedOne)
{
    const auto detected = tarn::detectedSimdLevel();
    const auto available = tarn::availableSimdLevels();
    ASSERT_FALSE (available.empty());
    EXPECT_EQ (available.front(), tarn::SimdLevel::plain);
    EXPECT_EQ (available.back(), detected);

    for (const auto level :
         { tarn::SimdLevel::plain, tarn::SimdLevel::sse2, tarn::SimdLevel::avx2, tarn::SimdLevel::avx512 })
    {
        {
            const tarn::ScopedSimdLevel scope (level);
            // The min relies on the enumerators rising from plain to avx512: with avx2 detected,
            // asking for avx512 gives avx2.
            EXPECT_EQ (tarn::activeSimdLevel(), std::min (level, detected)) << tarn::nameOf (level);
        }
        EXPECT_EQ (tarn::activeSimdLevel(), detected) << "after " << tarn::nameOf (level);
    }
}

TEST (SimdLevel, WithCountPassesTheCountAsAConstant)
{
    // Counts outside 2 to 6 are clamped: -3 arrives as 2 and 40 as 6.
    const std::vector<std::pair<int, int>> cases { { -3, 2 }, { 2, 2 }, { 3, 3 }, { 5, 5 }, { 6, 6 }, { 40, 6 } };
    for (const auto& [n, expected] : cases)
    {
        int seen = 0;
        tarn::withCount<2, 6> (n, [&] (auto count) { seen = decltype (count)::value; });
        EXPECT_EQ (seen, expected) << n;
    }
}
