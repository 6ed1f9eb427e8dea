#include "dsp/Engine.h"

#include "dsp/FastMath.h"
#include "dsp/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The engine's passes are inlined into both the plain and the AVX2 build of runBands.
#define TARN_PASS [[gnu::always_inline]] inline

namespace tarn
{
namespace
{

// Vectors of floats by their size in bytes, for passes that pick the width from a lane count.
template <int bytes>
struct FloatLanes;
template <>
struct FloatLanes<16>
{
    using type = float __attribute__ ((vector_size (16)));
};
template <>
struct FloatLanes<32>
{
    using type = float __attribute__ ((vector_size (32)));
};
template <>
struct FloatLanes<64>
{
    using type = float __attribute__ ((vector_size (64)));
};

// The narrowest of those that holds a lane per band and channel.
constexpr int bytesFor (int bands, int nc) noexcept
{
    const auto lanes = bands * nc;
    return lanes <= 4 ? 16 : (lanes <= 8 ? 32 : 64);
}

template <int bands, int nc>
using BandLanes = typename FloatLanes<bytesFor (bands, nc)>::type;

// Sample i of every band and channel's row into lane b * nc + c, and back.
template <int bands, int nc, typename Rows, typename Lanes>
TARN_PASS void loadColumn (const Rows& rows, std::size_t i, Lanes& lanes) noexcept
{
    for (std::size_t b = 0; b < (std::size_t) bands; ++b)
        for (std::size_t c = 0; c < (std::size_t) nc; ++c)
            lanes[b * (std::size_t) nc + c] = rows[b][c][i];
}

template <int bands, int nc, typename Rows, typename Lanes>
TARN_PASS void storeColumn (Rows& rows, std::size_t i, const Lanes& lanes) noexcept
{
    for (std::size_t b = 0; b < (std::size_t) bands; ++b)
        for (std::size_t c = 0; c < (std::size_t) nc; ++c)
            rows[b][c][i] = lanes[b * (std::size_t) nc + c];
}

// Largest of init and the values of a row (or the products of two rows), sixteen lanes at a time in
// the width of the pass that inlines it: read four lanes at a time, the rows the wider pass before
// had just written stalled on their stores. The maximum does not depend on the order, so this
// equals the sample-by-sample maximum.
TARN_PASS float rowMax (const float* a, const float* b, int n, float init) noexcept
{
    using Lanes16 = FloatLanes<64>::type;
    auto m = Lanes16 {} + init;
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        Lanes16 v, w;
        std::memcpy (&v, a + i, sizeof (v));
        if (b != nullptr)
        {
            std::memcpy (&w, b + i, sizeof (w));
            v = v * w;
        }
        m = v > m ? v : m;
    }
    auto result = init;
    for (int k = 0; k < 16; ++k)
        result = m[k] > result ? m[k] : result;
    for (; i < n; ++i)
    {
        const auto v = b != nullptr ? a[i] * b[i] : a[i];
        result = v > result ? v : result;
    }
    return result;
}

float monoOf (const float* const* channels, int numChannels, int i) noexcept
{
    return numChannels == 2 ? (channels[0][i] + channels[1][i]) * 0.5f : channels[0][i];
}
} // namespace

Engine::Engine()
{
    resetDisplay();
}

