/*
 * Estimates the peak of one channel between its samples as well as at them. The constructor builds
 * a windowed-sinc filter and splits it into four phases; process runs new samples through them and
 * returns the largest magnitude of that call alone. The last 31 samples stay in line between
 * calls, whichever of process and remember took them, so runs must be handed over in signal order.
 */
#include "kit/audio/TruePeak.h"

#include "dsp/Float4.h"

#include <algorithm>
#include <cmath>

namespace family
{
TruePeak::TruePeak()
{
    constexpr double pi = 3.141592653589793;
    std::array<double, taps> h {};
    for (int n = 0; n < taps - 1; ++n)
    {
        // The sinc is centred on n = 63 and crosses zero at every fourth coefficient from there,
        // so phase 3 (63 = 4 * 15 + 3) is in effect a delay of 15 samples. The centre is set to 1
        // by hand because the quotient would be 0 / 0.
        const auto x = (n - 63) * pi / 4.0;
        const auto sinc = n == 63 ? 1.0 : std::sin (x) / x;
        const auto window = 0.42 - 0.5 * std::cos (2.0 * pi * n / 126.0) + 0.08 * std::cos (4.0 * pi * n / 126.0);
        h[(std::size_t) n] = sinc * window;
    }
    h[taps - 1] = 0.0;

    // Every phase gets unity gain at DC.
    for (int k = 0; k < phases; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < history; ++j)
            sum += h[(std::size_t) (phases * j + k)];
        for (int j = 0; j < history; ++j)
            byPhase[(std::size_t) k][(std::size_t) j] = (float) (h[(std::size_t) (phases * j + k)] / sum);
    }

    // Lanes 4k to 4k + 3 hold the same coefficient, so one load multiplies it with four
    // neighbouring inputs.
    for (std::size_t j = 0; j < (std::size_t) history; ++j)
        for (std::size_t k = 0; k < (std::size_t) phases; ++k)
            for (std::size_t lane = 0; lane < 4; ++lane)
                spread[j][4 * k + lane] = byPhase[k][j];
}

float TruePeak::process (const float* samples, int count) noexcept
{
    constexpr int past = history - 1;
    float peak = 0.0f;

    for (int start = 0; start < count; start += chunk)
    {
        const auto m = std::min (chunk, count - start);
        std::copy_n (samples + start, m, line.data() + past);

        // Output i's newest input is line[past + i]. Eight outputs at a time, all four phases:
        // eight independent sums per tap, each still taken over the taps in order.
        int i = 0;
        auto most = tarn::Float4::zero();
        for (; i + 8 <= m; i += 8)
        {
            const auto* newest = line.data() + past + i;
            std::array<tarn::Float4, 2 * phases> y;
            y.fill (tarn::Float4::zero());
            for (int j = 0; j < history; ++j)
            {
                // Lane n of older is the input j steps before output i + n. With i = 0 and j = 31
                // the load starts at line[0], the oldest sample kept.
                const auto older = tarn::Float4::load (newest - j);
                const auto later = tarn::Float4::load (newest - j + 4);
                const auto* c = spread[(std::size_t) j].data();
                for (std::size_t k = 0; k < phases; ++k)
                {
                    const auto ck = tarn::Float4::load (c + 4 * k);
                    y[2 * k] = y[2 * k] + ck * older;
                    y[2 * k + 1] = y[2 * k + 1] + ck * later;
                }
            }
            for (const auto& v : y)
                most = greaterOf (abs (v), most);
            most = greaterOf (abs (tarn::Float4::load (newest)), most);
            most = greaterOf (abs (tarn::Float4::load (newest + 4)), most);
        }
        std::array<float, 4> lanes {};
        most.store (lanes.data());
        peak = std::max ({ peak, lanes[0], lanes[1], lanes[2], lanes[3] });

        // The last m % 8 outputs one at a time: a chunk of 20 leaves 4 of them here.
        for (; i < m; ++i)
        {
            const auto* newest = line.data() + past + i;
            peak = std::max (peak, std::abs (*newest));
            for (std::size_t k = 0; k < phases; ++k)
            {
                float y = 0.0f;
                for (int j = 0; j < history; ++j)
                    y = y + byPhase[k][(std::size_t) j] * newest[-j];
                peak = std::max (peak, std::abs (y));
            }
        }

        // Keep the last samples as the past of the next run.
        std::copy_n (line.data() + m, past, line.data());
    }
    return peak;
}

void TruePeak::remember (const float* samples, int count) noexcept
{
    constexpr int past = history - 1;
    if (count >= past)
    {
        std::copy_n (samples + count - past, past, line.data());
        return;
    }
    // A short run first shifts the older samples down: with count = 10, line[10..30] moves to
    // line[0..20] and the new ones fill line[21..30].
    std::copy (line.begin() + count, line.begin() + past, line.begin());
    std::copy_n (samples, count, line.data() + past - count);
}
} // namespace family
