// Crossover banks on stereo 48 kHz in 256-sample calls, and what the linear bank's time goes to.
#include "dsp/LinearSplit.h"
#include "dsp/MinimumSplit.h"
#include "dsp/SimdLevel.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
constexpr int callSize = 256;
// Ascending in Hz, and five because six bands, the largest count registered below, have five
// boundaries.
constexpr std::array<float, 5> crossovers { 120.0f, 800.0f, 4000.0f, 10000.0f, 16000.0f };

// The pointer tables refer to the object's own arrays, so a copy would still point into the
// original; use it where it was constructed.
struct StereoSignal
{
    StereoSignal()
    {
        // The fixed seed gives every run the same noise, between -0.5 and 0.5.
        juce::Random random (1);
        for (auto& channel : input)
            for (auto& x : channel)
                x = random.nextFloat() - 0.5f;
        // All six bands get a buffer whatever the band count, so one signal serves every variant.
        for (size_t k = 0; k < 6; ++k)
            for (size_t c = 0; c < 2; ++c)
                out[k][c] = bands[k][c].data();
    }

    const float* in[2] { input[0].data(), input[1].data() };
    std::array<std::array<float, callSize>, 2> input {};
    std::array<std::array<std::array<float, callSize>, 2>, 6> bands {};
    float* out[6][2] {};
};

void perStereoSample (benchmark::State& state, int samplesPerIteration)
{
    // The rate is billions of samples per second, and inverting it gives nanoseconds per sample.
    // For example, 1000 iterations of 256 samples in 2.56 ms give 0.000256 / 0.00256 = 0.1,
    // inverted 10 ns.
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter ((double) state.iterations() * samplesPerIteration * 1e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// level: 0 plain, 1 SSE2, 2 AVX2+FMA, 3 AVX-512 (see dsp/SimdLevel.h).
template <typename Split>
void runSplit (benchmark::State& state)
{
    const auto bands = (int) state.range (0);
    const auto level = (tarn::SimdLevel) state.range (1);
    if (level > tarn::detectedSimdLevel())
    {
        state.SkipWithError ("level not available on this machine or in this build");
        return;
    }
    // Declared before the split, so construction, preparation and processing all happen with the
    // level in force, and the split is destroyed first.
    const tarn::ScopedSimdLevel scope (level);
    Split split;
    split.prepare (48000.0);
    split.setBandCount (bands);
    // One crossover fewer than bands: 4 bands take 120, 800 and 4000 Hz.
    for (int j = 0; j < bands - 1; ++j)
        split.updateCrossover (j, crossovers[(size_t) j]);

    StereoSignal signal;
    for (auto _ : state)
    {
        split.process (signal.in, 2, callSize, signal.out);
        benchmark::DoNotOptimize (signal.bands[0][0][0]);
    }
    perStereoSample (state, callSize);
}

void minimumSplit (benchmark::State& state)
{
    runSplit<tarn::MinimumSplit> (state);
}
void linearSplit (benchmark::State& state)
{
    runSplit<tarn::LinearSplit> (state);
}

void linearDesign (benchmark::State& state)
{
    tarn::LinearSplit split;
    split.prepare ((double) state.range (0));
    float f = 1000.0f;
    for (auto _ : state)
    {
        split.design (0, f);
        // Alternating between two frequencies means no call repeats the one before, so each has a
        // new kernel to design. Both values are exact in float, which makes the equality test
        // reliable.
        f = f == 1000.0f ? 1001.0f : 1000.0f;
    }
}

// JUCE's portable FFT, for comparison with RealFft512.
void juceFft512 (benchmark::State& state)
{
    // The argument is the order: 2^9 = 512 points. The real-only transforms work in place on twice
    // that many floats, hence the 1024.
    juce::dsp::FFT fft (9);
    std::array<float, 1024> source {}, buffer {};
    juce::Random random (2);
    for (auto& x : source)
        x = random.nextFloat();
    const auto inverse = state.range (0) != 0;
    for (auto _ : state)
    {
        // Fresh input every time: transforming the previous output would drift into denormals.
        buffer = source;
        if (inverse)
            fft.performRealOnlyInverseTransform (buffer.data());
        else
            fft.performRealOnlyForwardTransform (buffer.data(), true);
        benchmark::DoNotOptimize (buffer[0]);
    }
}

// One crossover's partition sum at 48 kHz: 16 partitions x 257 complex multiply-adds.
void partitionSum (benchmark::State& state)
{
    // 257 is 512 / 2 + 1 bins; the stride of 264 rounds that up to a multiple of 8.
    constexpr int bins = 264, partitions = 16;
    std::vector<float> xr (bins * partitions, 0.5f), xi (bins * partitions, 0.25f), hr (xr), hi (xi);
    std::array<float, bins> yr {}, yi {};
    for (auto _ : state)
    {
        // Cleared each time because the loop below accumulates. From zero, each bin ends at 16 x
        // (0.25 - 0.0625) = 3 real and 16 x (0.125 + 0.125) = 4 imaginary.
        yr.fill (0.0f);
        yi.fill (0.0f);
        for (int t = 0; t < partitions; ++t)
        {
            const auto* a = xr.data() + t * bins;
            const auto* b = xi.data() + t * bins;
            const auto* c = hr.data() + t * bins;
            const auto* d = hi.data() + t * bins;
            for (int k = 0; k < 257; ++k)
            {
                yr[(size_t) k] += a[k] * c[k] - b[k] * d[k];
                yi[(size_t) k] += a[k] * d[k] + b[k] * c[k];
            }
        }
        benchmark::DoNotOptimize (yr[0]);
        benchmark::DoNotOptimize (yi[0]);
    }
}
} // namespace

// Twelve runs per bank; levels above the detected one are reported as skipped.
BENCHMARK (minimumSplit)->ArgNames ({ "bands", "level" })->ArgsProduct ({ { 2, 4, 6 }, { 0, 1, 2, 3 } });
BENCHMARK (linearSplit)->ArgNames ({ "bands", "level" })->ArgsProduct ({ { 2, 4, 6 }, { 0, 1, 2, 3 } });
BENCHMARK (linearDesign)->ArgName ("rate")->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceFft512)->ArgName ("inverse")->Arg (0)->Arg (1);
BENCHMARK (partitionSum);