void Engine::resetDisplay() noexcept
{
    for (int b = 0; b < maxBands; ++b)
    {
        shown.reductionDb[(size_t) b].store (0.0f, std::memory_order_relaxed);
        shown.levelDb[(size_t) b].store (-120.0f, std::memory_order_relaxed);
    }
    for (int i = 0; i < ringSize; ++i)
    {
        shown.inRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
        shown.outRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    shown.ringWrite.store (0, std::memory_order_relaxed);
}

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    mainMinimum.prepare (sampleRate);
    sidechainMinimum.prepare (sampleRate);
    mainLinear.prepare (sampleRate);
    sidechainLinear.prepare (sampleRate);
    sidechainEngaged = false;
    colourSum.prepare (sampleRate);

    for (auto& band : bandState)
    {
        band.meanSquare = {};
        band.reduction = {};
        band.designedFor = {};
        for (auto& stage : band.colour)
            stage.prepare (sampleRate);
        band.gainRamp.reset (sampleRate, 0.03);
        band.soloRamp.reset (sampleRate, 0.02);
        for (auto* ramp : { &band.thresholdRamp, &band.slopeRamp, &band.kneeRamp, &band.rangeRamp })
            ramp->reset (sampleRate, 0.03);
        band.fadeRamp.reset (sampleRate, 0.02);
        band.gainRamp.setCurrentAndTargetValue (1.0f);
        band.soloRamp.setCurrentAndTargetValue (1.0f);
        band.fadeRamp.setCurrentAndTargetValue (1.0f);
    }

    resetDisplay();
}

// Detector, reduction and colour states decay towards zero in silence: flushed before they turn
// subnormal, and cleared should one ever stop being finite, so no fault outlives its cause.
void Engine::tidyState() noexcept
{
    // A reduction this small is a gain of exactly 1.0f (the gain conversion rounds anything below
    // about 2.6e-7 dB to it), so releasing it the rest of the way at once changes an output sample
    // by one float step at most (where a new attack starts from it), and a band comes to rest in
    // 19 release times instead of 49: the path sleeps on silence only once it has.
    constexpr float releasedBelow = 1e-7f;
    const auto tidy = [] (auto& x, auto tiny)
    {
        if (! std::isfinite (x))
            return false;
        if (std::abs (x) < tiny)
            x = 0;
        return true;
    };
    for (auto& band : bandState)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            if (! tidy (band.meanSquare[c], 1e-30f) || ! tidy (band.reduction[c], releasedBelow))
                band.meanSquare[c] = band.reduction[c] = 0.0f;
            band.colour[c].tidy();
        }
    }
    colourSum.tidy();
}

void Engine::updateCrossovers (bool sidechainBanks) noexcept
{
    const auto bands = std::clamp (bandCount, 2, maxBands);
    if (linear)
    {
        // The linear-phase banks design when they next run, in their cheapest call.
        auto& bank = sidechainBanks ? sidechainLinear : mainLinear;
        bank.setBandCount (bands);
        for (int j = 0; j < bands - 1; ++j)
            bank.requestCrossover (j, crossovers[(size_t) j]);
        return;
    }
    auto& bank = sidechainBanks ? sidechainMinimum : mainMinimum;
    bank.setBandCount (bands);
    for (int j = 0; j < bands - 1; ++j)
        bank.updateCrossover (j, crossovers[(size_t) j]);
}

void Engine::setLinear (bool shouldBeLinear) noexcept
{
    if (shouldBeLinear == linear)
        return;
    linear = shouldBeLinear;
    resetMainBank();
}

void Engine::resetMainBank() noexcept
{
    if (linear)
        mainLinear.reset();
    else
        mainMinimum.reset();
}

void Engine::restartFrom (const float* const* history, int numChannels, int numSamples) noexcept
{
    resetMainBank();
    sidechainEngaged = false;
    for (int pos = 0; pos < numSamples; pos += maxChunk)
    {
        const std::array<const float*, 2> part { history[0] + pos, history[numChannels - 1] + pos };
        split (false, part.data(), numChannels, std::min (maxChunk, numSamples - pos));
    }
}

void Engine::engageKey (bool keyed) noexcept
{
    if (keyed && ! sidechainEngaged)
    {
        sidechainMinimum.reset();
        sidechainLinear.reset();
    }
    sidechainEngaged = keyed;
    if (keyed)
        updateCrossovers (true);
}

