// The engine's plain statement: sample by sample, with the library's log10 and pow, kept beside
// the vectorised passes of Engine.cpp so tests can hold the two together.
#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>

namespace tarn
{
namespace
{
// The settings of the static curve at this sample: they glide after a change.
struct Curve
{
    float threshold, slope, knee, range;
};

// Reduction in dB that the static curve asks for at one level. Compressing with threshold -24,
// slope 0.5 and knee 6, a level of -12 gives x = 12, above the knee's half-width of 3, so 6 dB;
// expanding flips x to -12 and asks for none.
float targetReduction (const BandParams& p, const Curve& curve, float levelDb) noexcept
{
    // Bypass only sets the target to zero, so the reduction already applied still releases
    // smoothly.
    if (p.bypass)
        return 0.0f;
    const auto x = p.expand ? curve.threshold - levelDb : levelDb - curve.threshold;
    return std::min (curve.slope * softKnee (x, curve.knee), curve.range);
}

} // namespace

// This advances the same ramps, detectors and filters as processChunk, so comparing the two takes
// two engines in equal states, not two calls on one.
void Engine::processChunkReference (float* const* channels,
                                    int numChannels,
                                    int numSamples,
                                    const float* const* sidechain) noexcept
{
    if (numSamples > maxChunk)
    {
        inPieces (channels, numChannels, numSamples, sidechain, &Engine::processChunkReference);
        return;
    }

    const auto bands = std::clamp (bandCount, 2, maxBands);

    // The split must read the input before the loop below overwrites channels in place.
    const auto* detector = &splitChunk (channels, numChannels, numSamples, sidechain);
    const auto detectorChannels = sidechain != nullptr ? 2 : numChannels;

    const auto e = std::clamp (link / 100.0f, 0.0f, 1.0f);
    std::array<float, maxBands> maxReduction {}, maxLevel {};
    maxLevel.fill (-120.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<float, 2> acc {};
        std::array<std::array<double, ColourStage::maxFactor>, 2> rests {};
        // Decided once per sub-block, not per sample: a chunk of 600 asks at 0, 256 and 512.
        if (i % subBlock == 0)
            colourSum.setWanted (anyColour (bands, numChannels));

        for (int b = 0; b < bands; ++b)
        {
            const auto& p = bandParams[(size_t) b];
            auto& s = bandState[(size_t) b];
            // Ramps step here, outside the channel loop, so two channels share one value and
            // stereo does not glide twice as fast.
            const Curve curve { s.thresholdRamp.getNextValue(),
                                s.slopeRamp.getNextValue(),
                                s.kneeRamp.getNextValue(),
                                s.rangeRamp.getNextValue() };
            const auto fade = s.fadeRamp.getNextValue();
            const auto gain = s.gainRamp.getNextValue();
            const auto solo = s.soloRamp.getNextValue();

            std::array<float, 2> level {};
            for (int c = 0; c < detectorChannels; ++c)
            {
                const auto x = (*detector)[(size_t) b][(size_t) c][(size_t) i];
                auto& ms = s.meanSquare[(size_t) c];
                // This coefficient is the share of the gap closed per sample; the attack and
                // release ones below are the share that remains.
                ms = ms + (x * x - ms) * s.detectorCoefficient;
                level[(size_t) c] = std::sqrt (std::max (ms, 0.0f));
            }
            // The channel loop reads only level[0] in mono, so the louder key channel is folded
            // into it.
            if (numChannels == 1 && detectorChannels == 2)
                level[0] = std::max (level[0], level[1]);
            const auto linked = numChannels == 2 ? std::max (level[0], level[1]) : std::max (level[0], 0.0f);

            for (int c = 0; c < numChannels; ++c)
            {
                // With link at 50 and levels 0.4 and 0.2, the channels detect 0.4 and 0.3.
                const auto d = e * linked + (1.0f - e) * level[(size_t) c];
                const auto target = targetReduction (p, curve, decibelsOf (d));
                auto& g = s.reduction[(size_t) c];
                // Rising reduction uses attack, falling uses release: from 0 towards 6 dB with
                // 0.9, one step reaches 0.6.
                g = target + (g - target) * (target > g ? s.attackCoefficient : s.releaseCoefficient);

                const auto factor = g < 100.0f ? std::pow (10.0f, -g / 20.0f) : 0.0f;
                auto y = factor * mainBands[(size_t) b][(size_t) c][(size_t) i] * gain;
                std::array<double, ColourStage::maxFactor> rest {};
                y = s.colour[(size_t) c].process (y, rest.data());
                acc[(size_t) c] += y * solo;
                for (size_t j = 0; j < (size_t) s.colour[(size_t) c].getFactor(); ++j)
                    rests[(size_t) c][j] += rest[j] * (double) solo;
                // The fade scales only the displayed figure, never the audio.
                maxReduction[(size_t) b] = std::max (maxReduction[(size_t) b], g * fade);
            }
            maxLevel[(size_t) b] = std::max (maxLevel[(size_t) b], linked);
        }

        if (colourSum.isRunning())
        {
            // Drawn once per sample so both channels get the same mix.
            const auto mix = colourSum.nextMix();
            for (int c = 0; c < numChannels; ++c)
                acc[(size_t) c] = colourSum.mixSample (c, acc[(size_t) c], rests[(size_t) c].data(), mix);
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                colourSum.remember (c, &acc[(size_t) c], 1);
        }
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = acc[(size_t) c];
    }

    tidyState();
    publish (maxReduction, maxLevel);
    // channels holds the output only after the loop.
    writeOutputRing (channels, numChannels, numSamples);
}
} // namespace tarn
