#pragma once

#include "dsp/ColourStage.h"
#include "dsp/ColourSum.h"
#include "dsp/LinearSplit.h"
#include "dsp/MinimumSplit.h"
#include "dsp/SmoothRamp.h"
#include "dsp/StaticCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace tarn
{
// One band's settings, copied from the parameters every block.
struct BandParams
{
    bool bypass = false;
    bool solo = false;
    bool expand = false;
    float threshold = -24.0f; // dB
    float ratio = 3.0f;
    float knee = 6.0f;      // dB
    float attack = 15.0f;   // ms
    float release = 150.0f; // ms
    float range = 24.0f;    // dB
    float gain = 0.0f;      // dB
    float colour = 0.0f;    // percent
};

struct BandState
{
    std::array<float, 2> meanSquare {};
    std::array<float, 2> reduction {}; // dB, >= 0
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float detectorCoefficient = 0.0f;
    float makeUp = 1.0f; // linear band gain

    // What the coefficients above were computed from (sample rate 0: not yet).
    struct Inputs
    {
        float sampleRate = 0.0f, lowEdge = 0.0f, attack = 0.0f, release = 0.0f, gain = 0.0f;
    } designedFor;
    SmoothRamp gainRamp, soloRamp;
    juce::LinearSmoothedValue<float> fadeRamp { 1.0f }; // display only

    // The static curve's settings glide too: with a fast attack the gain would follow a step at once.
    SmoothRamp thresholdRamp, slopeRamp, kneeRamp, rangeRamp;
    std::array<ColourStage, 2> colour;
};

// Splits a chunk into bands, compresses or expands each band, applies its gain, colour and solo,
// and sums the bands back in place. Publishes per-band reduction and level, and the mono input
// and output for the spectrum view.
class Engine
{
public:
    static constexpr int maxBands = 6;
    static constexpr int maxChunk = 1024;
    static constexpr int ringSize = 8192; // a power of two: indices wrap by masking

    Engine();

    void prepare (double newSampleRate);

    // Keeps the bank of the current kind (main or sidechain) at the band count and crossovers.
    void updateCrossovers (bool sidechainBanks) noexcept;

    // Once per block, before the chunks: detector, attack and release coefficients and the ramp
    // targets of all six slots.
    void updateBands (bool anySolo) noexcept;

    // Any number of samples of 1 or 2 channels, in place, taken in pieces of at most maxChunk.
    // sidechain: null, or two channel pointers. Works band by band in passes over each piece, so
    // the conversions vectorise.
    void processChunk (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;

    // The crossover kind the main path plays. A switch starts the bank switched to afresh, so it
    // plays nothing left from the last time it ran.
    void setLinear (bool shouldBeLinear) noexcept;
    bool isLinear() const noexcept { return linear; }

    // A path restarting after a bypass: the main bank of the current kind starts afresh and runs
    // over recent input (its output dropped), so it plays nothing older; the sidechain banks
    // wait for the next key.
    void restartFrom (const float* const* history, int numChannels, int numSamples) noexcept;

    // Whether this block's detectors take an external key. Engaging one starts the sidechain
    // banks afresh; while it stays engaged they follow the crossovers.
    void engageKey (bool keyed) noexcept;

    // Whether a chunk of silence would leave the engine exactly as it is (positions apart) and
    // give silence out: no key engaged, the main bank at rest, every band in use released to
    // zero with its ramps landed and its colour at rest. The caller answers for the signal's
    // memory: it must have fed at least memoryLength() samples of silence.
    bool atRest (int numChannels) const noexcept;
    int memoryLength() const noexcept;

    // What processChunk does over numSamples of silence while atRest holds, at the cost of
    // moving positions: the linear-phase blocks complete where they would have, and the
    // display's rings go on as they would. publish: write the figures a silent chunk shows
    // (needed once a sleep begins; they stay as they are after that).
    void skipSilence (int numChannels, int numSamples, bool publish) noexcept;

    // The same, sample by sample with the library's log10 and pow: the plain statement of what
    // processChunk computes, kept to check it against.
    void processChunkReference (float* const* channels,
                                int numChannels,
                                int numSamples,
                                const float* const* sidechain) noexcept;

    double sampleRate = 48000.0;
    int bandCount = 4;
    static constexpr std::array<float, maxBands - 1> defaultCrossovers { 120.0f, 800.0f, 4000.0f, 10000.0f, 16000.0f };
    std::array<float, maxBands - 1> crossovers = defaultCrossovers;
    std::array<BandParams, maxBands> bandParams {};
    float link = 100.0f;

    MinimumSplit mainMinimum, sidechainMinimum;
    LinearSplit mainLinear, sidechainLinear;

    std::array<BandState, maxBands> bandState;
    ColourSum colourSum;

    // What the window reads of the engine: written on the audio thread, read on the message thread.
    struct Display
    {
        std::array<std::atomic<float>, maxBands> reductionDb;
        std::array<std::atomic<float>, maxBands> levelDb;
        std::array<std::atomic<float>, ringSize> inRing; // mono input, the newest at ringWrite - 1
        std::array<std::atomic<float>, ringSize> outRing;
        std::atomic<int> ringWrite { 0 };
    };
    const Display& display() const noexcept { return shown; }

private:
    Display shown;
    bool linear = false;
    bool sidechainEngaged = false;
    // Rows one cache line longer than a chunk, so the twelve streams a split writes do not all
    // fall on the same cache sets (4 KB apart, they would).
    static constexpr int rowLength = maxChunk + 16;
    using BandBuffers = std::array<std::array<std::array<float, rowLength>, 2>, maxBands>;
    using ChunkFunction = void (Engine::*) (float* const*, int, int, const float* const*) noexcept;
    void inPieces (float* const* channels,
                   int numChannels,
                   int numSamples,
                   const float* const* sidechain,
                   ChunkFunction process) noexcept;
    void split (bool sidechainBank, const float* const* in, int numChannels, int numSamples) noexcept;
    const BandBuffers&
    splitChunk (const float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;
    void resetDisplay() noexcept;
    // The main bank of the current kind starts afresh.
    void resetMainBank() noexcept;
    void writeInputRing (const float* const* channels, int numChannels, int numSamples) noexcept;
    void writeOutputRing (const float* const* channels, int numChannels, int numSamples) noexcept;
    void publish (const std::array<float, maxBands>& maxReduction,
                  const std::array<float, maxBands>& maxLevel) noexcept;
    void fillRamps (int numSamples) noexcept;
    bool anyColour (int bands, int numChannels) const noexcept;

    void tidyState() noexcept;
    static float decibelsOf (float linear) noexcept;
    // One sub-block of the band passes: where it is, what it reads and what it adds to.
    struct SubBlock
    {
        const BandBuffers& detector;
        int start, numSamples, numChannels, detectorChannels;
        float linkAmount;
        std::array<float, maxBands>& maxReduction;
        std::array<float, maxBands>& maxLevel;
        float* const* channels;
    };
    void runBands (const SubBlock& block) noexcept;
    void runBandsPasses (const SubBlock& block) noexcept;
    void runBandsWide (const SubBlock& block) noexcept;
    void runBandsWidest (const SubBlock& block) noexcept;
    void levelsOf (std::size_t band, int numSamples, int numChannels, int detectorChannels, bool sharedTarget) noexcept;
    void targetsOf (std::size_t band, int numSamples, int numChannels, float linkAmount, bool sharedTarget) noexcept;
    void gliding (std::size_t band,
                  int numSamples,
                  float linkAmount,
                  bool sharedTarget,
                  int channelsWithOwnTarget,
                  float sign) noexcept;

public:
    // The knee around zero: 0 below -W/2, x above W/2, a parabola between (a hard knee below 0.1 dB).

private:
    std::array<bool, maxBands>
    smoothReductions (int bands, int numSamples, int numChannels, bool sharedTarget) noexcept;
    void gainColourAndSum (int bands,
                           int start,
                           int numSamples,
                           int numChannels,
                           const std::array<bool, maxBands>& sameReduction,
                           std::array<float, maxBands>& maxReduction) noexcept;

    template <typename Fn>
    static void dispatch (int bands, int numChannels, Fn&& fn) noexcept;
    template <int bands, int numChannels>
    void runDetector (const BandBuffers& source, int start, int numSamples) noexcept;
    template <int bands, int numChannels>
    void runSmoothing (int numSamples) noexcept;

    alignas (16) BandBuffers mainBands {};
    alignas (16) BandBuffers sidechainBands {};

    // Scratch for the band passes: per band and channel the detector level, then the target
    // reduction, then the smoothed reduction, then the gained band; and per band the linked
    // level and the three ramps.
    static constexpr int subBlock = 256;
    using Row = std::array<float, subBlock>;
    using BandRows = std::array<Row, maxBands>;
    alignas (16) std::array<std::array<Row, 2>, maxBands> work {};
    alignas (16) BandRows linkedLevel {}, fadeRow {}, gainRow {}, soloRow {};
    alignas (16) std::array<Row, 2> accumulator {};
    alignas (16) Row factorRow {};
    alignas (16) Row thresholdRow {}, slopeRow {}, kneeRow {}, rangeRow {};

    // The coloured bands' rests at the higher rate: one band's row, and each channel's sum.
    using RestRow = std::array<double, subBlock * ColourStage::maxFactor>;
    alignas (32) RestRow restRow {};
    alignas (32) std::array<RestRow, 2> restSum {};
    alignas (16) Row mixRow {};
    ColourStage::Scratch colourScratch {};
};
} // namespace tarn
