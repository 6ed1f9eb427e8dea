/*
 * Builds the interpolation filter once, then runs it over a short history for each sample pushed,
 * taking the largest magnitude found.
 */
#include "kit/TruePeak.h"

#include "dsp/Float4.h"

#include <cmath>

namespace family
{
TruePeak::TruePeak()
{
    constexpr double pi = 3.141592653589793;
    std::array<double, taps> h {};
    for (int n = 0; n < taps - 1; ++n)
    {
        const auto x = (n - 63) * pi / 4.0;
        // The centre tap is the limit of sin (x) / x, which would otherwise be 0 / 0.
        const auto sinc = n == 63 ? 1.0 : std::sin (x) / x;
        const auto window = 0.42 - 0.5 * std::cos (2.0 * pi * n / 126.0) + 0.08 * std::cos (4.0 * pi * n / 126.0);
        h[(size_t) n] = sinc * window;
    }
    h[taps - 1] = 0.0;

    // Every phase gets unity gain at DC.
    for (int k = 0; k < phases; ++k)
    {
        double sum = 0.0;
        // Phase k owns every fourth coefficient from k; dividing by their sum keeps a constant
        // input at its own level.
        for (int j = 0; j < history; ++j)
            sum += h[(size_t) (phases * j + k)];
        for (int j = 0; j < history; ++j)
            byAge[(size_t) j][(size_t) k] = (float) (h[(size_t) (phases * j + k)] / sum);
    }
}

float TruePeak::push (float x) noexcept
{
    position = (std::uint8_t) ((position + 1) % history);
    ring[position] = x;
    // With position 0 the newest sample is also at 32, and the older ones run down to 1 without
    // wrapping.
    ring[(size_t) position + history] = x;

    // ring[position + history - j] is the sample j positions older than the newest.
    const auto* newest = ring.data() + position + history;
    auto y = tarn::Float4::zero();
    for (int j = 0; j < history; ++j)
        y = y + tarn::Float4::broadcast (newest[-j]) * tarn::Float4::load (byAge[(size_t) j].data());

    std::array<float, phases> value {};
    y.store (value.data());
    auto peak = std::abs (x);
    for (const auto v : value)
        peak = std::max (peak, std::abs (v));
    return peak;
}
} // namespace family
