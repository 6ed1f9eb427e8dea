#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>

namespace tarn
{
namespace
{
constexpr double twoPi = 6.283185307179586;

float decibelsOf (float linear) noexcept
{
    return 20.0f * std::log10 (std::max (linear, 1e-6f));
}

// Soft knee of width W around zero: 0 below -W/2, x above W/2, a parabola between.
float knee (float x, float width) noexcept
{
    if (width < 0.1f)
        return std::max (x, 0.0f);
    if (2.0f * x < -width)
        return 0.0f;
    if (2.0f * std::abs (x) <= width)
        return (x + width * 0.5f) * (x + width * 0.5f) / (2.0f * width);
    return x;
}

float targetReduction (const BandParams& p, float levelDb) noexcept
{
    if (p.bypass)
        return 0.0f;

    const auto r = std::max (p.ratio, 1.0f);
    const auto t = p.expand ? (r - 1.0f) * knee (p.threshold - levelDb, p.knee)
                            : (1.0f - 1.0f / r) * knee (levelDb - p.threshold, p.knee);
    return std::min (t, std::max (p.range, 0.0f));
}

float monoOf (const float* const* channels, int numChannels, int i) noexcept
{
    return numChannels == 2 ? (channels[0][i] + channels[1][i]) * 0.5f : channels[0][i];
}
} // namespace

void ColourStage::prepare (double sampleRate) noexcept
{
    kappa = 1.0 - std::exp (-1.0 / (0.03 * sampleRate));
    dcCoefficient = std::exp (-twoPi * 8.0 / sampleRate);
    x1 = s1 = dc = 0.0;
    drive = driveTarget;
}

float ColourStage::process (float y) noexcept
{
    drive = drive + (driveTarget - drive) * kappa;

    if (drive < 1e-4 && driveTarget < 1e-4)
    {
        x1 = y;
        return y;
    }

    const auto q = 1.0 + 4.0 * drive;
    const auto beta = bias * drive;
    const auto u = ((double) y + beta) * q;
    const auto v = (x1 + beta) * q;
    const auto a = std::abs (u - v) > 1e-5 ? (std::log (std::cosh (u)) - std::log (std::cosh (v))) / (u - v)
                                           : std::tanh ((u + v) * 0.5);
    x1 = y;
    const auto s = (a - std::tanh (beta * q)) / q;
    dc = dcCoefficient * dc + s - s1;
    s1 = s;
    return (float) dc;
}

Engine::Engine()
{
    resetDisplay();
}

void Engine::resetDisplay() noexcept
{
    for (int b = 0; b < maxBands; ++b)
    {
        reductionDb[(size_t) b].store (0.0f, std::memory_order_relaxed);
        levelDb[(size_t) b].store (-120.0f, std::memory_order_relaxed);
    }
    for (int i = 0; i < ringSize; ++i)
    {
        inRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
        outRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    ringWrite.store (0, std::memory_order_relaxed);
}

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    mainMinimum.prepare (sampleRate);
    sidechainMinimum.prepare (sampleRate);
    mainLinear.prepare (sampleRate);
    sidechainLinear.prepare (sampleRate);
    sidechainEngaged = false;

    for (auto& band : bandState)
    {
        band.meanSquare = {};
        band.reduction = {};
        for (auto& stage : band.colour)
            stage.prepare (sampleRate);
        band.gainRamp.reset (sampleRate, 0.03);
        band.soloRamp.reset (sampleRate, 0.02);
        band.fadeRamp.reset (sampleRate, 0.02);
        band.gainRamp.setCurrentAndTargetValue (1.0f);
        band.soloRamp.setCurrentAndTargetValue (1.0f);
        band.fadeRamp.setCurrentAndTargetValue (1.0f);
    }

    resetDisplay();
}

void Engine::updateBands (bool anySolo) noexcept
{
    const auto fs = (float) sampleRate;

    for (int b = 0; b < maxBands; ++b)
    {
        const auto& p = bandParams[(size_t) b];
        auto& s = bandState[(size_t) b];

        const auto lowEdge = b == 0 ? 30.0f : crossovers[(size_t) b - 1];
        const auto detectorTime = std::clamp (2.0f / lowEdge, 0.003f, 0.03f);
        s.detectorCoefficient = 1.0f - std::exp (-1.0f / (detectorTime * fs));

        const auto attackTime = p.attack < 0.05f ? 5e-5f : std::min (p.attack, 500.0f) * 0.001f;
        const auto releaseTime = p.release < 2.0f ? 0.002f : std::min (p.release, 5000.0f) * 0.001f;
        s.attackCoefficient = std::exp (-1.0f / (attackTime * fs));
        s.releaseCoefficient = std::exp (-1.0f / (releaseTime * fs));

        const auto makeUp = p.gain > -100.0f ? std::pow (10.0f, p.gain / 20.0f) : 0.0f;
        s.gainRamp.setTargetValue (p.bypass ? 1.0f : makeUp);
        s.soloRamp.setTargetValue (anySolo && ! p.solo ? 0.0f : 1.0f);
        s.fadeRamp.setTargetValue (p.bypass ? 0.0f : 1.0f);

        const auto driveTarget = p.bypass ? 0.0 : (double) std::clamp (p.colour / 100.0f, 0.0f, 1.0f);
        for (auto& stage : s.colour)
            stage.driveTarget = driveTarget;
    }
}

void Engine::split (bool sidechainBank, const float* const* in, int numChannels, int numSamples) noexcept
{
    auto& buffers = sidechainBank ? sidechainBands : mainBands;
    float* out[maxBands][2];
    for (size_t k = 0; k < (size_t) maxBands; ++k)
        for (size_t c = 0; c < 2; ++c)
            out[k][c] = buffers[k][c].data();

    if (linear)
    {
        auto& bank = sidechainBank ? sidechainLinear : mainLinear;
        bank.process (in, numChannels, numSamples, out);
    }
    else
    {
        auto& bank = sidechainBank ? sidechainMinimum : mainMinimum;
        bank.process (in, numChannels, numSamples, out);
    }
}

void Engine::processChunk (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept
{
    const auto bands = std::clamp (bandCount, 2, maxBands);

    auto write = ringWrite.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        inRing[(size_t) write].store (monoOf (channels, numChannels, i), std::memory_order_relaxed);
        write = (write + 1) % ringSize;
    }
    ringWrite.store (write, std::memory_order_relaxed);

    split (false, channels, numChannels, numSamples);
    const auto* detector = &mainBands;
    if (sidechain != nullptr)
    {
        split (true, sidechain, 2, numSamples);
        detector = &sidechainBands;
    }

    const auto e = std::clamp (link / 100.0f, 0.0f, 1.0f);
    std::array<float, maxBands> maxReduction {}, maxLevel {};
    maxLevel.fill (-120.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<float, 2> acc {};

        for (int b = 0; b < bands; ++b)
        {
            const auto& p = bandParams[(size_t) b];
            auto& s = bandState[(size_t) b];
            const auto fade = s.fadeRamp.getNextValue();
            const auto gain = s.gainRamp.getNextValue();
            const auto solo = s.soloRamp.getNextValue();

            std::array<float, 2> level {};
            for (int c = 0; c < numChannels; ++c)
            {
                const auto x = (*detector)[(size_t) b][(size_t) c][(size_t) i];
                auto& ms = s.meanSquare[(size_t) c];
                ms = ms + (x * x - ms) * s.detectorCoefficient;
                level[(size_t) c] = std::sqrt (std::max (ms, 0.0f));
            }
            const auto linked = numChannels == 2 ? std::max (level[0], level[1]) : std::max (level[0], 0.0f);

            for (int c = 0; c < numChannels; ++c)
            {
                const auto d = e * linked + (1.0f - e) * level[(size_t) c];
                const auto target = targetReduction (p, decibelsOf (d));
                auto& g = s.reduction[(size_t) c];
                g = target + (g - target) * (target > g ? s.attackCoefficient : s.releaseCoefficient);

                const auto factor = g < 100.0f ? std::pow (10.0f, -g / 20.0f) : 0.0f;
                auto y = factor * mainBands[(size_t) b][(size_t) c][(size_t) i] * gain;
                y = s.colour[(size_t) c].process (y);
                acc[(size_t) c] += y * solo;
                maxReduction[(size_t) b] = std::max (maxReduction[(size_t) b], g * fade);
            }
            maxLevel[(size_t) b] = std::max (maxLevel[(size_t) b], linked);
        }

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = acc[(size_t) c];
    }

    for (int b = 0; b < maxBands; ++b)
    {
        const auto active = b < bands;
        reductionDb[(size_t) b].store (active ? maxReduction[(size_t) b] : 0.0f, std::memory_order_relaxed);
        levelDb[(size_t) b].store (active ? decibelsOf (maxLevel[(size_t) b]) : -120.0f, std::memory_order_relaxed);
    }

    for (int j = 0; j < numSamples; ++j)
    {
        const auto index = ((write - numSamples + j) % ringSize + ringSize) % ringSize;
        outRing[(size_t) index].store (monoOf (channels, numChannels, j), std::memory_order_relaxed);
    }
}
} // namespace tarn
