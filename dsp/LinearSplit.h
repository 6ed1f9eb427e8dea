#pragma once

#include "dsp/RealFft512.h"

#include <array>
#include <cstddef>
#include <vector>

namespace tarn
{
// Splits one or two channels into 2 to 6 bands with linear-phase FIR low-passes (windowed sinc)
// run as a uniformly partitioned overlap-save convolution: 256-sample blocks, 512-point FFTs
// (our own real FFT: JUCE's portable one costs about 17 times as much).
// Band k is the difference of two adjacent low-passes and the top band is the delayed input
// minus the highest, so the bands always sum to the input delayed by exactly the latency.
class LinearSplit
{
public:
    static constexpr int blockSize = 256;
    static constexpr int fftSize = 2 * blockSize;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int maxBands = 6;
    static constexpr int maxCrossovers = maxBands - 1;
    static constexpr int maxSums = 2 * maxCrossovers; // every kernel, and the one each replaces
    // process takes longer calls in runs of at most this.
    static constexpr int maxChunk = 1024;
    // Output waiting to be emitted: at most a block left over plus the blocks one run completes.
    static constexpr int fifoSize = 2048;
    static_assert (fifoSize >= blockSize + maxChunk);
    static constexpr double highRateThreshold = 72000.0;

    static constexpr int partitionsFor (double sampleRate) noexcept { return sampleRate > highRateThreshold ? 32 : 16; }
    static constexpr int tapsFor (double sampleRate) noexcept { return blockSize * partitionsFor (sampleRate) - 1; }
    static constexpr int centreFor (double sampleRate) noexcept
    {
        return (blockSize * partitionsFor (sampleRate) - 2) / 2;
    }
    // The centre tap plus one block: the one place the plug-in's linear-phase latency comes from.
    static constexpr int latencyFor (double sampleRate) noexcept { return centreFor (sampleRate) + blockSize; }

    LinearSplit();

    // Sizes everything for the rate, forces every kernel to be designed when next used, resets.
    void prepare (double sampleRate);

    // Clears the signal history; every FIFO starts primed with one block of zeros.
    void reset() noexcept;

    void setBandCount (int count) noexcept;
    int getBandCount() const noexcept { return bandCount; }

    // Recomputes the kernel of one crossover (0..4). Allocates nothing.
    void design (int crossover, float frequency) noexcept;

    // Designs crossover j when it moved by more than 0.01 % since its last design (or was never
    // designed for this rate), and records the frequency. Returns whether it designed. The new
    // kernel takes over at once: for setting up, not for a running bank.
    bool updateCrossover (int crossover, float frequency) noexcept;

    // The running bank's form of updateCrossover: the design waits for a call that completes no
    // block, so a crossover moving every call never adds a design to the costliest calls. A
    // moved kernel is in use by the second block completion at the latest; a bank that has not
    // run yet, or a crossover coming into use, is designed at once. A running crossover's first
    // block with the new kernel fades from the old kernel's output to the new one's, so a move
    // never switches the band's content in one sample.
    void requestCrossover (int crossover, float frequency) noexcept;

