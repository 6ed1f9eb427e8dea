#include "dsp/ColourStage.h"

#include "dsp/SimdLevel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarn
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// ln cosh x; beyond |x| = 700, where cosh overflows a double, it equals |x| - ln 2 to the last
// bit, so a very hot signal still saturates instead of turning into NaN.
double logCosh (double x) noexcept
{
    const auto magnitude = std::abs (x);
    return magnitude < 700.0 ? std::log (std::cosh (x)) : magnitude - 0.69314718055994531;
}

// ln cosh x as |x| - ln 2 + ln (1 + e^(-2|x|)), with no branch and no library call, so loops over
// it vectorise. Within 1e-13 of the library's log (cosh x) (the antiderivative step divides the
// difference of two by at least 1e-5, leaving errors near -150 dB), and exact beyond |x| = 354.
[[gnu::always_inline]] inline double lnCoshInLoop (double x) noexcept
{
    constexpr double ln2 = 0.6931471805599453094;
    constexpr double ln2High = 0.6931471803691238165, ln2Low = 1.9082149292705877e-10;
    constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const auto magnitude = std::abs (x);
    const auto t = std::max (-2.0 * magnitude, -708.0);

    // e^t = 2^k e^r, |r| <= ln 2 / 2; k is read from the shifted sum's low bits.
    const auto shifted = t * 1.4426950408889634074 + shifter;
    const auto k = shifted - shifter;
    const auto r = (t - k * ln2High) - k * ln2Low;
    // Taylor series to r^10 / 10!, written out (a loop here would keep the caller's from
    // vectorising): 2e-13 relative, far below what the difference quotient needs.
    const auto p =
        1.0 +
        r * (1.0 +
             r * (1.0 / 2 +
                  r * (1.0 / 6 +
                       r * (1.0 / 24 +
                            r * (1.0 / 120 + r * (1.0 / 720 + r * (1.0 / 5040 +
                                                                   r * (1.0 / 40320 + r * (1.0 / 362880 +
                                                                                           r * (1.0 / 3628800))))))))));
    const auto exponent = std::bit_cast<std::int64_t> (shifted) - std::bit_cast<std::int64_t> (shifter);
    const auto z = p * std::bit_cast<double> ((std::uint64_t) (exponent + 1023) << 52);

    // ln (1 + z), z in (0, 1]: m = f 2^e with f near 1, ln f = 2 atanh w, w = (f - 1) / (f + 1).
    const auto m = 1.0 + z;
    const auto high = m > 1.4142135623730951;
    const auto f = high ? m * 0.5 : m;
    const auto w = (f - 1.0) / (f + 1.0);
    const auto w2 = w * w;
    const auto series =
        1.0 +
        w2 * (1.0 / 3 +
              w2 * (1.0 / 5 + w2 * (1.0 / 7 + w2 * (1.0 / 9 + w2 * (1.0 / 11 + w2 * (1.0 / 13 + w2 * (1.0 / 15)))))));
    const auto log1p = (high ? ln2 : 0.0) + 2.0 * w * series;
    return magnitude - ln2 + log1p;
}

// Neighbours closer than this take the curve's value at their midpoint: the difference quotient
// would lose its digits.
constexpr double nearArguments = 1e-5;
} // namespace

void ColourStage::prepare (double sampleRate) noexcept
{
    kappa = 1.0 - std::exp (-1.0 / (0.03 * sampleRate));
    presence.reset (sampleRate, 0.1);
    presence.setCurrentAndTargetValue (driveTarget >= idleDrive ? 1.0f : 0.0f);
    presenceNow = presence.getCurrentValue();
    oversampler.setFactor (Oversampler::factorFor (sampleRate));
    dcCoefficient = 1.0 - std::exp (-twoPi * 2.0 / sampleRate);
    drive = driveTarget;
    resetSignal();
}

void ColourStage::resetSignal() noexcept
{
    engaged = false;
    oversampler.reset();
    previousUp = dcFirst = dcLevel = 0.0;
    history.fill (0.0f);
    historyWrite = 0;
    drive = std::isfinite (drive) ? drive : driveTarget;
    lastU = lastBetaQ = std::numeric_limits<double>::quiet_NaN(); // NaN equals nothing: no reuse yet
}

void ColourStage::stepDrive() noexcept
{
    drive = drive + (driveTarget - drive) * kappa;
    // The last hundred-millionth lands at once, so the stage settles (and takes its fast path)
    // within a second instead of crawling to the last bit.
    if (std::abs (driveTarget - drive) < 1e-8)
        drive = driveTarget;
    presenceNow = presence.getNextValue();
}

