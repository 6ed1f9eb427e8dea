#pragma once

#include "dsp/Biquad.h"

#include <array>
#include <cstddef>
#include <utility>

namespace tarn
{
// Splits one or two channels into 2 to 6 bands with cascaded fourth-order Linkwitz-Riley
// crossovers, and phase-aligns the lower bands with the allpasses of the crossovers above them,
// so the plain sum of the bands has a flat magnitude and no delay.
class MinimumSplit
{
public:
    static constexpr int maxBands = 6;
    static constexpr int maxCrossovers = maxBands - 1;

    using Coefficients = Biquad;

    MinimumSplit();

    // New sample rate; all state zeroed. Crossovers are redesigned when next updated.
    void prepare (double newSampleRate) noexcept;

    // Zeroes every filter state; coefficients and designed values stay.
    void reset() noexcept;

    void setBandCount (int count) noexcept;
    int getBandCount() const noexcept { return bandCount; }

    // Sets where crossover j (0..4) should be. A bank with no signal history yet (after prepare or
    // reset), or a crossover last designed at another rate, is designed there at once; a running
    // one glides there during process, redesigned every sample along a smooth path on the
    // prewarped axis that comes within 1 % in 40 ms: a jump of the coefficients under a live state
    // rings up to 40 dB above the signal, and coarser steps click. Moves of less than 1e-6 Hz
    // change nothing. A non-finite frequency is ignored.
    void updateCrossover (int crossover, float frequency) noexcept;

    // Whether some crossover in use is still on its way to where it was set.
    bool isGliding() const noexcept;

    // Band k of channel c goes to out[k][c][0..numSamples-1] for k below the band count.
    // numChannels is 1 or 2; outputs must not alias the input.
    void process (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept;

    // The plain per-channel path (used for mono); the stereo variants (see activeSimdLevel) must
    // match it sample for sample.
    void processChannel (const float* in, int channel, int numSamples, float* out[][2]) noexcept;

    // Whether any filter state word is subnormal (a decaying state the FPU would crawl over).
    bool hasSubnormalState() const noexcept;

    // Silence in leaves the bank exactly as it is: it has run, no crossover in use glides, and
    // every filter word is zero.
    bool atRest() const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    float getDesignedFrequency (int crossover) const noexcept { return designedFrequency[(std::size_t) crossover]; }
    const Coefficients& getLowPass (int crossover) const noexcept { return lowPass[(std::size_t) crossover]; }
    const Coefficients& getHighPass (int crossover) const noexcept { return highPass[(std::size_t) crossover]; }
    const Coefficients& getAllpass (int crossover) const noexcept { return allpass[(std::size_t) crossover]; }

private:
    template <int bands>
    void processStereo (const float* const* in, int numSamples, float* out[][2]) noexcept;
    template <int bands>
    void processStereoWide (const float* const* in, int numSamples, float* out[][2]) noexcept;

    void design (int crossover, float frequency) noexcept;
    void designAt (int crossover, float frequency) noexcept;
    void advanceGlides() noexcept;
    void processRun (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept;
    void runFrom (const float* const* in, int numChannels, int start, int n, float* out[][2]) noexcept;
    // Flushes state words that have decayed towards subnormals, and clears a state that is no
    // longer finite, so neither can outlive the signal that caused it.
    void tidyState() noexcept;
    // The filter sections the bands in use run: each crossover's four, and the allpasses that
    // align band k with the crossovers above its upper edge.
    template <typename Bank, typename Fn>
    static void forEachSectionInUse (Bank& bank, Fn&& fn) noexcept
    {
        const auto crossovers = bank.bandCount - 1;
        for (int j = 0; j < crossovers; ++j)
            for (auto& words : bank.crossoverState[(size_t) j])
                fn (words);
        for (int k = 0; k + 2 < bank.bandCount; ++k)
            for (int i = 0; i < crossovers - k - 1; ++i)
                fn (bank.allpassState[(size_t) k][(size_t) i]);
    }

    static constexpr double glideSeconds = 0.04;
    double warp (double frequency) const noexcept;
    void designAndRest (int crossover, float frequency) noexcept;

    static constexpr int maxChannels = 2;
    static constexpr int sectionsPerCrossover = 4; // low-pass twice, high-pass twice
    static constexpr int maxAllpassBands = maxBands - 2;

    double sampleRate = 48000.0;
    int bandCount = 2;
    std::array<float, maxCrossovers> designedFrequency {};
    std::array<float, maxCrossovers> targetFrequency {};
    std::array<double, maxCrossovers> designedRate {};
    // Where each glide is on the prewarped axis: its two smoothing stages.
    std::array<std::pair<double, double>, maxCrossovers> glide {};
    bool fresh = true; // no signal has gone through since the last reset
    std::array<Coefficients, maxCrossovers> lowPass {}, highPass {}, allpass {};

    // State words (z1, z2) laid out with the two channels side by side, so the stereo path loads
    // both channels of one word at once.
    using Words = std::array<std::array<double, maxChannels>, 2>;
    alignas (16) std::array<std::array<Words, sectionsPerCrossover>, maxCrossovers> crossoverState {};
    // [band 0..3][k-th crossover above the band's own upper one]
    alignas (16) std::array<std::array<Words, maxAllpassBands>, maxAllpassBands> allpassState {};
};
} // namespace tarn
