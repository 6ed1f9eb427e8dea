/*
 * Checks the 512-point real FFT in both directions against transforms summed directly in double
 * precision, then against values known in advance, and then against itself. One table of signals
 * feeds most of the tests, and samplesOf rounds them to float before either side sees them. The
 * helpers transformForward and transformInverse run the in-place transforms on zero-padded copies.
 * Their results serve as the reference for the later tests, which compare bit for bit after
 * filling unused floats with NaN or running two transforms at a time.
 */
#include "dsp/RealFft512.h"
#include "dsp/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int size = tarn::RealFft512::size;
constexpr int numBins = tarn::RealFft512::numBins;
constexpr double pi = 3.141592653589793;

// Worst error allowed, relative to the RMS of the exact result. Single precision through nine
// radix-2 levels lands near 1e-7 to 1e-6.
constexpr double tolerance = 2e-6;

// The sample function maps an index from 0 to size - 1 to a value in double precision; rounding is
// left to samplesOf.
struct Signal
{
    std::string name;
    std::function<double (int)> sample;
};

// Uniform values between -scale and scale. A fixed seed gives the same values in each call, which
// the tests need because they build the table afresh.
std::vector<double> noise (unsigned seed, double scale)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> x ((size_t) size);
    for (auto& v : x)
        v = scale * (double) (float) uniform (random);
    return x;
}

// The order matters: one test picks its signal by index and another pairs entries by their
// distance in the table.
std::vector<Signal> signals()
{
    // The values are captured by copy, since the local vector is gone by the time the returned
    // function is called.
    const auto noiseSignal = [] (std::string name, unsigned seed, double scale)
    {
        const auto x = noise (seed, scale);
        return Signal { std::move (name), [x] (int i) { return x[(size_t) i]; } };
    };
    // The bin is the number of cycles in 512 samples. A phase of -pi / 2 turns the cosine into a
    // sine, and a bin such as 31.37 is no whole number of cycles, so its energy spreads over many
    // bins.
    const auto tone = [] (double bin, double phase)
    { return [bin, phase] (int i) { return std::cos (2.0 * pi * bin * (double) i / (double) size + phase); }; };
    return {
        { "impulse at 0", [] (int i) { return i == 0 ? 1.0 : 0.0; } },
        { "impulse at 1", [] (int i) { return i == 1 ? 1.0 : 0.0; } },
        { "impulse at 300", [] (int i) { return i == 300 ? -2.5 : 0.0; } },
        { "impulse at 511", [] (int i) { return i == 511 ? 1.0 : 0.0; } },
        { "DC", [] (int) { return 0.75; } },
        { "Nyquist", [] (int i) { return (i & 1) != 0 ? -1.0 : 1.0; } },
        { "cosine at bin 7", tone (7.0, 0.0) },
        { "sine at bin 128", tone (128.0, -pi / 2.0) },
        { "sine at bin 255", tone (255.0, -pi / 2.0) },
        { "tone between bins", tone (31.37, 0.3) },
        noiseSignal ("noise", 1, 1.0),
        noiseSignal ("loud noise", 2, 1.0e4),
        noiseSignal ("quiet noise", 3, 1.0e-6),
    };
}

// The single place where signals become float, so the direct sum and the FFT start from identical
// numbers.
std::vector<float> samplesOf (const Signal& s)
{
    std::vector<float> x ((size_t) size);
    for (int i = 0; i < size; ++i)
        x[(size_t) i] = (float) s.sample (i);
    return x;
}

// Reducing m first keeps the angle within one turn, where sine and cosine lose no accuracy to a
// large argument. For example, 640 becomes 128, a quarter turn, which gives 0 - 1i. Expects m not
// to be negative.
std::complex<double> root (long long m) // exp (-2 pi i m / size)
{
    const auto a = 2.0 * pi * (double) (m % size) / (double) size;
    return { std::cos (a), -std::sin (a) };
}

std::vector<std::complex<double>> directForward (const std::vector<float>& x)
{
    std::vector<std::complex<double>> bins ((size_t) numBins);
    for (int k = 0; k < numBins; ++k)
        for (int i = 0; i < size; ++i)
            bins[(size_t) k] += (double) x[(size_t) i] * root ((long long) k * i);
    return bins;
}

// The real signal whose spectrum has these bins, taking bins 257..511 as conjugates of 255..1 and
// only the real parts of DC and Nyquist.
std::vector<double> directInverse (const std::vector<float>& spectrum)
{
    std::vector<double> x ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        // DC and Nyquist occur once each, so they are not doubled as the other bins are. The
        // Nyquist term alternates in sign from sample to sample, and its real part sits at index
        // 512, which is 2 * 256.
        auto sum = (double) spectrum[0] + ((i & 1) != 0 ? -1.0 : 1.0) * (double) spectrum[(size_t) size];
        for (int k = 1; k < size / 2; ++k)
        {
            const std::complex<double> bin (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]);
            // Bin k and its mirror at size - k are conjugates, so together they add twice the real
            // part. The conjugated root gives the positive exponent of the inverse.
            sum += 2.0 * (bin * std::conj (root ((long long) k * i))).real();
        }
        // The whole factor 1 / size is applied here and none in the forward sum, so the two undo
        // each other.
        x[(size_t) i] = sum / (double) size;
    }
    return x;
}

