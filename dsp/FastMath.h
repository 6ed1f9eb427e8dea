#pragma once

#include <bit>
#include <cstdint>

// Logarithm and exponential written so loops over arrays vectorise: no calls, no branches, only
// bit operations, conversions, selects and a few multiply-adds. Both are within a few ulp of the
// library functions over the ranges the engine uses. Always inlined: a call inside a loop keeps it
// from vectorising.
namespace tarn::fastmath
{
// log2 of a positive normal float.
[[gnu::always_inline]] inline float log2 (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    auto exponent = (float) ((int) ((bits >> 23) & 0xffu) - 127);
    auto m = std::bit_cast<float> ((bits & 0x007fffffu) | 0x3f800000u); // [1, 2)

    // Centre the mantissa on 1 so the series below converges fast: m in [0.707, 1.414).
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    exponent = high ? exponent + 1.0f : exponent;

    // ln m = 2 atanh t, t = (m - 1) / (m + 1), |t| < 0.172.
    const auto t = (m - 1.0f) / (m + 1.0f);
    const auto t2 = t * t;
    const auto series = 1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f))));
    constexpr float twoOverLn2 = 2.8853900817779268f;
    return exponent + t * series * twoOverLn2;
}

// 2^y for y in about [-126, 127].
[[gnu::always_inline]] inline float exp2 (float y) noexcept
{
    // Nearest integer without a rounding instruction: truncate after adding half away from zero.
    const auto whole = (int) (y + (y >= 0.0f ? 0.5f : -0.5f));
    const auto f = (y - (float) whole) * 0.69314718055994531f; // |f| <= ln 2 / 2
    const auto p =
        1.0f +
        f * (1.0f +
             f * (0.5f + f * (1.0f / 6.0f +
                              f * (1.0f / 24.0f + f * (1.0f / 120.0f + f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));
    return p * std::bit_cast<float> ((std::uint32_t) (whole + 127) << 23);
}

// 20 log10 x, x positive and normal.
[[gnu::always_inline]] inline float decibels (float x) noexcept
{
    constexpr float twentyLog10Of2 = 6.0205999132796239f;
    return twentyLog10Of2 * log2 (x);
}

// 10^(dB / 20).
[[gnu::always_inline]] inline float gainFromDecibels (float db) noexcept
{
    constexpr float log2Of10Over20 = 0.16609640474436813f;
    return exp2 (db * log2Of10Over20);
}
} // namespace tarn::fastmath
