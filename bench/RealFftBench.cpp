// One 512-point real transform each way, as the linear-phase crossover runs them per block.
#include "dsp/RealFft512.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct FftBuffer
{
    FftBuffer()
    {
        // Deterministic, non-trivial content: a few partials plus a ramp.
        for (size_t i = 0; i < (size_t) tarn::RealFft512::size; ++i)
        {
            const auto t = (float) i;
            samples[i] = 0.5f * std::sin (0.05f * t) + 0.25f * std::cos (0.7f * t) + 0.001f * t;
        }
    }

    std::array<float, 2 * tarn::RealFft512::size> samples {};
    std::array<float, 2 * tarn::RealFft512::size> data {};
};

void realFft512Forward (benchmark::State& state)
{
    const tarn::RealFft512 fft;
    FftBuffer buffer;
    for (auto _ : state)
    {
        // Restoring the input (a small part of the time) keeps every iteration on the same values.
        std::copy_n (buffer.samples.data(), tarn::RealFft512::size, buffer.data.data());
        fft.forward (buffer.data.data());
        benchmark::DoNotOptimize (buffer.data.data());
        benchmark::ClobberMemory();
    }
}

void realFft512Inverse (benchmark::State& state)
{
    const tarn::RealFft512 fft;
    FftBuffer buffer;
    buffer.data = buffer.samples;
    fft.forward (buffer.data.data());
    const auto spectrum = buffer.data;
    for (auto _ : state)
    {
        std::copy_n (spectrum.data(), 2 * tarn::RealFft512::numBins, buffer.data.data());
        fft.inverse (buffer.data.data());
        benchmark::DoNotOptimize (buffer.data.data());
        benchmark::ClobberMemory();
    }
}

// Forward then inverse on one buffer: the round trip keeps the data stable with no copying at all.
void realFft512RoundTrip (benchmark::State& state)
{
    const tarn::RealFft512 fft;
    FftBuffer buffer;
    buffer.data = buffer.samples;
    for (auto _ : state)
    {
        fft.forward (buffer.data.data());
        fft.inverse (buffer.data.data());
        benchmark::DoNotOptimize (buffer.data.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (realFft512Forward);
BENCHMARK (realFft512Inverse);
BENCHMARK (realFft512RoundTrip);

// Two inverse transforms side by side, as the crossover bank runs its channels; compare with
// twice realFft512Inverse.
void realFft512InversePair (benchmark::State& state)
{
    const tarn::RealFft512 fft;
    FftBuffer first, second;
    first.data = first.samples;
    fft.forward (first.data.data());
    const auto spectrum = first.data;
    for (auto _ : state)
    {
        std::copy_n (spectrum.data(), 2 * tarn::RealFft512::numBins, first.data.data());
        std::copy_n (spectrum.data(), 2 * tarn::RealFft512::numBins, second.data.data());
        fft.inversePair (first.data.data(), second.data.data());
        benchmark::DoNotOptimize (first.data.data());
        benchmark::DoNotOptimize (second.data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (realFft512InversePair);