// Expects at least one value, as it divides by the length.
double rms (const std::vector<double>& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += v * v;
    return std::sqrt (sum / (double) x.size());
}

// The transform overwrites its buffer, so it gets a copy of size 2 * size with zeros after the
// input. The result is cut to the 2 * numBins floats that hold bins.
std::vector<float> transformForward (const tarn::RealFft512& fft, const std::vector<float>& x)
{
    std::vector<float> data ((size_t) (2 * size), 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    fft.forward (data.data());
    data.resize ((size_t) (2 * numBins));
    return data;
}

// Takes the bins as transformForward returns them and keeps only the size real samples at the
// front.
std::vector<float> transformInverse (const tarn::RealFft512& fft, const std::vector<float>& spectrum)
{
    std::vector<float> data ((size_t) (2 * size), 0.0f);
    std::copy (spectrum.begin(), spectrum.end(), data.begin());
    fft.inverse (data.data());
    data.resize ((size_t) size);
    return data;
}
} // namespace

TEST (RealFft512, ForwardMatchesDirectDft)
{
    const tarn::RealFft512 fft;
    for (const auto& s : signals())
    {
        SCOPED_TRACE (s.name);
        const auto x = samplesOf (s);
        const auto expected = directForward (x);
        const auto bins = transformForward (fft, x);

        std::vector<double> x64 (x.begin(), x.end());
        const auto scale = rms (x64) * std::sqrt ((double) size); // RMS over all bins, by Parseval
        double worst = 0.0;
        for (int k = 0; k < numBins; ++k)
        {
            // Bin k lies at floats 2k and 2k + 1.
            const std::complex<double> got (bins[(size_t) (2 * k)], bins[(size_t) (2 * k + 1)]);
            worst = std::max (worst, std::abs (got - expected[(size_t) k]) / scale);
        }
        EXPECT_LT (worst, tolerance);
        EXPECT_EQ (bins[1], 0.0f);
        EXPECT_EQ (bins[(size_t) (2 * numBins - 1)], 0.0f);
    }
}

// Pins the sign and scale conventions independently of the reference DFT above.
TEST (RealFft512, KnownBins)
{
    struct Case
    {
        std::function<double (int)> signal;
        int bin;
        double re, im;
    };
    const auto wave = [] (int bin, bool sine)
    {
        return [bin, sine] (int i)
        {
            const auto a = 2.0 * pi * (double) (bin * i) / (double) size;
            return sine ? std::sin (a) : std::cos (a);
        };
    };
    // A constant or alternating signal gathers all 512 samples in one bin, while a sine or cosine
    // shares them with its mirror bin and shows 256. The sine's minus sign comes from the negative
    // exponent. An impulse at sample 1 gives the root itself: bin 64 is an eighth of a turn, bin
    // 128 a quarter.
    const Case cases[] = {
        { [] (int) { return 1.0; }, 0, 512.0, 0.0 },
        { [] (int i) { return (i & 1) != 0 ? -1.0 : 1.0; }, 256, 512.0, 0.0 },
        { wave (7, false), 7, 256.0, 0.0 },
        { wave (5, true), 5, 0.0, -256.0 },
        { wave (200, true), 200, 0.0, -256.0 },
        { [] (int i) { return i == 1 ? 1.0 : 0.0; }, 64, std::sqrt (0.5), -std::sqrt (0.5) },
        { [] (int i) { return i == 1 ? 1.0 : 0.0; }, 128, 0.0, -1.0 },
    };

    const tarn::RealFft512 fft;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bin " + std::to_string (c.bin));
        const auto bins = transformForward (fft, samplesOf ({ "", c.signal }));
        // Turns the limit into a relative one: a bin of 256 may be off by 2.56e-3, one of
        // magnitude 1 by 1e-5.
        const auto magnitude = std::max (1.0, std::hypot (c.re, c.im));
        EXPECT_NEAR (bins[(size_t) (2 * c.bin)], c.re, 1e-5 * magnitude);
        EXPECT_NEAR (bins[(size_t) (2 * c.bin + 1)], c.im, 1e-5 * magnitude);
    }
}

// Feeds made-up spectra instead of forward results, so an error in the forward transform cannot
// hide one in the inverse.
TEST (RealFft512, InverseMatchesDirectInverse)
{
    const tarn::RealFft512 fft;
    for (unsigned seed = 10; seed < 14; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto values = noise (seed, 10.0 * seed);
        // A spectrum has 514 floats but noise gives 512 values, so the index wraps and the last
        // two reuse the first two. Floats from 200 on, which is bin 100 upwards, are a hundred
        // times smaller.
        std::vector<float> spectrum ((size_t) (2 * numBins));
        for (size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] = (float) values[i % values.size()] * (i < 200 ? 1.0f : 0.01f);
        // The imaginary parts at DC and Nyquist do not exist for a real signal and must be ignored.
        spectrum[1] = 1.0e3f;
        spectrum[spectrum.size() - 1] = -1.0e3f;

        // The direct sum never reads elements 1 and 513, so the two large values set above would
        // show up as an error if the transform used them.
        const auto expected = directInverse (spectrum);
        const auto x = transformInverse (fft, spectrum);
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs ((double) x[i] - expected[i]));
        EXPECT_LT (worst / rms (expected), tolerance);
    }
}

