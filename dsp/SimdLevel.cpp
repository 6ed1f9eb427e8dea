#include "dsp/SimdLevel.h"

#include <algorithm>
#include <atomic>

namespace tarn
{
namespace
{
SimdLevel detect() noexcept
{
#if TARN_SIMD_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return __builtin_cpu_supports ("avx512f") ? SimdLevel::avx512 : SimdLevel::avx2;
#endif
#if TARN_SIMD_SSE2
    return SimdLevel::sse2;
#else
    return SimdLevel::plain;
#endif
}

// Set while the library loads, so the audio thread never meets a first-use guard; a call before
// that (from another library's static constructor) sees zero, the plain level.
const SimdLevel detected = detect();

constexpr int noOverride = -1;
std::atomic<int> overrideLevel { noOverride };
} // namespace

const char* nameOf (SimdLevel level) noexcept
{
    switch (level)
    {
        case SimdLevel::plain: return "plain";
        case SimdLevel::sse2: return "SSE2";
        case SimdLevel::avx2: return "AVX2+FMA";
        case SimdLevel::avx512: return "AVX-512";
    }
    return "?";
}

SimdLevel detectedSimdLevel() noexcept
{
    return detected;
}

SimdLevel activeSimdLevel() noexcept
{
    const auto level = overrideLevel.load (std::memory_order_relaxed);
    if (level == noOverride)
        return detected;
    return std::min ((SimdLevel) level, detected);
}

void setSimdLevelOverride (SimdLevel level) noexcept
{
    overrideLevel.store ((int) level, std::memory_order_relaxed);
}

void clearSimdLevelOverride() noexcept
{
    overrideLevel.store (noOverride, std::memory_order_relaxed);
}

std::vector<SimdLevel> availableSimdLevels()
{
    std::vector<SimdLevel> levels;
    for (int i = 0; i <= (int) detected; ++i)
        levels.push_back ((SimdLevel) i);
    return levels;
}
} // namespace tarn