bool Engine::atRest (int numChannels) const noexcept
{
    if (sidechainEngaged || ! (linear ? mainLinear.atRest (numChannels) : mainMinimum.atRest()))
        return false;
    const auto bands = std::clamp (bandCount, 2, maxBands);
    for (int b = 0; b < bands; ++b)
    {
        const auto& s = bandState[(size_t) b];
        for (const auto* ramp : { &s.gainRamp, &s.soloRamp, &s.thresholdRamp, &s.slopeRamp, &s.kneeRamp, &s.rangeRamp })
            if (ramp->isSmoothing())
                return false;
        if (s.fadeRamp.isSmoothing())
            return false;
        for (size_t c = 0; c < (size_t) std::min (numChannels, 2); ++c)
            if (s.meanSquare[c] != 0.0f || s.reduction[c] != 0.0f || ! s.colour[c].atRest())
                return false;
    }
    return colourSum.atRest();
}

int Engine::memoryLength() const noexcept
{
    // The display's rings, the colour's history, and the linear-phase bank's buffers.
    return std::max (ringSize, mainLinear.memoryLength());
}

void Engine::skipSilence (int numChannels, int numSamples, bool publishFigures) noexcept
{
    if (linear)
        mainLinear.skipSilence (numChannels, numSamples);
    // The rings already hold silence: only the write position moves, so the view sees audio run.
    shown.ringWrite.store ((shown.ringWrite.load (std::memory_order_relaxed) + numSamples) & (ringSize - 1),
                           std::memory_order_relaxed);
    if (! publishFigures)
        return;
    std::array<float, maxBands> noReduction {}, noLevel {};
    noLevel.fill (-120.0f);
    publish (noReduction, noLevel);
}