TEST (RealFft512, RoundTripRestoresSignal)
{
    const tarn::RealFft512 fft;
    for (const auto& s : signals())
    {
        SCOPED_TRACE (s.name);
        const auto x = samplesOf (s);
        // Needs no scaling in between, because the inverse includes the division by size.
        const auto back = transformInverse (fft, transformForward (fft, x));

        // Against the peak rather than the RMS: an impulse's one sample may be off by an ulp or two.
        double worst = 0.0, peak = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            worst = std::max (worst, std::abs ((double) back[i] - (double) x[i]));
            peak = std::max (peak, std::abs ((double) x[i]));
        }
        // Every signal in the table has a sample other than zero, which keeps the peak usable as a
        // divisor.
        EXPECT_LT (worst / peak, tolerance);
    }
}

// Callers pass JUCE-sized buffers of any alignment, with whatever happens to sit past the input.
TEST (RealFft512, IgnoresAlignmentAndUnusedFloats)
{
    const tarn::RealFft512 fft;
    const auto x = samplesOf (signals()[10]);
    // Guards the index above against a reordered table.
    ASSERT_EQ (signals()[10].name, "noise");
    const auto cleanBins = transformForward (fft, x);
    const auto cleanSamples = transformInverse (fft, cleanBins);
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Offsets of 0 to 3 floats cover each position a float can have within a 16-byte vector.
    for (size_t offset = 0; offset < 4; ++offset)
    {
        SCOPED_TRACE (offset);
        // NaN spreads through arithmetic, so a transform that used a float past its input would
        // spoil the result.
        std::vector<float> storage ((size_t) (2 * size) + offset, nan);
        auto* data = storage.data() + offset;

        std::copy (x.begin(), x.end(), data);
        fft.forward (data);
        // Compares bits, so even a zero of the other sign would fail.
        EXPECT_EQ (0, std::memcmp (data, cleanBins.data(), cleanBins.size() * sizeof (float)));

        // The forward transform may have written past the bins, so that part is filled with NaN
        // again, as are the two imaginary parts the inverse has to ignore.
        std::fill (data + 2 * numBins, data + 2 * size, nan);
        data[1] = nan;
        data[2 * numBins - 1] = nan;
        fft.inverse (data);
        EXPECT_EQ (0, std::memcmp (data, cleanSamples.data(), cleanSamples.size() * sizeof (float)));
    }
}

// Two transforms side by side must each give exactly what it gives alone, at every vector level,
// and the side-by-side inverse must ignore what the single one ignores.
TEST (RealFft512, PairsMatchSingleTransformsBitForBit)
{
    const tarn::RealFft512 fft;
    const auto table = signals();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto level : tarn::availableSimdLevels())
    {
        // Stays in force for the whole iteration, so the pair and the single transforms it is
        // compared with run at the same level.
        const tarn::ScopedSimdLevel scope (level);
        for (size_t s = 0; s < table.size(); ++s)
        {
            const auto& first = table[s];
            // With 13 signals a step of 5 never pairs one with itself. Some partners differ widely
            // in level, such as the quiet noise at index 12 with DC at index 4, where any mixing
            // of the two would show.
            const auto& second = table[(s + 5) % table.size()];
            SCOPED_TRACE (std::string (tarn::nameOf (level)) + ": " + first.name + " with " + second.name);
            const auto x = samplesOf (first);
            const auto y = samplesOf (second);

            // Offset by one float so the two arrays are not both aligned.
            std::vector<float> storage ((size_t) (4 * size) + 1, nan);
            auto* a = storage.data();
            // The first array takes floats 0 to 1023, one float is skipped, and the second takes
            // 1025 to 2048, the last in the storage.
            auto* b = storage.data() + 2 * size + 1;
            std::copy (x.begin(), x.end(), a);
            std::copy (y.begin(), y.end(), b);
            fft.forwardPair (a, b);
            const auto binsX = transformForward (fft, x);
            const auto binsY = transformForward (fft, y);
            EXPECT_EQ (0, std::memcmp (a, binsX.data(), binsX.size() * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (b, binsY.data(), binsY.size() * sizeof (float)));

            for (auto* data : { a, b })
            {
                std::fill (data + 2 * numBins, data + 2 * size, nan);
                data[1] = nan;
                data[2 * numBins - 1] = nan;
            }
            fft.inversePair (a, b);
            // Starts from the bins of the single transforms, which hold zeros where the pair's
            // arrays now hold NaN. Equal samples therefore show that the pair ignored them.
            const auto samplesX = transformInverse (fft, binsX);
            const auto samplesY = transformInverse (fft, binsY);
            EXPECT_EQ (0, std::memcmp (a, samplesX.data(), samplesX.size() * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (b, samplesY.data(), samplesY.size() * sizeof (float)));
        }
    }
}
