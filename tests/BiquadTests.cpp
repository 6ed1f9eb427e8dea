/*
 * Checks the biquad designs and the section that runs them against independent references in long
 * double. A Kind and its parameters go both to the textbook formulas and to the library's design,
 * and the two coefficient sets are compared after normalisation. The running section is then fed
 * noise and compared, sample by sample, with a plain difference equation, for three combinations
 * of sample and state precision.
 */
#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using tarn::Biquad;
namespace biquad = tarn::biquad;

// Selects the same filter in cookbook and ours, so a new kind needs a case in both. Without one,
// cookbook returns zeros, and the division by a0 = 0 gives NaN, which fails the comparison.
enum class Kind
{
    lowPass,
    highPass,
    allpass,
    highShelf
};

// The cookbook's formulas as printed, before normalisation, in long double.
std::array<long double, 6> cookbook (Kind kind, long double frequency, long double rate, long double q, long double dB)
{
    const auto w = 2.0L * 3.14159265358979323846264L * frequency / rate;
    const auto cw = std::cos (w);
    const auto alpha = std::sin (w) / (2.0L * q);
    // The order is b0, b1, b2, a0, a1, a2, with a0 not yet divided out.
    switch (kind)
    {
        case Kind::lowPass: return { (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha };
        case Kind::highPass: return { (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha };
        case Kind::allpass: return { 1 - alpha, -2 * cw, 1 + alpha, 1 + alpha, -2 * cw, 1 - alpha };
        case Kind::highShelf:
        {
            // The shelf formulas take the square root of the linear gain, hence 40 and not 20: 4
            // dB gives 1.259, whose square 1.585 is the gain at high frequencies.
            const auto a = std::pow (10.0L, dB / 40);
            const auto r = 2 * std::sqrt (a) * alpha;
            return { a * ((a + 1) + (a - 1) * cw + r), -2 * a * ((a - 1) + (a + 1) * cw),
                     a * ((a + 1) + (a - 1) * cw - r), (a + 1) - (a - 1) * cw + r,
                     2 * ((a - 1) - (a + 1) * cw),     (a + 1) - (a - 1) * cw - r };
        }
    }
    return {};
}

Biquad ours (Kind kind, double frequency, double rate, double q, double dB)
{
    const auto w = biquad::angle (frequency, rate);
    switch (kind)
    {
        case Kind::lowPass: return biquad::lowPass (w, q);
        case Kind::highPass: return biquad::highPass (w, q);
        case Kind::allpass: return biquad::allpass (w, q);
        // highShelf expects that square root rather than decibels, so the conversion is done here.
        case Kind::highShelf: return biquad::highShelf (w, q, std::pow (10.0, dB / 40.0));
    }
    return {};
}

void expectCookbook (const Biquad& k, const std::array<long double, 6>& t, double tolerance)
{
    const std::array<double, 5> got { k.b0, k.b1, k.b2, k.a1, k.a2 };
    // Dividing by a0 (t[3]) makes a0 equal to 1, which is why Biquad has only five coefficients to
    // compare.
    const std::array<long double, 5> want { t[0] / t[3], t[1] / t[3], t[2] / t[3], t[4] / t[3], t[5] / t[3] };
    // The tolerance is absolute up to a magnitude of 1 and relative above it, so an a1 near -2 is
    // allowed twice as much.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], (double) want[i], tolerance * std::max (1.0, std::abs ((double) want[i])))
            << "coefficient " << i;
}

// Direct form I, straight from the difference equation, in long double.
std::vector<long double> differenceEquation (const Biquad& k, const std::vector<double>& x)
{
    std::vector<long double> y (x.size());
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        // The feedback terms are subtracted: a1 and a2 keep the signs they have in the
        // denominator.
        y[n] = k.b0 * (long double) x[n] + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        // The older value moves first; the other way round x2 would receive the current sample.
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}
} // namespace

TEST (Biquad, DesignsFollowTheCookbookFormulas)
{
    struct Case
    {
        Kind kind;
        double frequency, rate, q, dB;
    };
    const auto butterworth = biquad::butterworthQ;
    // Covers low corners as well as corners close to half the sample rate, such as 21000 Hz
    // against 22050 Hz, and both boost and cut for the shelf.
    const Case cases[] = {
        { Kind::lowPass, 120.0, 44100.0, butterworth, 0.0 },   { Kind::lowPass, 16000.0, 48000.0, butterworth, 0.0 },
        { Kind::lowPass, 800.0, 192000.0, 2.5, 0.0 },          { Kind::highPass, 20.0, 44100.0, butterworth, 0.0 },
        { Kind::highPass, 1000.0, 96000.0, butterworth, 0.0 }, { Kind::highPass, 21000.0, 44100.0, 0.5, 0.0 },
        { Kind::allpass, 120.0, 48000.0, butterworth, 0.0 },   { Kind::allpass, 10000.0, 44100.0, butterworth, 0.0 },
        { Kind::allpass, 4000.0, 192000.0, 3.0, 0.0 },         { Kind::highShelf, 1681.97, 48000.0, butterworth, 4.0 },
        { Kind::highShelf, 300.0, 44100.0, 0.9, -12.0 },       { Kind::highShelf, 12000.0, 96000.0, 0.5, 9.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << (int) c.kind << ", " << c.frequency << " Hz at " << c.rate);
        expectCookbook (ours (c.kind, c.frequency, c.rate, c.q, c.dB),
                        cookbook (c.kind, c.frequency, c.rate, c.q, c.dB),
                        1e-12);
    }

    // K-weighting from the standard's analogue prototype, as usually quoted: shelf at
    // 1681.974450955533 Hz, Q 0.7071752369554196, +3.999843853973347 dB; high-pass at
    // 38.13547087602444 Hz, Q 0.5003270373238773. The designs round Q to eight places.
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        expectCookbook (biquad::kWeightingShelf (rate),
                        cookbook (Kind::highShelf, 1681.974450955533L, rate, 0.7071752369554196L, 3.999843853973347L),
                        1e-8);
        expectCookbook (biquad::kWeightingHighPass (rate),
                        cookbook (Kind::highPass, 38.13547087602444L, rate, 0.5003270373238773L, 0.0L),
                        1e-8);
    }
}

