#pragma once

#include <array>
#include <cstddef>

namespace family
{
// Four-times oversampled peak estimate of one channel: three points interpolated between each
// pair of samples by a 128-tap windowed-sinc polyphase filter, plus the sample itself.
class TruePeak
{
public:
    static constexpr int taps = 128;
    static constexpr int phases = 4;
    static constexpr int history = taps / phases; // 32 samples per phase

    TruePeak();

    // Adds samples; returns the largest magnitude among them and the points interpolated
    // around them (0 for an empty run).
    float process (const float* samples, int count) noexcept;
    float push (float x) noexcept { return process (&x, 1); }

    // Takes samples into the history without estimating anything, so that a later estimate
    // starts from the signal that came before it.
    void remember (const float* samples, int count) noexcept;

    // Coefficient n of the prototype filter (phase n mod 4, tap n / 4).
    float coefficient (int n) const noexcept { return byPhase[(std::size_t) (n % phases)][(std::size_t) (n / phases)]; }

private:
    static constexpr int chunk = 256;

    // byPhase[k][j]: phase k's coefficient for the sample j positions older than the newest.
    alignas (16) std::array<std::array<float, history>, phases> byPhase {};
    // spread[j]: the four phases' coefficients for tap j, each repeated across four lanes.
    alignas (16) std::array<std::array<float, 4 * phases>, history> spread {};
    // The previous history - 1 samples, oldest first, then room for a chunk of new ones: every
    // output's 32 inputs sit in one contiguous run, four outputs side by side.
    alignas (16) std::array<float, history - 1 + chunk + 8> line {};
};
} // namespace family
