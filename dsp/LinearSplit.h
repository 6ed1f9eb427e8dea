#pragma once

namespace tarn
{
// Geometry of the linear-phase crossover bank: FFT partitions of 256 samples, a windowed-sinc
// kernel of 256 * partitions - 1 taps, and the latency that its centre tap plus one block add.
// This is the one place the plug-in's linear-phase latency comes from.
class LinearSplit
{
public:
    static constexpr int blockSize = 256;
    static constexpr double highRateThreshold = 72000.0;

    static constexpr int partitionsFor (double sampleRate) noexcept
    {
        return sampleRate > highRateThreshold ? 32 : 16;
    }

    static constexpr int tapsFor (double sampleRate) noexcept
    {
        return blockSize * partitionsFor (sampleRate) - 1;
    }

    static constexpr int centreFor (double sampleRate) noexcept
    {
        return (blockSize * partitionsFor (sampleRate) - 2) / 2;
    }

    static constexpr int latencyFor (double sampleRate) noexcept
    {
        return centreFor (sampleRate) + blockSize;
    }
};

static_assert (LinearSplit::latencyFor (48000.0) == 2303);
static_assert (LinearSplit::latencyFor (72000.0) == 2303);
static_assert (LinearSplit::latencyFor (72000.1) == 4351);
} // namespace tarn