void Engine::updateBands (bool anySolo) noexcept
{
    const auto fs = (float) sampleRate;

    for (int b = 0; b < maxBands; ++b)
    {
        const auto& p = bandParams[(size_t) b];
        auto& s = bandState[(size_t) b];

        // The exponentials only change with their inputs, which rarely move between blocks.
        const auto lowEdge = b == 0 ? 30.0f : crossovers[(size_t) b - 1];
        auto& last = s.designedFor;
        if (lowEdge != last.lowEdge || fs != last.sampleRate)
        {
            const auto detectorTime = std::clamp (2.0f / lowEdge, 0.003f, 0.03f);
            s.detectorCoefficient = 1.0f - std::exp (-1.0f / (detectorTime * fs));
        }
        if (p.attack != last.attack || fs != last.sampleRate)
        {
            const auto attackTime = p.attack < 0.05f ? 5e-5f : std::min (p.attack, 500.0f) * 0.001f;
            s.attackCoefficient = std::exp (-1.0f / (attackTime * fs));
        }
        if (p.release != last.release || fs != last.sampleRate)
        {
            const auto releaseTime = p.release < 2.0f ? 0.002f : std::min (p.release, 5000.0f) * 0.001f;
            s.releaseCoefficient = std::exp (-1.0f / (releaseTime * fs));
        }
        if (p.gain != last.gain || fs != last.sampleRate)
            s.makeUp = p.gain > -100.0f ? std::pow (10.0f, p.gain / 20.0f) : 0.0f;
        const auto first = last.sampleRate == 0.0f; // the first block after prepare starts where the settings are
        last = { fs, lowEdge, p.attack, p.release, p.gain };

        const std::array<std::pair<SmoothRamp*, float>, 4> curve {
            { { &s.thresholdRamp, p.threshold },
              { &s.slopeRamp, p.expand ? expansionSlope (p.ratio) : compressionSlope (p.ratio) },
              { &s.kneeRamp, p.knee },
              { &s.rangeRamp, std::clamp (p.range, 0.0f, 100.0f) } }
        };
        for (const auto& [ramp, value] : curve)
            if (first)
                ramp->setCurrentAndTargetValue (value);
            else
                ramp->setTargetValue (value);

        s.gainRamp.setTargetValue (p.bypass ? 1.0f : s.makeUp);
        s.soloRamp.setTargetValue (anySolo && ! p.solo ? 0.0f : 1.0f);
        s.fadeRamp.setTargetValue (p.bypass ? 0.0f : 1.0f);

        const auto driveTarget = p.bypass ? 0.0 : (double) std::clamp (p.colour / 100.0f, 0.0f, 1.0f);
        for (auto& stage : s.colour)
        {
            stage.setDriveTarget (driveTarget);
            if (first)
                stage.startAtTarget();
        }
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

void Engine::writeInputRing (const float* const* channels, int numChannels, int numSamples) noexcept
{
    auto write = shown.ringWrite.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        shown.inRing[(size_t) write].store (monoOf (channels, numChannels, i), std::memory_order_relaxed);
        write = (write + 1) & (ringSize - 1);
    }
    shown.ringWrite.store (write, std::memory_order_relaxed);
}

// Each output sample sits at the ring index of the input sample of the same chunk position.
void Engine::writeOutputRing (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto write = shown.ringWrite.load (std::memory_order_relaxed);
    for (int j = 0; j < numSamples; ++j)
    {
        const auto index = (write - numSamples + j) & (ringSize - 1);
        shown.outRing[(size_t) index].store (monoOf (channels, numChannels, j), std::memory_order_relaxed);
    }
}

float Engine::decibelsOf (float linear) noexcept
{
    return 20.0f * std::log10 (std::max (linear, 1e-6f));
}

void Engine::publish (const std::array<float, maxBands>& maxReduction,
                      const std::array<float, maxBands>& maxLevel) noexcept
{
    const auto bands = std::clamp (bandCount, 2, maxBands);
    for (int b = 0; b < maxBands; ++b)
    {
        const auto active = b < bands;
        shown.reductionDb[(size_t) b].store (active ? maxReduction[(size_t) b] : 0.0f, std::memory_order_relaxed);
        shown.levelDb[(size_t) b].store (active ? decibelsOf (maxLevel[(size_t) b]) : -120.0f,
                                         std::memory_order_relaxed);
    }
}

TARN_PASS void Engine::fillRamps (int numSamples) noexcept
{
    const auto bands = std::clamp (bandCount, 2, maxBands);
    const auto fill = [numSamples] (auto& ramp, Row& row)
    {
        if (ramp.isSmoothing())
            for (int i = 0; i < numSamples; ++i)
                row[(size_t) i] = ramp.getNextValue();
        else
            std::fill_n (row.begin(), numSamples, ramp.getTargetValue());
    };
    for (size_t b = 0; b < (size_t) bands; ++b)
    {
        fill (bandState[b].fadeRamp, fadeRow[b]);
        fill (bandState[b].gainRamp, gainRow[b]);
        fill (bandState[b].soloRamp, soloRow[b]);
    }
}

// Calls fn with the band and channel counts as compile-time constants, so the per-sample
// recurrences below unroll and keep their state in registers.
template <typename Fn>
TARN_PASS void Engine::dispatch (int bands, int numChannels, Fn&& fn) noexcept
{
    const auto withChannels = [&] (auto b)
    {
        if (numChannels == 2)
            fn (b, std::integral_constant<int, 2> {});
        else
            fn (b, std::integral_constant<int, 1> {});
    };
    switch (bands)
    {
        case 2: withChannels (std::integral_constant<int, 2> {}); break;
        case 3: withChannels (std::integral_constant<int, 3> {}); break;
        case 4: withChannels (std::integral_constant<int, 4> {}); break;
        case 5: withChannels (std::integral_constant<int, 5> {}); break;
        default: withChannels (std::integral_constant<int, 6> {}); break;
    }
}

// The detector's mean square, every band and channel in one vector (lane b * nc + c), lane by lane
// the same operations as one at a time.
template <int bands, int nc>
TARN_PASS void Engine::runDetector (const BandBuffers& source, int start, int n) noexcept
{
    BandLanes<bands, nc> ms {}, coefficient {};
    for (size_t b = 0; b < (size_t) bands; ++b)
        for (size_t c = 0; c < (size_t) nc; ++c)
        {
            ms[b * (size_t) nc + c] = bandState[b].meanSquare[c];
            coefficient[b * (size_t) nc + c] = bandState[b].detectorCoefficient;
        }
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        BandLanes<bands, nc> x {};
        loadColumn<bands, nc> (source, (size_t) start + i, x);
        ms = ms + (x * x - ms) * coefficient;
        storeColumn<bands, nc> (work, i, ms);
    }
    for (size_t b = 0; b < (size_t) bands; ++b)
        for (size_t c = 0; c < (size_t) nc; ++c)
            bandState[b].meanSquare[c] = ms[b * (size_t) nc + c];
}