    // Band k of channel c goes to out[k][c][0..numSamples-1]: the band split of the input from
    // latency samples earlier. numChannels is 1 or 2.
    void process (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept;

    // How long the bank remembers its input: after this many samples of silence every buffer it
    // keeps holds what silence leaves there.
    int memoryLength() const noexcept { return latency + partitions * blockSize + fifoSize; }

    // Silence in leaves the bank as it is but for its positions: it has run, and no design or
    // fade is pending for a crossover in use. Valid after memoryLength() samples of silence.
    bool atRest (int numChannels) const noexcept;

    // What process() does to the bank over numSamples of silence while it is at rest: only the
    // positions move, as they would, so the blocks complete where they would have.
    void skipSilence (int numChannels, int numSamples) noexcept;

    int getLatency() const noexcept { return latency; }
    int getPartitions() const noexcept { return partitions; }
    int getTaps() const noexcept { return taps; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getDesignedFrequency (int crossover) const noexcept { return designedFrequency[(std::size_t) crossover]; }

    // The time-domain kernel of a crossover as last designed (for tests and analysis).
    const std::vector<float>& getKernel (int crossover) const noexcept { return kernels[(std::size_t) crossover]; }

private:
    // The design's sine rotation restarts from the library's sin and cos every rotationRun taps.
    static constexpr int rotationRun = 256;
    static constexpr int maxRotationRuns = blockSize * 32 / 2 / rotationRun; // half the longest kernel

    // Bins stored as separate real and imaginary rows, padded so every row starts aligned.
    static constexpr int binStride = 264;

    struct Fifo
    {
        std::vector<float> data;
        int read = 0;
        int count = 0;
    };

    struct Channel
    {
        std::vector<float> spectraRe, spectraIm; // partitions x binStride, frequency-domain delay line
        int spectraPosition = 0;
        int fill = 0;
        std::array<float, fftSize> block {};
        std::array<Fifo, maxCrossovers> fifo;
        std::vector<float> dry;
        int dryPosition = 0;
        int crossoversInUse = 0;                   // in the previous call
        std::array<bool, maxCrossovers> fading {}; // the next block fades in a new kernel
    };

    struct KernelSpectrum
    {
        const float* re;
        const float* im;
    };

    // One channel's working space for a block completion, sized at prepare so nothing allocates
    // on the audio thread.
    struct Scratch
    {
        alignas (16) std::array<float, 2 * fftSize> transform {};
        alignas (16) std::array<std::array<float, binStride>, maxSums> accRe {}, accIm {};
        std::array<float, blockSize> fade {};
    };

    // The kernel sums one block completion needs: every kernel in use, then the ones being faded
    // out; fadingSum[m] is where crossover m's old kernel sits.
    struct Sums
    {
        std::array<KernelSpectrum, maxSums> spectra {};
        std::array<int, maxCrossovers> fadingSum {};
        int count = 0;
    };

    void designRequested (int numSamples) noexcept;
    bool moved (float frequency, float designed) const noexcept;
    void processChannel (Channel& ch, const float* in, int numSamples, float* const* bandOut) noexcept;
    void processBoth (const float* const* in, int numSamples, float* const* bandOut0, float* const* bandOut1) noexcept;
    void bringIntoUse (Channel& ch) noexcept;
    void emit (Channel& ch, const float* in, int numSamples, float* const* bandOut) noexcept;
    void completeBlock (Channel& ch) noexcept;
    void completeBoth() noexcept;
    void startBlock (Channel& ch, Scratch& s) noexcept;
    void storeSpectrum (Channel& ch, const Scratch& s) noexcept;
    Sums sumsFor (const Channel& ch) const noexcept;
    void finishCrossover (Channel& ch, Scratch& s, const Sums& sums, int crossover) noexcept;
    void designFaded (int crossover, float frequency) noexcept;
    void designAtOnce (int crossover, float frequency) noexcept;
    void sumPartitions (const Channel& ch, const KernelSpectrum* spectra, int count, Scratch& s) noexcept;
    void sumPartitionsPlain (const Channel& ch, const KernelSpectrum* spectra, int count, Scratch& s) noexcept;
    template <int count>
    void sumPartitionsOf (const Channel& ch, const KernelSpectrum* spectra, Scratch& s) noexcept;
    template <int count>
    void sumPartitionsWide (const Channel& ch, const KernelSpectrum* spectra, Scratch& s, int fromBin = 0) noexcept;
    template <int count, int numChannels>
    void sumPartitionsWidest (const Channel* const* chs, const KernelSpectrum* spectra, Scratch* const* s) noexcept;
    void sumPartitionsBoth (const KernelSpectrum* spectra, int count) noexcept;
    void packSum (Scratch& s, int sum) const noexcept;
    void fadeInto (float* fresh, const float* old) const noexcept;
    void appendToFifo (Fifo& fifo, const float* samples, int count) noexcept;
    void reprime (Channel& ch, int crossover) noexcept;

    const RealFft512 fft;
    double sampleRate = 48000.0;
    int partitions = 16;
    int taps = 4095;
    int centre = 2047;
    int latency = 2303;
    int bandCount = 2;

    std::vector<float> window;
    std::vector<double> idealScratch; // the ideal low-pass, centre outwards, for design
    std::vector<double> inversePiK;   // 1 / (pi k), so the design multiplies instead of dividing
    std::array<float, maxCrossovers> designedFrequency {};
    std::array<float, maxCrossovers> requestedFrequency {};
    std::array<bool, maxCrossovers> missedCompletion {}; // a request waited through a block completion
    bool fresh = true;                                   // nothing processed since prepare or reset
    std::array<std::vector<float>, maxCrossovers> kernels;
    std::array<std::vector<float>, maxCrossovers> kernelRe, kernelIm;     // partitions x binStride
    std::array<std::vector<float>, maxCrossovers> previousRe, previousIm; // the kernel a fade leaves
    std::array<float, blockSize> fadeIn {};
    std::array<Channel, 2> channels;

    std::array<Scratch, 2> scratch; // [0] also serves designs and single channels
};
} // namespace tarn
