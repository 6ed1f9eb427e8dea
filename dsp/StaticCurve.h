#pragma once

#include <algorithm>
#include <cmath>

namespace tarn
{
// The compressor's static curve, shared by the engine and by anything that draws it. x is the
// level's distance past the threshold in dB (below it for the expander); the reduction is the
// slope times softKnee (x, width), capped by the range.

// Narrower knees are hard corners.
inline constexpr float hardKneeBelow = 0.1f;

// The knee's part of the curve for a width of at least hardKneeBelow: a parabola across the
// knee, joining zero below it and x above it.
inline float curvedKnee (float x, float width) noexcept
{
    const auto inKnee = (x + width * 0.5f) * (x + width * 0.5f) / (2.0f * width);
    return 2.0f * x < -width ? 0.0f : (2.0f * std::abs (x) <= width ? inKnee : x);
}

inline float softKnee (float x, float width) noexcept
{
    return width < hardKneeBelow ? std::max (x, 0.0f) : curvedKnee (x, width);
}

// dB of reduction per dB past the threshold.
inline float compressionSlope (float ratio) noexcept
{
    return 1.0f - 1.0f / std::max (ratio, 1.0f);
}

inline float expansionSlope (float ratio) noexcept
{
    return std::max (ratio, 1.0f) - 1.0f;
}
} // namespace tarn