// Smoothing towards the target, every band and channel in one vector (lane b * nc + c): the
// attack or release choice is a per-lane select, where scalar code let the compiler branch on it
// and mispredict whenever the direction turned. Lane by lane the same operations, so the same
// results to the bit.
template <int bands, int nc>
TARN_PASS void Engine::runSmoothing (int n) noexcept
{
    BandLanes<bands, nc> g {}, attack {}, release {};
    for (size_t b = 0; b < (size_t) bands; ++b)
        for (size_t c = 0; c < (size_t) nc; ++c)
        {
            const auto lane = b * (size_t) nc + c;
            g[lane] = bandState[b].reduction[c];
            attack[lane] = bandState[b].attackCoefficient;
            release[lane] = bandState[b].releaseCoefficient;
        }
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        BandLanes<bands, nc> target {};
        loadColumn<bands, nc> (work, i, target);
        g = target + (g - target) * (target > g ? attack : release);
        storeColumn<bands, nc> (work, i, g);
    }
    for (size_t b = 0; b < (size_t) bands; ++b)
        for (size_t c = 0; c < (size_t) nc; ++c)
            bandState[b].reduction[c] = g[b * (size_t) nc + c];
}

// Records the input for the display and splits it into bands; returns the bands the detectors
// listen to: the sidechain's when there is one.
const Engine::BandBuffers& Engine::splitChunk (const float* const* channels,
                                               int numChannels,
                                               int numSamples,
                                               const float* const* sidechain) noexcept
{
    writeInputRing (channels, numChannels, numSamples);
    split (false, channels, numChannels, numSamples);
    if (sidechain == nullptr)
        return mainBands;
    split (true, sidechain, 2, numSamples);
    return sidechainBands;
}

// The band buffers hold one chunk; longer calls go through in pieces.
void Engine::inPieces (float* const* channels,
                       int numChannels,
                       int numSamples,
                       const float* const* sidechain,
                       ChunkFunction process) noexcept
{
    for (int pos = 0; pos < numSamples; pos += maxChunk)
    {
        const std::array<float*, 2> part { channels[0] + pos, channels[numChannels - 1] + pos };
        const std::array<const float*, 2> scPart { sidechain != nullptr ? sidechain[0] + pos : nullptr,
                                                   sidechain != nullptr ? sidechain[1] + pos : nullptr };
        (this->*process) (part.data(),
                          numChannels,
                          std::min (maxChunk, numSamples - pos),
                          sidechain != nullptr ? scPart.data() : nullptr);
    }
}

void Engine::processChunk (float* const* channels,
                           int numChannels,
                           int numSamples,
                           const float* const* sidechain) noexcept
{
    if (numSamples > maxChunk)
    {
        inPieces (channels, numChannels, numSamples, sidechain, &Engine::processChunk);
        return;
    }

    const auto nc = numChannels;

    const auto* detector = &splitChunk (channels, numChannels, numSamples, sidechain);
    const auto detectorChannels = sidechain != nullptr ? 2 : nc;

    const auto e = std::clamp (link / 100.0f, 0.0f, 1.0f);
    std::array<float, maxBands> maxReduction {}, maxLevel {};
    maxLevel.fill (-120.0f);

    // The passes run over sub-blocks short enough for their rows to stay in the first-level cache.
    for (int start = 0; start < numSamples; start += subBlock)
    {
        const auto n = std::min (subBlock, numSamples - start);
        runBands ({ *detector, start, n, nc, detectorChannels, e, maxReduction, maxLevel, channels });
    }

    tidyState();
    publish (maxReduction, maxLevel);
    writeOutputRing (channels, numChannels, numSamples);
}