// The curve at the present drive: (tanh ((y + beta) Q) - tanh (beta Q)) / Q, and its slope at
// rest, sech^2 (beta Q), which is the part that passes straight through.
ColourStage::Curve ColourStage::curve() noexcept
{
    const auto q = 1.0 + 4.0 * drive;
    const auto beta = bias * drive;
    const auto betaQ = beta * q;
    if (betaQ != lastBetaQ)
    {
        lastBetaQ = betaQ;
        lastTanhBetaQ = std::tanh (betaQ);
    }
    return { q, beta, lastTanhBetaQ, 1.0 - lastTanhBetaQ * lastTanhBetaQ, presenceNow };
}

void ColourStage::remember (float y) noexcept
{
    history[historyWrite] = y;
    historyWrite = (historyWrite + 1) % history.size();
}

// Starting from the samples that went by while idle, so the upsampler holds the signal's recent
// past instead of ringing up from silence.
void ColourStage::engage() noexcept
{
    engaged = true;
    oversampler.resetUp();
    previousUp = 0.0;
    const auto c = curve();
    std::array<double, maxFactor> up {};
    for (std::size_t k = 0; k < history.size(); ++k)
    {
        oversampler.up (history[(historyWrite + k) % history.size()], up.data());
        for (int j = 0; j < getFactor(); ++j)
            curveAt (c, up[(std::size_t) j]);
    }
    dcFirst = dcLevel = 0.0; // as if the blocker had long been running on a signal with no offset
}

// The antiderivative step of the curve at the higher rate.
double ColourStage::curveAt (const Curve& c, double x) noexcept
{
    const auto u = (x + c.beta) * c.q;
    const auto v = (previousUp + c.beta) * c.q;
    double a;
    if (std::abs (u - v) > nearArguments)
    {
        const auto logCoshV = v == lastU ? lastLogCoshU : logCosh (v);
        lastLogCoshU = logCosh (u);
        lastU = u;
        a = (lastLogCoshU - logCoshV) / (u - v);
    }
    else
    {
        a = std::tanh ((u + v) * 0.5);
    }
    previousUp = x;
    return (a - c.tanhBetaQ) / c.q;
}

// The step through the DC blocker, less the plain gain the base rate already carries: added to
// that gain at the higher rate it gives the blocked step itself, so a loud band's plain and
// shaped parts cancel where the curve flattens.
void ColourStage::restsOf (const Curve& c, double* shaped, const double* x) noexcept
{
    const auto factor = getFactor();
    double sum = 0.0;
    for (int j = 0; j < factor; ++j)
    {
        sum += shaped[j];
        shaped[j] = c.fade * (shaped[j] - dcLevel - c.slope * x[j]);
    }
    // Two stages: the mean of a base sample's worth lets a trace of the harmonics through, which
    // one 2 Hz stage would leave about 80 dB down and two leave far below anything audible.
    dcFirst += (sum / factor - dcFirst) * dcCoefficient;
    dcLevel += (dcFirst - dcLevel) * dcCoefficient;
}

float ColourStage::process (float y, double* rest) noexcept
{
    stepDrive();
    if (isIdle())
    {
        engaged = false;
        remember (y);
        std::fill_n (rest, getFactor(), 0.0);
        return y;
    }
    if (! engaged)
        engage();

    const auto c = curve();
    std::array<double, maxFactor> up {};
    oversampler.up (y, up.data());
    for (int j = 0; j < getFactor(); ++j)
        rest[j] = curveAt (c, up[(std::size_t) j]);
    restsOf (c, rest, up.data());
    return (float) (c.slope * (double) y);
}

void ColourStage::passIdle (const float* factorRow, const float* band, const float* gain, int n) noexcept
{
    // The drive only creeps towards its target, and once a step leaves it unchanged it stays there.
    for (int i = 0; i < n && drive != driveTarget; ++i)
    {
        const auto before = drive;
        stepDrive();
        if (drive == before)
            break;
    }
    engaged = false;
    // Every band of every chunk passes here while colour is off: a whole history is written in
    // one run that vectorises.
    constexpr auto size = (int) std::tuple_size_v<decltype (history)>;
    if (n >= size)
    {
        const auto from = n - size;
        for (int i = 0; i < size; ++i)
            history[(std::size_t) i] = factorRow[from + i] * band[from + i] * gain[from + i];
        historyWrite = 0;
        return;
    }
    for (int i = 0; i < n; ++i)
        remember (factorRow[i] * band[i] * gain[i]);
}

