/*
 * Tests the two banks that split a signal into two to six bands, one with minimum phase and one
 * with linear phase. Helpers design a bank at the default crossovers, feed it an impulse or seeded
 * noise and collect the output in a Bands, which the tests then add up, transform to a frequency
 * response or compare with a second bank. A bank is prepared for its rate first, then given its
 * band count and crossovers, and only then run. Much of the checking is for exact equality:
 * between call lengths, instruction sets, and banks with a different history.
 */
#include "dsp/LinearSplit.h"
#include "dsp/MinimumSplit.h"
#include "dsp/SimdLevel.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <complex>
#include <numeric>

namespace
{
constexpr double pi = 3.141592653589793;
// In ascending order; a bank of n bands uses the first n - 1.
constexpr std::array<float, 5> defaultCrossovers { 120.0f, 800.0f, 4000.0f, 10000.0f, 16000.0f };
// The two upper rates lie above 72 kHz, where the linear bank switches to twice as many
// partitions.
constexpr std::array<double, 4> rates { 44100.0, 48000.0, 96000.0, 192000.0 };

// Band buffers for a whole signal: bands[k][c] holds band k of channel c.
struct Bands
{
    // All six bands and both channels are allocated and zeroed whatever the band count, so a
    // comparison can run over bands that are not in use.
    Bands (int numSamples)
    {
        for (auto& band : data)
            for (auto& channel : band)
                channel.assign ((size_t) numSamples, 0.0f);
        // The pointers are taken after every vector has its final size, because assign may move
        // the storage.
        for (size_t k = 0; k < data.size(); ++k)
            for (size_t c = 0; c < 2; ++c)
                pointers.p[k][c] = data[k][c].data();
    }

    std::vector<float> sum (int bands, int channel = 0) const
    {
        std::vector<float> s (data[0][0].size(), 0.0f);
        for (int k = 0; k < bands; ++k)
            for (size_t i = 0; i < s.size(); ++i)
                s[i] += data[(size_t) k][(size_t) channel][i];
        return s;
    }

    // Points each band's pointers at sample offset, for calls that fill the signal piece by piece.
    struct Pointers
    {
        float* p[6][2];
    };

    // Returned by value, so the stored pointers stay at sample 0. A temporary from at (700).p
    // lasts until the end of the call it is passed to.
    Pointers at (int offset)
    {
        auto shifted = pointers;
        for (auto& band : shifted.p)
            for (auto& channel : band)
                channel += offset;
        return shifted;
    }