// One sub-block of every band in use, pass by pass: detector power, levels, target reduction,
// smoothing, then gain, colour and solo summed into the output. The passes are written as plain
// loops; where the processor has AVX2 they are compiled a second time for it (the same operations
// lane by lane, no fused multiply-adds, so the same results to the bit).
void Engine::runBands (const SubBlock& block) noexcept
{
#if TARN_SIMD_AVX2
    if (activeSimdLevel() == SimdLevel::avx512)
    {
        runBandsWidest (block);
        return;
    }
    if (activeSimdLevel() == SimdLevel::avx2)
    {
        runBandsWide (block);
        return;
    }
#endif
    runBandsPasses (block);
}

#if TARN_SIMD_AVX2
__attribute__ ((target ("avx2"))) void Engine::runBandsWide (const SubBlock& block) noexcept
{
    runBandsPasses (block);
}

TARN_TARGET_AVX512 void Engine::runBandsWidest (const SubBlock& block) noexcept
{
    runBandsPasses (block);
}
#endif

TARN_PASS void Engine::runBandsPasses (const SubBlock& block) noexcept
{
    const auto& detector = block.detector;
    const auto start = block.start;
    const auto n = block.numSamples;
    const auto nc = block.numChannels;
    const auto dc = block.detectorChannels;
    const auto e = block.linkAmount;
    const auto bands = std::clamp (bandCount, 2, maxBands);
    const auto sharedTarget = nc == 2 && e == 1.0f;
    fillRamps (n);

    // Detector power: one recurrence per band and channel, all advanced together so the
    // independent chains overlap.
    dispatch (bands,
              dc,
              [&] (auto b, auto c) { runDetector<decltype (b)::value, decltype (c)::value> (detector, start, n); });

    for (size_t b = 0; b < (size_t) bands; ++b)
    {
        levelsOf (b, n, nc, dc, sharedTarget);
        block.maxLevel[b] = rowMax (linkedLevel[b].data(), nullptr, n, block.maxLevel[b]);
        targetsOf (b, n, nc, e, sharedTarget);
    }

    const auto sameReduction = smoothReductions (bands, n, nc, sharedTarget);
    gainColourAndSum (bands, start, n, nc, sameReduction, block.maxReduction);

    for (int c = 0; c < nc; ++c)
        std::copy_n (accumulator[(size_t) c].begin(), n, block.channels[c] + start);
}

// Band b's level per channel (from the detector's mean square) and its linked level.
TARN_PASS void Engine::levelsOf (size_t b, int n, int nc, int dc, bool sharedTarget) noexcept
{
    auto* level0 = work[b][0].data();
    auto* level1 = work[b][1].data();
    auto* linked = linkedLevel[b].data();

    if (nc == 2)
    {
        // Fully linked, only the louder channel's level is needed; otherwise both are kept.
        if (sharedTarget)
        {
            for (int i = 0; i < n; ++i)
                linked[i] = std::max (std::sqrt (std::max (level0[i], 0.0f)), std::sqrt (std::max (level1[i], 0.0f)));
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                level0[i] = std::sqrt (std::max (level0[i], 0.0f));
                level1[i] = std::sqrt (std::max (level1[i], 0.0f));
                linked[i] = std::max (level0[i], level1[i]);
            }
        }
    }
    else if (dc == 2)
    {
        // A mono signal keyed by a stereo sidechain: the louder key channel, as linking would.
        for (int i = 0; i < n; ++i)
        {
            level0[i] = std::max (std::sqrt (std::max (level0[i], 0.0f)), std::sqrt (std::max (level1[i], 0.0f)));
            linked[i] = level0[i];
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            level0[i] = std::sqrt (std::max (level0[i], 0.0f));
            linked[i] = std::max (level0[i], 0.0f);
        }
    }
}