TEST (Biquad, SectionRunsTheDifferenceEquation)
{
    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<double> x (4000);
    // The noise is drawn as float, so every x converts back to float without loss. The exact
    // comparison below depends on that.
    for (auto& v : x)
        v = noise (random);
    x[100] = 1.0; // an impulse in the noise

    const Biquad designs[] = { biquad::lowPass (biquad::angle (150.0, 48000.0), biquad::butterworthQ),
                               biquad::highPass (biquad::angle (1000.0, 44100.0), biquad::butterworthQ),
                               biquad::allpass (biquad::angle (5000.0, 96000.0), biquad::butterworthQ),
                               biquad::kWeightingShelf (48000.0),
                               biquad::kWeightingHighPass (48000.0) };
    for (const auto& k : designs)
    {
        SCOPED_TRACE (testing::Message() << "b0 " << k.b0 << ", a1 " << k.a1);
        const auto want = differenceEquation (k, x);

        // Three separate states, all starting at zero like the reference: z for double samples, f
        // for float samples with double state, n for float throughout.
        double z1 = 0.0, z2 = 0.0, f1 = 0.0, f2 = 0.0;
        const auto narrow = tarn::narrowed (k);
        float n1 = 0.0f, n2 = 0.0f;
        for (size_t n = 0; n < x.size(); ++n)
        {
            // The state is passed by reference and advanced by the call, so each pair must see
            // every sample exactly once.
            const auto y = tarn::runBiquad (k, z1, z2, x[n]);
            ASSERT_NEAR (y, (double) want[n], 1e-12);

            // A float output is the double one rounded: the rounding never reaches the state.
            const auto rounded = tarn::runBiquad (k, f1, f2, (float) x[n]);
            // Exact equality holds only while both runs keep the same double state; a state
            // rounded to float would drift away.
            ASSERT_EQ (rounded, (float) y);

            // All in single precision, for paths that keep float state.
            ASSERT_NEAR (tarn::runBiquad (narrow, n1, n2, (float) x[n]), (double) want[n], 2e-4);
        }
    }
}