    std::array<std::array<std::vector<float>, 2>, 6> data;
    // Moving a Bands keeps these valid, since the vectors hand over their storage, but a copy's
    // pointers would still lead to the source's buffers.
    Pointers pointers {};
};

// Evaluates the Fourier sum at one frequency, which need not fall on an FFT bin. A delay takes
// that many samples of latency out of the phase and leaves the magnitude alone.
std::complex<double> responseAt (const std::vector<float>& impulse, double frequency, double sampleRate, int delay = 0)
{
    std::complex<double> sum;
    const auto w = -2.0 * pi * frequency / sampleRate;
    for (size_t n = 0; n < impulse.size(); ++n)
        sum += (double) impulse[n] * std::polar (1.0, w * ((double) n - delay));
    return sum;
}

double dB (std::complex<double> v)
{
    return 20.0 * std::log10 (std::abs (v));
}

// Both ends are included, so count must be at least 2: 20 to 20000 with 4 points gives 20, 200,
// 2000 and 20000.
std::vector<double> logFrequencies (double low, double high, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (low * std::pow (high / low, (double) i / (count - 1)));
    return f;
}

// The same seed gives the same signal, with samples from -1 up to 1. Tests use different seeds for
// left and right so that swapped channels would show.
std::vector<float> noise (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

void designMinimum (tarn::MinimumSplit& split, int bands, double rate)
{
    // prepare comes first because the coefficients depend on the rate; updateCrossover then
    // designs for it.
    split.prepare (rate);
    split.setBandCount (bands);
    for (int j = 0; j < bands - 1; ++j)
        split.updateCrossover (j, defaultCrossovers[(size_t) j]);
}

void designLinear (tarn::LinearSplit& split, int bands, double rate)
{
    split.prepare (rate);
    split.setBandCount (bands);
    for (int j = 0; j < bands - 1; ++j)
        split.updateCrossover (j, defaultCrossovers[(size_t) j]);
}

template <typename Split>
Bands runMono (Split& split, const std::vector<float>& input)
{
    Bands out ((int) input.size());
    // With one input channel, channel 1 of the result keeps its zeros.
    const float* in[] = { input.data() };
    split.process (in, 1, (int) input.size(), out.pointers.p);
    return out;
}
} // namespace

TEST (MinimumSplit, BandsSumFlatWithEveryBandInPhase)
{
    // The output for a single 1 is the impulse response, so its transform is the frequency
    // response. The buffer is long enough for the 120 Hz crossover to die away even at 192 kHz.
    std::vector<float> impulse (32768, 0.0f);
    impulse[0] = 1.0f;

    for (const auto rate : rates)
        for (int bands = 2; bands <= 6; ++bands)
        {
            SCOPED_TRACE (std::to_string (bands) + " bands at " + std::to_string (rate));
            tarn::MinimumSplit split;
            designMinimum (split, bands, rate);
            const auto out = runMono (split, impulse);
            const auto sum = out.sum (bands);

            double worst = 0.0, worstPhase = 0.0;
            // The upper limit stays below half the sample rate: 19845 Hz at 44.1 kHz, and 20 kHz
            // at the other rates.
            for (const auto f : logFrequencies (20.0, std::min (20000.0, 0.45 * rate), 60))
            {
                const auto total = responseAt (sum, f, rate);
                worst = std::max (worst, std::abs (dB (total)));
                // Each lower band carries the allpasses of the crossovers above it, so every band
                // that is audible at f has the phase of the sum there.
                for (int k = 0; k < bands; ++k)
                {
                    const auto band = responseAt (out.data[(size_t) k][0], f, rate);
                    // 0.3 is about -10.5 dB. At a crossover both neighbours are at 0.5, so they
                    // are compared there, while bands that add little to the sum are left out.
                    if (std::abs (band) > 0.3)
                        worstPhase = std::max (worstPhase, std::abs (std::arg (band / total)));
                }
            }
            EXPECT_LT (worst, 0.001) << "dB away from flat";
            EXPECT_LT (worstPhase, 1e-3) << "radians between a band and the sum";
        }
}

TEST (MinimumSplit, AdjacentCrossoversAtTheSameFrequencyStillSumFlat)
{
    std::vector<float> impulse (16384, 0.0f);
    impulse[0] = 1.0f;
    tarn::MinimumSplit split;
    split.prepare (44100.0);
    split.setBandCount (4);
    split.updateCrossover (0, 1000.0f);
    // Both upper crossovers sit at 0.45 of the rate, leaving the band between them without any
    // width; the sum must not notice.
    split.updateCrossover (1, 19845.0f);
    split.updateCrossover (2, 19845.0f);
    const auto sum = runMono (split, impulse).sum (4);
    for (const auto f : logFrequencies (20.0, 19845.0, 40))
        EXPECT_NEAR (dB (responseAt (sum, f, 44100.0)), 0.0, 0.001) << f;
}

TEST (MinimumSplit, StereoPathMatchesThePlainPathSampleForSample)
{
    const auto left = noise (3000, 1);
    const auto right = noise (3000, 2);

    for (const auto level : tarn::availableSimdLevels())
        for (int bands = 2; bands <= 6; ++bands)
        {
            // Sets the instruction level for the rest of this pass, so it comes before the banks
            // are designed and run.
            const tarn::ScopedSimdLevel scope (level);
            tarn::MinimumSplit stereo, plain;
            designMinimum (stereo, bands, 48000.0);
            designMinimum (plain, bands, 48000.0);

            Bands a (3000), b (3000);
            const float* in[] = { left.data(), right.data() };
            // Odd call lengths, so state carries across calls too.
            for (int start = 0; start < 3000; start += 700)
            {
                // 3000 samples make four calls of 700 and a last one of 200.
                const auto n = std::min (700, 3000 - start);
                const float* part[] = { in[0] + start, in[1] + start };
                stereo.process (part, 2, n, a.at (start).p);
                auto p = b.at (start);
                // The reference takes each channel on its own, while the stereo call above may
                // handle both together. Every level must give identical floats, so there is no
                // tolerance.
                plain.processChannel (part[0], 0, n, p.p);
                plain.processChannel (part[1], 1, n, p.p);
            }
            for (int k = 0; k < bands; ++k)
                for (size_t c = 0; c < 2; ++c)
                    EXPECT_EQ (a.data[(size_t) k][c], b.data[(size_t) k][c])
                        << "band " << k << " channel " << c << ", " << bands << " bands, " << tarn::nameOf (level);
        }
}

TEST (MinimumSplit, RedesignsOnlyWhatMovedOrWhatTheRateChanged)
{
    tarn::MinimumSplit split;
    split.prepare (48000.0);
    split.setBandCount (3);
    // Near 1 Hz neighbouring floats are about 1e-7 apart, fine enough to step across the 1e-6 Hz
    // threshold; at 500 Hz they are 3e-5 apart.
    split.updateCrossover (0, 1.0f);
    split.updateCrossover (1, 500.0f);
    const auto first = split.getLowPass (0).b0;
    const auto second = split.getLowPass (1).b0;

    split.updateCrossover (0, 1.0000005f); // less than 1e-6 Hz away
    EXPECT_EQ (split.getDesignedFrequency (0), 1.0f);
    EXPECT_EQ (split.getLowPass (0).b0, first);

    // 2e-6 Hz from the designed 1 Hz, so this one is over the threshold and only crossover 0 is
    // designed again.
    split.updateCrossover (0, 1.000002f);
    EXPECT_EQ (split.getDesignedFrequency (0), 1.000002f);
    EXPECT_NE (split.getLowPass (0).b0, first);
    EXPECT_EQ (split.getLowPass (1).b0, second);

    // A crossover out of use during a rate change is redesigned for the new rate when it returns.
    split.prepare (96000.0);
    split.updateCrossover (1, 500.0f);
    EXPECT_NE (split.getLowPass (1).b0, second);
    // The low-pass b0 written out: (1 - cos w) / 2 over 1 + alpha, where alpha = sin w / (2Q)
    // becomes sin w / sqrt (2) for Q = 1 / sqrt (2).
    EXPECT_NEAR (split.getLowPass (1).b0,
                 (1.0 - std::cos (2.0 * pi * 500.0 / 96000.0)) / 2.0 /
                     (1.0 + std::sin (2.0 * pi * 500.0 / 96000.0) / std::sqrt (2.0)),
                 1e-15);
}

TEST (LinearSplit, BandsSumToTheInputDelayedByTheLatency)
{
    for (const auto rate : rates)
        for (int bands = 2; bands <= 6; ++bands)
        {
            tarn::LinearSplit split;
            designLinear (split, bands, rate);
            const auto latency = split.getLatency();
            // One block of 256 plus half the kernel: 4095 taps have their centre at 2047, giving
            // 2303, and 8191 taps at 4095, giving 4351.
            EXPECT_EQ (latency, rate > 72000.0 ? 4351 : 2303);

            // The length beyond the latency leaves 3000 samples to compare with the input; before
            // that the sum has to be silent.
            const auto input = noise (latency + 3000, bands);
            const auto sum = runMono (split, input).sum (bands);
            float worst = 0.0f;
            for (size_t i = 0; i < sum.size(); ++i)
                worst =
                    std::max (worst, std::abs (sum[i] - (i >= (size_t) latency ? input[i - (size_t) latency] : 0.0f)));
            EXPECT_LT (worst, 1e-6f) << bands << " bands at " << rate;
            RecordProperty ("worst_error_" + std::to_string (bands) + "_" + std::to_string ((int) rate),
                            juce::String (worst, 3, true).toStdString());
        }
}

TEST (LinearSplit, LowPassIsTheDesignedKernelDelayedByOneBlock)
{
    tarn::LinearSplit split;
    designLinear (split, 2, 48000.0);
    const auto input = noise (9000, 11);
    const auto out = runMono (split, input);
    const auto& h = split.getKernel (0);

    // The plain time-domain convolution the FFT path must reproduce.
    float worst = 0.0f;
    // Every seventh sample keeps the direct convolution affordable. As 7 and 256 share no factor,
    // the samples still fall on every position within a block.
    for (int n = 0; n < (int) input.size(); n += 7)
    {
        double y = 0.0;
        // x is the input index after the one-block delay. Indices below 0 lie before the signal
        // and count as zero.
        for (int i = 0; i < (int) h.size(); ++i)
            if (const auto x = n - 256 - i; x >= 0)
                y += (double) h[(size_t) i] * input[(size_t) x];
        worst = std::max (worst, std::abs ((float) y - out.data[0][0][(size_t) n]));
        // The upper band is the delayed input minus the low band, not a filter of its own, which
        // is why the bands add up to the input again.
        EXPECT_FLOAT_EQ (out.data[1][0][(size_t) n],
                         (n >= 2303 ? input[(size_t) n - 2303] : 0.0f) - out.data[0][0][(size_t) n]);
    }
    EXPECT_LT (worst, 2e-6f);
}

// Each variant of the partition sums against the plain one, through band-count changes so every
// count of crossovers and the re-priming of a crossover coming back into use run too.
TEST (LinearSplit, EveryVariantMatchesThePlainPartitionSums)
{
    constexpr int total = 12000;
    constexpr std::array<int, 6> bandSteps { 6, 2, 4, 3, 5, 6 };
    const auto left = noise (total, 31);
    const auto right = noise (total, 32);

    const auto run = [&] (tarn::SimdLevel level, double rate)
    {
        const tarn::ScopedSimdLevel scope (level);
        tarn::LinearSplit split;
        designLinear (split, 6, rate);
        Bands out (total);
        for (int position = 0, step = 0; position < total; ++step)
        {
            // The signal takes eight steps, with 6, 2, 4, 3, 5, 6, 6 and 2 bands, so each count
            // from 2 to 6 occurs.
            split.setBandCount (bandSteps[(size_t) step % bandSteps.size()]);
            // Moving crossovers fade between kernels, so the sums take the old kernels too.
            if (step % 2 == 1)
                for (int j = 0; j < 5; ++j)
                    split.requestCrossover (j, defaultCrossovers[(size_t) j] * (1.0f + 0.03f * (float) step));
            // One mono block leaves the right channel a block behind (and still fading) while
            // the two stay in step.
            const auto channels = step == 3 ? 1 : 2;
            const auto n = std::min (channels == 1 ? 256 : 1700, total - position);
            const float* part[] = { left.data() + position, right.data() + position };
            split.process (part, channels, n, out.at (position).p);
            position += n;
        }
        return out;
    };

    auto variants = tarn::availableSimdLevels();
    // The plain level is the reference and would only be compared with itself.
    variants.erase (std::remove (variants.begin(), variants.end(), tarn::SimdLevel::plain), variants.end());
    // Without another level the loops below would check nothing and still pass, so the test
    // reports itself as skipped.
    if (variants.empty())
        GTEST_SKIP() << "this build has the plain sums only";

    for (const auto rate : { 48000.0, 96000.0 })
    {
        const auto reference = run (tarn::SimdLevel::plain, rate);
        for (const auto level : variants)
        {
            // Only fused multiply-adds may change a result, and only by their rounding.
            const auto allowed = level >= tarn::SimdLevel::avx2 ? 1e-6f : 0.0f;
            const auto out = run (level, rate);
            for (size_t k = 0; k < 6; ++k)
                for (size_t c = 0; c < 2; ++c)
                {
                    float worst = 0.0f;
                    for (size_t i = 0; i < (size_t) total; ++i)
                        worst = std::max (worst, std::abs (out.data[k][c][i] - reference.data[k][c][i]));
                    // LE and not LT, because the levels below avx2 are allowed a difference of
                    // exactly 0.
                    EXPECT_LE (worst, allowed)
                        << tarn::nameOf (level) << ", band " << k << " channel " << c << " at " << rate;
                }
        }
    }
}

TEST (LinearSplit, PartitionsChangeAboveSeventyTwoKilohertz)
{
    // The limit itself belongs to the lower group: 72000 Hz still has 16 partitions, 72000.5 Hz
    // has 32.
    const std::vector<std::tuple<double, int, int>> cases {
        { 44100.0, 16, 2303 }, { 72000.0, 16, 2303 },  { 72000.5, 32, 4351 },
        { 88200.0, 32, 4351 }, { 192000.0, 32, 4351 },
    };
    for (const auto& [rate, partitions, latency] : cases)
    {
        tarn::LinearSplit split;
        split.prepare (rate);
        EXPECT_EQ (split.getPartitions(), partitions) << rate;
        EXPECT_EQ (split.getLatency(), latency) << rate;
        // One tap short of full partitions makes the count odd, 4095 or 8191, so the kernel has a
        // centre sample and its delay is a whole number.
        EXPECT_EQ (split.getTaps(), 256 * partitions - 1) << rate;
    }
}

TEST (LinearSplit, RedesignsOnlyWhenTheCrossoverMovesMoreThanAHundredthOfAPercent)
{
    tarn::LinearSplit split;
    split.prepare (48000.0);
    EXPECT_TRUE (split.updateCrossover (0, 1000.0f));
    // A copy, not a reference, so it keeps the old kernel for the comparisons after further
    // updates.
    const auto kernel = split.getKernel (0);
    EXPECT_FALSE (split.updateCrossover (0, 1000.05f)); // 0.005 %
    EXPECT_EQ (split.getKernel (0), kernel);
    // The distance counts from the frequency last designed, still 1000 Hz, because the refused
    // update did not move it.
    EXPECT_TRUE (split.updateCrossover (0, 1000.2f)); // 0.02 %
    EXPECT_NE (split.getKernel (0), kernel);
    EXPECT_EQ (split.getDesignedFrequency (0), 1000.2f);

    split.prepare (48000.0);
    EXPECT_TRUE (split.updateCrossover (0, 1000.2f)) << "prepare forces a new design";
}

// A crossover moving every call of 64 samples: the requested designs stay out of the calls that
// complete a block, the kernel in use is never more than a few calls old, and once the crossover
// stops the bank sounds exactly like one designed on every call.
TEST (LinearSplit, RequestedDesignsAvoidCompletingCallsAndCatchUp)
{
    // Four calls of 64 samples fill one block of 256.
    constexpr int block = 64, moveCalls = 60, calls = 100;
    tarn::LinearSplit requested, immediate;
    designLinear (requested, 4, 48000.0);
    designLinear (immediate, 4, 48000.0);
    const auto input = noise (block * calls, 5);
    Bands outRequested (block * calls), outImmediate (block * calls);

    std::vector<float> asked;
    for (int call = 0; call < calls; ++call)
    {
        // Climbs from 500 Hz to 2000 Hz over 60 calls and then holds. Each step is about 2.3 %,
        // far over the redesign threshold, so every moving call asks for a new kernel.
        const auto frequency = 500.0f * std::pow (4.0f, (float) std::min (call, moveCalls) / moveCalls);
        asked.push_back (frequency);
        // Read before the request, so that a design made by either the request or the process call
        // would show.
        const auto before = requested.getDesignedFrequency (1);
        requested.requestCrossover (1, frequency);
        immediate.updateCrossover (1, frequency);

        const float* in[] = { input.data() + call * block };
        requested.process (in, 1, block, outRequested.at (call * block).p);
        immediate.process (in, 1, block, outImmediate.at (call * block).p);

        if (call % 4 == 3) // this call completed a block
        {
            // Calls 3, 7 and 11 end at samples 256, 512 and 768. The transforms for a full block
            // run there, so the design must wait for another call.
            EXPECT_EQ (requested.getDesignedFrequency (1), before) << "call " << call;
        }
        // The kernel in use may belong to any of the last five requests; early calls have fewer to
        // look at.
        const auto recent = std::vector<float> (asked.end() - std::min<int> (5, (int) asked.size()), asked.end());
        EXPECT_NE (std::find (recent.begin(), recent.end(), requested.getDesignedFrequency (1)), recent.end())
            << "call " << call;
    }

    // Two block completions after the stop both banks use the same kernel from then on.
    const auto settled = (size_t) ((moveCalls + 8) * block);
    for (size_t k = 0; k < 4; ++k)
    {
        const auto& a = outRequested.data[k][0];
        const auto& b = outImmediate.data[k][0];
        EXPECT_TRUE (std::equal (a.begin() + (std::ptrdiff_t) settled, a.end(), b.begin() + (std::ptrdiff_t) settled))
            << "band " << k;
    }
}

// Every call length from 1 to 1024 gives the output of one long call, for both kinds of bank.
template <typename Split, typename Design>
void checkCallLengths (Design designFn)
{
    const int total = 40000;
    const auto left = noise (total, 21);
    const auto right = noise (total, 22);
    const float* in[] = { left.data(), right.data() };

    Split whole;
    designFn (whole);
    Bands reference (total);
    // One call for the whole signal sets the reference; a second bank with the same design gets
    // the signal in pieces.
    whole.process (in, 2, total, reference.pointers.p);

    Split pieces;
    designFn (pieces);
    Bands out (total);
    int position = 0;
    for (int length = 1; position < total; length = length % 1024 + 1)
    {
        const auto n = std::min (length, total - position);
        const float* part[] = { in[0] + position, in[1] + position };
        pieces.process (part, 2, n, out.at (position).p);
        position += n;
        if (length == 255 && position % 256 == 255)
            length = 0; // next call is 1 sample: it completes a block
    }
    // Equality is exact, so where a call ends must not even change the order in which sums are
    // rounded.
    for (int k = 0; k < 6; ++k)
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ (out.data[(size_t) k][c], reference.data[(size_t) k][c]) << "band " << k << " channel " << c;
}

TEST (Crossovers, CallLengthsDoNotChangeTheOutput)
{
    // Six bands, because the check compares all six.
    checkCallLengths<tarn::MinimumSplit> ([] (tarn::MinimumSplit& s) { designMinimum (s, 6, 48000.0); });
    checkCallLengths<tarn::LinearSplit> ([] (tarn::LinearSplit& s) { designLinear (s, 6, 48000.0); });
}

// A mono call writes and advances channel 0 only: channel 1's outputs and state are untouched,
// so the next stereo call continues as if the mono call had not happened there.
template <typename Split, typename Design>
void checkMonoLeavesChannelOneAlone (Design designFn, const char* bank)
{
    const auto left = noise (1536, 3);
    const auto right = noise (1536, 4);
    // Twin banks that differ only in the extra mono call, so a difference in channel 1 can come
    // from nothing else.
    Split withMono, stereoOnly;
    designFn (withMono);
    designFn (stereoOnly);

    const float* in[] = { left.data(), right.data() };
    Bands a (1536), b (1536);
    withMono.process (in, 2, 512, a.pointers.p);
    stereoOnly.process (in, 2, 512, b.pointers.p);

    Bands mono (512);
    // 7 is far outside the noise's range, so a sample written by the mono call would stand out.
    for (auto& band : mono.data)
        std::fill (band[1].begin(), band[1].end(), 7.0f);
    withMono.process (in, 1, 512, mono.pointers.p);
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE (std::all_of (mono.data[(size_t) k][1].begin(),
                                  mono.data[(size_t) k][1].end(),
                                  [] (float v) { return v == 7.0f; }))
            << bank << ": band " << k << " channel 1 written by a mono call";

    // 512 samples are two whole blocks, so the mono call leaves channel 0 at the same position
    // within a block as channel 1.
    const float* rest[] = { left.data() + 512, right.data() + 512 };
    withMono.process (rest, 2, 1024, a.at (512).p);
    stereoOnly.process (rest, 2, 1024, b.at (512).p);
    // Channel 0 is not compared: it has heard 512 samples more than its twin, so its output
    // rightly differs.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (a.data[(size_t) k][1], b.data[(size_t) k][1]) << bank << ": channel 1 state touched by a mono call";
}

TEST (Crossovers, MonoTouchesOnlyChannelZero)
{
    checkMonoLeavesChannelOneAlone<tarn::MinimumSplit> ([] (tarn::MinimumSplit& s) { designMinimum (s, 4, 48000.0); },
                                                        "minimum phase");
    checkMonoLeavesChannelOneAlone<tarn::LinearSplit> ([] (tarn::LinearSplit& s) { designLinear (s, 4, 48000.0); },
                                                       "linear phase");
}

TEST (Crossovers, EachBandIsSixDecibelsDownAtItsCrossover)
{
    // Minimum phase one crossover at a time (neighbours a factor 1.6 away would add their own
    // slope); linear phase with all six bands, whose kernels are steep enough not to.
    struct Case
    {
        const char* bank;
        int crossover;
        int lowerBand; // the band below the crossover in this split
        double tolerance;
        // A function and not a finished result, so each bank is built and run when its case comes
        // up.
        std::function<Bands()> run;
    };
    std::vector<Case> cases;
    for (int j = 0; j < 5; ++j)
        cases.push_back ({ "minimum phase",
                           j,
                           0,
                           0.01,
                           [j]
                           {
                               std::vector<float> impulse (32768, 0.0f);
                               impulse[0] = 1.0f;
                               tarn::MinimumSplit split;
                               split.prepare (48000.0);
                               split.setBandCount (2);
                               // The split has only two bands, so default crossover j goes into
                               // slot 0 and the band below it is always band 0.
                               split.updateCrossover (0, defaultCrossovers[(size_t) j]);
                               return runMono (split, impulse);
                           } });
    const auto linearRun = []
    {
        tarn::LinearSplit split;
        designLinear (split, 6, 48000.0);
        // The response is centred at sample 2303 and ends by sample 4350, so 6399 samples hold all
        // of it.
        std::vector<float> impulse (2303 + 4096, 0.0f);
        impulse[0] = 1.0f;
        return runMono (split, impulse);
    };
    for (int j = 0; j < 5; ++j)
        cases.push_back ({ "linear phase", j, j, 0.15, linearRun });

    for (const auto& c : cases)
    {
        const auto out = c.run();
        const auto f = defaultCrossovers[(size_t) c.crossover];
        // -6.02 dB is a factor of 0.5: two neighbours in phase at half amplitude add up to 1,
        // which keeps the sum flat at the crossover.
        EXPECT_NEAR (dB (responseAt (out.data[(size_t) c.lowerBand][0], f, 48000.0)), -6.02, c.tolerance)
            << c.bank << ", below crossover " << c.crossover;
        EXPECT_NEAR (dB (responseAt (out.data[(size_t) c.lowerBand + 1][0], f, 48000.0)), -6.02, c.tolerance)
            << c.bank << ", above crossover " << c.crossover;
    }
}

TEST (LinearSplit, ACrossoverComingBackIntoUseIsNotShiftedInTime)
{
    const int total = 20000;
    const auto input = noise (total, 9);
    const float* in[] = { input.data() };

    tarn::LinearSplit steady, changing;
    designLinear (steady, 4, 48000.0);
    designLinear (changing, 4, 48000.0);
    Bands a (total), b (total);

    // Lower to 2 bands for a stretch of odd-sized calls, so the block fill differs when the two
    // crossovers come back.
    int position = 0;
    // Feeds both banks the same samples, so their outputs stay aligned; only changing gets the
    // given band count.
    const auto step = [&] (int n, int bandsWhileChanging)
    {
        const float* part[] = { in[0] + position };
        steady.process (part, 1, n, a.at (position).p);
        changing.setBandCount (bandsWhileChanging);
        changing.process (part, 1, n, b.at (position).p);
        position += n;
    };
    step (1000, 4);
    for (int i = 0; i < 9; ++i)
        step (333, 2);
    // 1000 + 9 * 333 = 3997 samples have passed, which is 157 into a block, so the crossovers
    // return in the middle of one.
    const auto returned = position;
    while (position < total)
        step (std::min (517, total - position), 4);

    // Compared from the return onward only, as bands 1 to 3 were split differently before. The
    // match has to be exact from the first sample, without any settling time.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (std::equal (a.data[(size_t) k][0].begin() + returned,
                                 a.data[(size_t) k][0].end(),
                                 b.data[(size_t) k][0].begin() + returned))
            << "band " << k << " differs from a bank that never changed its band count";

    const auto sum = b.sum (4);
    // returned is 3997, beyond the latency of 2303, so the input index never goes below zero.
    for (int i = returned; i < total; ++i)
        ASSERT_NEAR (sum[(size_t) i], input[(size_t) (i - 2303)], 1e-6f) << i;
}