// Band b's target reduction per channel, over whole rows.
TARN_PASS void Engine::targetsOf (size_t b, int n, int nc, float e, bool sharedTarget) noexcept
{
    const auto& p = bandParams[b];
    const auto* linked = linkedLevel[b].data();
    const auto slope = p.expand ? expansionSlope (p.ratio) : compressionSlope (p.ratio);
    const auto sign = p.expand ? -1.0f : 1.0f;
    const auto width = p.knee;
    const auto hard = width < hardKneeBelow;
    const auto cap = std::clamp (p.range, 0.0f, 100.0f); // 100 dB or more is silence anyway

    // Fully linked stereo: both channels see the same level, so the same target.
    const auto channelsWithOwnTarget = sharedTarget ? 1 : nc;
    auto& s = bandState[b];
    if (s.thresholdRamp.isSmoothing() || s.slopeRamp.isSmoothing() || s.kneeRamp.isSmoothing() ||
        s.rangeRamp.isSmoothing())
    {
        gliding (b, n, e, sharedTarget, channelsWithOwnTarget, sign);
        return;
    }
    for (size_t c = 0; c < (size_t) channelsWithOwnTarget; ++c)
    {
        auto* row = work[b][c].data();
        if (p.bypass)
        {
            std::fill_n (row, n, 0.0f);
            continue;
        }
        // Compress: x = level - threshold; expand: x = threshold - level. The threshold is held
        // in a local: read through the parameters each sample, it keeps the loop from vectorising.
        const auto threshold = p.threshold;
        if (sharedTarget)
            for (int i = 0; i < n; ++i)
                row[i] = sign * (fastmath::decibels (std::max (linked[i], 1e-6f)) - threshold);
        else
            for (int i = 0; i < n; ++i)
            {
                const auto d = e * linked[i] + (1.0f - e) * row[i];
                row[i] = sign * (fastmath::decibels (std::max (d, 1e-6f)) - threshold);
            }
        if (hard)
        {
            for (int i = 0; i < n; ++i)
                row[i] = std::min (slope * std::max (row[i], 0.0f), cap);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                row[i] = std::min (slope * curvedKnee (row[i], width), cap);
        }
    }
}

// targetsOf while the curve's settings glide: sample by sample, each with its own settings.
void Engine::gliding (size_t b, int n, float e, bool sharedTarget, int channelsWithOwnTarget, float sign) noexcept
{
    auto& s = bandState[b];
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        thresholdRow[i] = s.thresholdRamp.getNextValue();
        slopeRow[i] = s.slopeRamp.getNextValue();
        kneeRow[i] = s.kneeRamp.getNextValue();
        rangeRow[i] = s.rangeRamp.getNextValue();
    }
    const auto* linked = linkedLevel[b].data();
    for (size_t c = 0; c < (size_t) channelsWithOwnTarget; ++c)
    {
        auto* row = work[b][c].data();
        if (bandParams[b].bypass)
        {
            std::fill_n (row, n, 0.0f);
            continue;
        }
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const auto d = sharedTarget ? linked[i] : e * linked[i] + (1.0f - e) * row[i];
            const auto x = sign * (fastmath::decibels (std::max (d, 1e-6f)) - thresholdRow[i]);
            row[i] = std::min (slopeRow[i] * softKnee (x, kneeRow[i]), rangeRow[i]);
        }
    }
}

// Smoothing towards the target: attack when it rises, release when it falls. Channels that
// start from the same reduction with the same target stay identical to the bit.
TARN_PASS std::array<bool, Engine::maxBands>
Engine::smoothReductions (int bands, int n, int nc, bool sharedTarget) noexcept
{
    std::array<bool, maxBands> sameReduction {};
    auto allSame = sharedTarget;
    for (size_t b = 0; b < (size_t) bands; ++b)
    {
        sameReduction[b] = sharedTarget && bandState[b].reduction[0] == bandState[b].reduction[1];
        allSame = allSame && sameReduction[b];
    }

    // Same state, same target: the second channel would repeat the first to the bit, so only the
    // first runs (the gain pass reads the first channel's row for both).
    if (allSame)
    {
        dispatch (bands, 1, [&] (auto b, auto) { runSmoothing<decltype (b)::value, 1> (n); });
        for (size_t b = 0; b < (size_t) bands; ++b)
            bandState[b].reduction[1] = bandState[b].reduction[0];
        return sameReduction;
    }

    if (sharedTarget)
        for (size_t b = 0; b < (size_t) bands; ++b)
            std::copy_n (work[b][0].begin(), n, work[b][1].begin());
    dispatch (bands, nc, [&] (auto b, auto c) { runSmoothing<decltype (b)::value, decltype (c)::value> (n); });
    return sameReduction;
}

