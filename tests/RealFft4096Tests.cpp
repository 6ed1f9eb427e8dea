/*
 * Compares the 4096-point real FFT with a DFT summed directly in double precision, and does the
 * same for JUCE's FFT to show that both use one layout. Each signal is rounded to float once and
 * that array feeds all three transforms, so input rounding does not count as error. Bins are
 * interleaved as real and imaginary parts.
 */
#include "dsp/RealFft4096.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int size = tarn::RealFft4096::size;
constexpr int numBins = tarn::RealFft4096::numBins;
constexpr double pi = 3.141592653589793;

// Worst error allowed, relative to the RMS of the exact result: single precision through
// twelve radix-2 levels.
constexpr double tolerance = 4e-6;

// The roots are tabulated once, as the double loop runs over every bin and sample. Reducing k * i
// modulo size finds the equivalent root within one turn: bin 3 at sample 2000 gives 6000, which
// becomes 1904.
std::vector<std::complex<double>> directForward (const std::vector<float>& x)
{
    std::vector<std::complex<double>> roots ((size_t) size);
    for (size_t m = 0; m < roots.size(); ++m)
        roots[m] = std::polar (1.0, -2.0 * pi * (double) m / (double) size);
    std::vector<std::complex<double>> bins ((size_t) numBins);
    for (size_t k = 0; k < (size_t) numBins; ++k)
        for (size_t i = 0; i < (size_t) size; ++i)
            bins[k] += (double) x[i] * roots[(k * i) % (size_t) size];
    return bins;
}

TEST (RealFft4096, ForwardMatchesDirectDftAndTheFrameworkLayout)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const std::vector<std::pair<std::string, std::function<double (int)>>> signals {
        { "impulse at 0", [] (int i) { return i == 0 ? 1.0 : 0.0; } },
        { "impulse at 4093", [] (int i) { return i == 4093 ? -2.0 : 0.0; } },
        { "DC", [] (int) { return 0.75; } },
        { "Nyquist", [] (int i) { return (i & 1) != 0 ? -1.0 : 1.0; } },
        { "tone between bins", [] (int i) { return std::cos (2.0 * pi * 1000.37 * i / size + 0.3); } },
        { "noise", [&] (int) { return (double) uniform (random); } },
    };

    tarn::RealFft4096 fft;
    juce::dsp::FFT reference (tarn::RealFft4096::order);
    for (const auto& [name, sample] : signals)
    {
        SCOPED_TRACE (name);
        std::vector<float> x ((size_t) size);
        for (int i = 0; i < size; ++i)
            x[(size_t) i] = (float) sample (i);
        const auto exact = directForward (x);

        // The transforms work in place. Input fills the first half of each array, and the spectrum
        // needs two floats more than that.
        std::vector<float> data ((size_t) (2 * size), 0.0f), framework ((size_t) (2 * size), 0.0f);
        std::copy (x.begin(), x.end(), data.begin());
        std::copy (x.begin(), x.end(), framework.begin());
        fft.forward (data.data());
        // The flag asks JUCE for the non-negative frequencies only, which are the bins compared
        // here.
        reference.performRealOnlyForwardTransform (framework.data(), true);

        double power = 0.0, worst = 0.0, worstFramework = 0.0;
        for (size_t k = 0; k < (size_t) numBins; ++k)
        {
            power += std::norm (exact[k]);
            const std::complex<double> got (data[2 * k], data[2 * k + 1]);
            const std::complex<double> theirs (framework[2 * k], framework[2 * k + 1]);
            worst = std::max (worst, std::abs (got - exact[k]));
            worstFramework = std::max (worstFramework, std::abs (theirs - exact[k]));
        }
        // Makes the limit follow the signal's level: the unit impulse has magnitude 1 in every
        // bin, so its limit is 4e-6, and the impulse of -2 is allowed 8e-6.
        const auto rms = std::sqrt (power / numBins);
        EXPECT_LT (worst, tolerance * rms);
        EXPECT_LT (worstFramework, tolerance * rms); // the same layout as the framework's
        // A real signal has no imaginary part at DC or Nyquist, and these must be exactly zero.
        EXPECT_EQ (data[1], 0.0f);
        EXPECT_EQ (data[2 * numBins - 1], 0.0f);
    }
}
} // namespace
