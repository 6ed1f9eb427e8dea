#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace family
{
// Four-times oversampled peak estimate of one channel: three points interpolated between each
// pair of samples by a 128-tap windowed-sinc polyphase filter, plus the sample itself.
class TruePeak
{
public:
    static constexpr int taps = 128;
    static constexpr int phases = 4;
    static constexpr int history = taps / phases; // 32

    TruePeak();

    // Adds one sample; returns the largest magnitude among the sample and the three points
    // interpolated around it.
    float push (float x) noexcept;

    // Coefficient n of the prototype filter (phase n mod 4, tap n / 4).
    float coefficient (int n) const noexcept { return byAge[(std::size_t) (n / phases)][(std::size_t) (n % phases)]; }

private:
    // byAge[j][k]: the coefficient of phase k for the sample j positions older than the newest,
    // so one pass over the history computes all four phases at once.
    alignas (16) std::array<std::array<float, phases>, history> byAge {};
    // The history twice over, so the last 32 samples always sit in one contiguous run.
    alignas (16) std::array<float, 2 * history> ring {};
    std::uint8_t position = 0; // index of the newest sample
};
} // namespace family
