/*
 * Computes half-band allpass coefficients and chains three such filters into a converter to four
 * or eight times the rate and back. Each step's design serves both its up and its down filter.
 * Going up runs the steps first to third, coming down runs them in reverse, and a factor of four
 * leaves the third out. The filters carry state between calls, so samples must arrive in order.
 */
#include "dsp/Halfband.h"

#include <algorithm>

namespace tarn
{
namespace
{
constexpr double pi = 3.141592653589793;

// The nome of the elliptic design: how far the selectivity is from 1, as a fast series.
double nomeOf (double selectivity) noexcept
{
    const auto root = std::pow (1.0 - selectivity * selectivity, 0.25);
    const auto e = 0.5 * (1.0 - root) / (1.0 + root);
    const auto e4 = e * e * e * e;
    return e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}
} // namespace

// Valenzuela and Constantinides' closed form: the allpass coefficients of an elliptic half-band
// filter of odd order 2 count + 1, from theta-function sums in the nome.
HalfbandDesign HalfbandDesign::elliptic (int count, double transition) noexcept
{
    HalfbandDesign d;
    d.count = std::clamp (count, 1, maxCoefficients);
    const auto order = 2 * d.count + 1;
    // A narrower transition brings k closer to 1: 0.01 gives about 0.94, 0.36 about 0.05.
    const auto t = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    const auto k = t * t;
    const auto q = nomeOf (k);

    for (int i = 1; i <= d.count; ++i)
    {
        double numerator = 0.0, denominator = 0.0;
        // The powers of q shrink so fast that 40 terms are ample: at k = 0.94, q is about 0.13 and
        // its power at m = 4 is already below 1e-17.
        for (int m = 0; m < 40; ++m)
            numerator +=
                (m % 2 == 0 ? 1.0 : -1.0) * std::pow (q, m * (m + 1)) * std::sin ((2 * m + 1) * i * pi / order);
        for (int m = 1; m < 40; ++m)
            denominator += (m % 2 == 0 ? 1.0 : -1.0) * std::pow (q, m * m) * std::cos (2 * m * i * pi / order);
        const auto w = numerator * std::pow (q, 0.25) / (denominator + 0.5);
        const auto w2 = w * w;
        const auto x = std::sqrt ((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        // The order matters, since setDesign deals the coefficients alternately to the two
        // branches.
        d.coefficients[(std::size_t) i - 1] = (1.0 - x) / (1.0 + x);
    }
    return d;
}

Oversampler::Oversampler() noexcept
{
    // Static, so the design runs for the first instance only and later ones copy its coefficients.
    static const auto first = HalfbandDesign::elliptic (firstCount, 0.01);
    static const auto second = HalfbandDesign::elliptic (secondCount, 0.235);
    static const auto third = HalfbandDesign::elliptic (thirdCount, 0.36);
    up1.setDesign (first);
    down1.setDesign (first);
    up2.setDesign (second);
    down2.setDesign (second);
    up3.setDesign (third);
    down3.setDesign (third);
}

void Oversampler::setFactor (int newFactor) noexcept
{
    // Any value but 4 selects 8. The reset also clears the third step, which stops running at 4
    // and would otherwise hold old state and keep atRest false.
    factor = newFactor == 4 ? 4 : 8;
    reset();
}

void Oversampler::reset() noexcept
{
    resetUp();
    resetDown();
}

void Oversampler::resetUp() noexcept
{
    up1.reset();
    up2.reset();
    up3.reset();
}

void Oversampler::resetDown() noexcept
{
    down3.reset();
    down2.reset();
    down1.reset();
}

bool Oversampler::tidy() noexcept
{
    // Each result is taken before the && below, whose short circuit would leave later filters
    // unflushed.
    const auto a = up1.tidy(), b = up2.tidy(), c = up3.tidy();
    const auto d = down3.tidy(), e = down2.tidy(), f = down1.tidy();
    return a && b && c && d && e && f;
}

// out must have room for getFactor() values.
void Oversampler::up (double x, double* out) noexcept
{
    std::array<double, 2> half;
    up1.process (x, half.data());
    if (factor == 4)
    {
        up2.process (half[0], out);
        up2.process (half[1], out + 2);
        return;
    }
    std::array<double, 4> quarter;
    up2.process (half[0], quarter.data());
    up2.process (half[1], quarter.data() + 2);
    for (std::size_t k = 0; k < quarter.size(); ++k)
        up3.process (quarter[k], out + 2 * k);
}

double Oversampler::down (const double* in) noexcept
{
    std::array<double, 4> quarter;
    // At four times, the input is already at the rate the second step takes.
    if (factor == 4)
        std::copy_n (in, 4, quarter.begin());
    else
        for (std::size_t k = 0; k < quarter.size(); ++k)
            quarter[k] = down3.process (in + 2 * k);
    // Braces evaluate left to right, which the stateful down2 needs to take the earlier pair
    // first.
    const std::array<double, 2> half { down2.process (quarter.data()), down2.process (quarter.data() + 2) };
    return down1.process (half.data());
}
} // namespace tarn
