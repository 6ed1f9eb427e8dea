// One 512-point real transform each way, as the linear-phase crossover runs them per block.
#include "dsp/RealFft512.h"

#include <benchmark/benchmark.h>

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
        // Copying the input back costs a few tens of nanoseconds and keeps the values bounded.
        buffer.data = buffer.samples;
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
        buffer.data = spectrum;
        fft.inverse (buffer.data.data());
        benchmark::DoNotOptimize (buffer.data.data());
        benchmark::ClobberMemory();
    }
}

// A forward and inverse on the same buffer: the round trip keeps the data stable without copies.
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
