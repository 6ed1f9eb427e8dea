#include "plugin/SpectrumAnalysis.h"

#include "plugin/SpectrumAxes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
// Half of a third of an octave as a factor (about 2^(1/6)).
constexpr double halfThird = 1.1225;
// Keeps the logarithm of silence finite: -120 dB.
constexpr double powerFloor = 1e-12;

constexpr float riseFactor = 0.6f;
constexpr float fallFactor = 0.25f;
constexpr float meterRise = 0.5f;
constexpr float reductionFallDb = 0.8f;
constexpr float levelFallDb = 1.5f;
} // namespace

SpectrumAnalysis::SpectrumAnalysis()
{
    for (size_t i = 0; i < analysisWindow.size(); ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (fftSize - 1));
        analysisWindow[i] = (float) w;
        windowPower += (double) analysisWindow[i] * (double) analysisWindow[i];
    }
    for (int i = 0; i < numPoints; ++i)
        edges[(size_t) i] = pointEdges (i);
    inSmoothed.fill (floorDb);
    outSmoothed.fill (floorDb);
}

double SpectrumAnalysis::pointCentreHz (int point) noexcept
{
    constexpr auto lowest = (double) spectrumAxes::lowestHz;
    constexpr auto span = (double) spectrumAxes::highestHz / lowest;
    return lowest * std::pow (span, ((double) point + 0.5) / (double) numPoints);
}

SpectrumAnalysis::Edges SpectrumAnalysis::pointEdges (int point) noexcept
{
    const auto centre = pointCentreHz (point);
    return { centre / halfThird, centre * halfThird };
}

double SpectrumAnalysis::bandPower (const Density& p, double binHz, Edges band) noexcept
{
    const auto bLo = band.lo / binHz;
    const auto bHi = band.hi / binHz;

    if (bHi - bLo < 1.0)
    {
        // Narrower than a bin: the density interpolated at the band's centre, times its width.
        const auto m = 0.5 * (bLo + bHi);
        const auto k = std::clamp ((int) m, 0, numBins - 2);
        const auto f = std::clamp (m - (double) k, 0.0, 1.0);
        return (band.hi - band.lo) * ((1.0 - f) * p[(size_t) k] + f * p[(size_t) k + 1]);
    }

    // Each bin counts with the fraction of it inside the band: the two holding the edges in part,
    // those between whole. Bins above Nyquist do not exist.
    constexpr auto lastBin = numBins - 1;
    const auto first = (int) bLo;
    const auto last = (int) bHi;
    if (first > lastBin)
        return 0.0;
    auto power = ((double) first + 1.0 - bLo) * p[(size_t) first];
    if (last <= lastBin)
        power += (bHi - (double) last) * p[(size_t) last];

    // The whole bins in four running sums, so the additions do not wait on each other.
    const auto end = std::min (last, lastBin + 1);
    std::array<double, 4> sums {};
    auto k = first + 1;
    for (; k + 4 <= end; k += 4)
        for (size_t j = 0; j < 4; ++j)
            sums[j] += p[(size_t) k + j];
    for (; k < end; ++k)
        sums[0] += p[(size_t) k];
    return (power + (sums[0] + sums[1]) + (sums[2] + sums[3])) * binHz;
}

bool SpectrumAnalysis::updateActivity (int blockCount) noexcept
{
    // Capped so a long pause cannot overflow it.
    blocksArrived = blockCount != blockCountSeen;
    staleTicks = blocksArrived ? 0 : std::min (staleTicks + 1, staleTickLimit);
    blockCountSeen = blockCount;
    return staleTicks < staleTickLimit;
}

void SpectrumAnalysis::analyse (const DisplayFeed& feed, int bands, bool audioActive) noexcept
{
    const auto& engine = feed.engine;
    const auto binHz = feed.sampleRate.load() / (double) fftSize;
    const auto write = engine.ringWrite.load (std::memory_order_relaxed);
    if (blocksArrived || write != analysedWrite || binHz != analysedBinHz)
    {
        blocksArrived = false;
        analyseRing (engine.inRing, write, binHz, inLevels);
        analyseRing (engine.outRing, write, binHz, outLevels);
        analysedWrite = write;
        analysedBinHz = binHz;
    }
    smoothTowards (inLevels, inSmoothed);
    smoothTowards (outLevels, outSmoothed);
    updateMeters (engine, bands, audioActive);
}

void SpectrumAnalysis::analyseRing (const std::array<std::atomic<float>, tarn::Engine::ringSize>& ring,
                                    int write,
                                    double binHz,
                                    Curve& levels) noexcept
{
    // The newest fftSize samples, oldest first. The audio thread may be writing meanwhile; a
    // frame that mixes two blocks around the write position is harmless for a picture.
    constexpr auto mask = tarn::Engine::ringSize - 1;
    for (int i = 0; i < fftSize; ++i)
        analysisFrame[(size_t) i] = ring[(size_t) ((write + fftSize + i) & mask)].load (std::memory_order_relaxed);

    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    for (size_t i = 0; i < (size_t) fftSize; ++i)
        fftBuffer[i] = analysisFrame[i] * analysisWindow[i];

    fft.forward (fftBuffer.data());

    // One-sided power density, normalised by the window's power so a sine's bins sum to its power.
    const auto scale = 2.0 / ((double) fftSize * windowPower) / binHz;
    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        const auto re = (double) fftBuffer[2 * k];
        const auto im = (double) fftBuffer[2 * k + 1];
        density[k] = (re * re + im * im) * scale;
    }

    for (size_t i = 0; i < (size_t) numPoints; ++i)
    {
        const auto power = bandPower (density, binHz, edges[i]);
        levels[i] = std::clamp ((float) (10.0 * std::log10 (power + powerFloor)), floorDb, ceilingDb);
    }
}

void SpectrumAnalysis::smoothTowards (const Curve& levels, Curve& smoothed) noexcept
{
    for (size_t i = 0; i < (size_t) numPoints; ++i)
    {
        const auto db = levels[i];
        auto& s = smoothed[i];
        s += (db - s) * (db > s ? riseFactor : fallFactor);
    }
}

void SpectrumAnalysis::updateMeters (const tarn::Engine::Display& engine, int bands, bool audioActive) noexcept
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto shown = (int) b < bands && audioActive;
        const auto reduction = shown ? engine.reductionDb[b].load (std::memory_order_relaxed) : 0.0f;
        const auto level = shown ? engine.levelDb[b].load (std::memory_order_relaxed) : floorDb;

        // Rise halfway per tick, fall by a fixed step.
        auto& r = reductionSmoothed[b];
        r = reduction > r ? r + (reduction - r) * meterRise : std::max (r - reductionFallDb, reduction);
        auto& l = levelSmoothed[b];
        l = level > l ? l + (level - l) * meterRise : std::max (l - levelFallDb, level);
    }
}