void ColourStage::processRow (float* row, double* rest, int n, Scratch& scratch) noexcept
{
    const auto settled = drive + (driveTarget - drive) * kappa == drive && ! presence.isSmoothing();
    if (! settled || isIdle() || n > rowCapacity || ! engaged)
    {
        for (int i = 0; i < n; ++i)
            row[i] = process (row[i], rest + i * getFactor());
        return;
    }
#if TARN_SIMD_AVX2
    // The same operations four lanes wide (no fused multiply-adds), so the same results.
    if (activeSimdLevel() >= SimdLevel::avx2)
    {
        settledRowWide (row, rest, n, scratch);
        return;
    }
#endif
    settledRow (row, rest, n, scratch);
}

#if TARN_SIMD_AVX2
__attribute__ ((target ("avx2"))) void
ColourStage::settledRowWide (float* row, double* rest, int n, Scratch& scratch) noexcept
{
    settledRow (row, rest, n, scratch);
}
#endif

[[gnu::always_inline]] inline void ColourStage::settledRow (float* row, double* rest, int n, Scratch& scratch) noexcept
{
    // The drive no longer moves: the curve holds for the whole row, and each sample's previous
    // neighbour at the higher rate is the one before it in the row.
    const auto c = curve();
    const auto factor = (std::size_t) getFactor();
    const auto m = (std::size_t) n * factor;
    auto& up = scratch.upsampled;
    auto& u = scratch.argument;
    auto& lnCosh = scratch.logCosh;

    up[0] = previousUp;
    for (std::size_t i = 0; i < (std::size_t) n; ++i)
        oversampler.up (row[i], up.data() + 1 + i * factor);
    for (std::size_t j = 0; j <= m; ++j)
        u[j] = (up[j] + c.beta) * c.q;

    int near = 0;
    for (std::size_t j = 0; j < m; ++j)
        near += std::abs (u[j + 1] - u[j]) > nearArguments ? 0 : 1;
    if (near < (int) m)
    {
        lnCosh[0] = u[0] == lastU ? lastLogCoshU : lnCoshInLoop (u[0]);
        for (std::size_t j = 1; j <= m; ++j)
            lnCosh[j] = lnCoshInLoop (u[j]);
        for (std::size_t j = 0; j < m; ++j)
        {
            const auto d = u[j + 1] - u[j];
            const auto far = std::abs (d) > nearArguments;
            rest[j] = far ? (lnCosh[j + 1] - lnCosh[j]) / (far ? d : 1.0) : 0.0;
        }
        lastU = u[m];
        lastLogCoshU = lnCosh[m];
    }
    else
    {
        lastU = std::numeric_limits<double>::quiet_NaN(); // no ln cosh to reuse
    }

    // Nearly equal neighbours: the derivative itself. Silence and DC repeat one argument, whose
    // tanh is reused.
    double lastArgument = std::numeric_limits<double>::quiet_NaN(), lastTanh = 0.0;
    for (std::size_t j = 0; j < m && near > 0; ++j)
        if (! (std::abs (u[j + 1] - u[j]) > nearArguments))
        {
            const auto argument = (u[j + 1] + u[j]) * 0.5;
            if (argument != lastArgument)
            {
                lastArgument = argument;
                lastTanh = std::tanh (argument);
            }
            rest[j] = lastTanh;
        }
    for (std::size_t j = 0; j < m; ++j)
        rest[j] = (rest[j] - c.tanhBetaQ) / c.q;
    previousUp = up[m];
    for (std::size_t i = 0; i < (std::size_t) n; ++i)
        restsOf (c, rest + i * factor, up.data() + 1 + i * factor);
    for (int i = 0; i < n; ++i)
        row[i] = (float) (c.slope * (double) row[i]);
}

void ColourStage::tidy() noexcept
{
    // Idle, the filters are out of use and start afresh when colour comes back.
    if (! engaged)
    {
        drive = std::isfinite (drive) ? drive : driveTarget;
        return;
    }
    const auto tidyWord = [] (double& x)
    {
        if (std::abs (x) < 1e-30)
            x = 0.0;
        return std::isfinite (x);
    };
    const auto finite = tidyWord (dcFirst) && tidyWord (dcLevel) && tidyWord (previousUp);
    if (! finite || ! oversampler.tidy() || ! std::isfinite (drive))
        resetSignal();
}

bool ColourStage::atRest() const noexcept
{
    if (drive != driveTarget || presence.isSmoothing())
        return false;
    if (isIdle())
        return ! engaged;
    return engaged && previousUp == 0.0 && dcFirst == 0.0 && dcLevel == 0.0 && oversampler.atRest();
}

bool ColourStage::hasSubnormalState() const noexcept
{
    const auto subnormal = [] (double x) { return x != 0.0 && std::abs (x) < std::numeric_limits<double>::min(); };
    return subnormal (dcFirst) || subnormal (dcLevel) || subnormal (previousUp);
}
} // namespace tarn