bool Engine::anyColour (int bands, int numChannels) const noexcept
{
    for (size_t b = 0; b < (size_t) bands; ++b)
        for (size_t c = 0; c < (size_t) numChannels; ++c)
            if (! bandState[b].colour[c].isIdle())
                return true;
    return false;
}

// Gain, colour and solo, summed into the accumulators band after band; while some band has
// colour, the sums then go through the shared oversampling chain with the coloured rests.
TARN_PASS void Engine::gainColourAndSum (int bands,
                                         int start,
                                         int n,
                                         int nc,
                                         const std::array<bool, maxBands>& sameReduction,
                                         std::array<float, maxBands>& maxReduction) noexcept
{
    for (size_t c = 0; c < (size_t) nc; ++c)
        std::fill_n (accumulator[c].begin(), n, 0.0f);
    colourSum.setWanted (anyColour (bands, nc));
    const auto chained = colourSum.isRunning();
    const auto factorOfRate = (size_t) bandState[0].colour[0].getFactor();
    const auto restLength = (size_t) n * factorOfRate;
    if (chained)
        for (size_t c = 0; c < (size_t) nc; ++c)
            std::fill_n (restSum[c].begin(), restLength, 0.0);

    for (size_t b = 0; b < (size_t) bands; ++b)
    {
        const auto* fade = fadeRow[b].data();
        const auto* gain = gainRow[b].data();
        const auto* solo = soloRow[b].data();

        for (size_t c = 0; c < (size_t) nc; ++c)
        {
            auto* row = work[b][c].data();
            const auto* band = mainBands[b][c].data() + start;

            auto* factor = factorRow.data();
            if (c == 0 || ! sameReduction[b])
            {
                maxReduction[b] = rowMax (row, fade, n, maxReduction[b]);
                // Two plain loops: fused, the compiler moves the exponential into a branch and
                // neither vectorises. The targets never exceed 100 dB, so the exponent is in range.
                for (int i = 0; i < n; ++i)
                    factor[i] = fastmath::gainFromDecibels (-row[i]);
                for (int i = 0; i < n; ++i)
                    factor[i] = row[i] < 100.0f ? factor[i] : 0.0f;
            }
            auto* acc = accumulator[c].data();
            auto& colour = bandState[b].colour[c];
            if (colour.isIdle())
            {
                // No colour for the whole chunk: gain and sum in one pass.
                for (int i = 0; i < n; ++i)
                    acc[i] += factor[i] * band[i] * gain[i] * solo[i];
                colour.passIdle (factor, band, gain, n);
                continue;
            }
            for (int i = 0; i < n; ++i)
                row[i] = factor[i] * band[i] * gain[i];
            colour.processRow (row, restRow.data(), n, colourScratch);
            for (int i = 0; i < n; ++i)
                acc[i] += row[i] * solo[i];
            auto* rests = restSum[c].data();
            for (size_t j = 0; j < restLength; ++j)
                rests[j] += restRow[j] * (double) solo[j / factorOfRate];
        }
    }

    for (int c = 0; c < nc; ++c)
        if (chained)
            colourSum.mixRow (c, accumulator[(size_t) c].data(), restSum[(size_t) c].data(), mixRow.data(), n, c == 0);
        else
            colourSum.remember (c, accumulator[(size_t) c].data(), n);
}

} // namespace tarn
