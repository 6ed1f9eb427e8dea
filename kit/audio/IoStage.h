#pragma once

#include "dsp/Biquad.h"
#include "dsp/ParameterValue.h"
#include "kit/audio/IoFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace family
{
// The gain staging around the band-split path: input gain, output gain, automatic gain match
// (K-weighted), bypass to the latency-aligned raw input with an 8 ms crossfade, and the input and
// output metering taps the editor frame reads.
class IoStage
{
public:
    using MeterTap = family::MeterTap;

    // K-weighting of ITU-R BS.1770: a high shelf near 1.68 kHz then a high-pass near 38 Hz.
    struct Weigher
    {
        // K-weighted mean-square power of the first one or two channels of the block.
        double power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept;
        void reset() noexcept;
        // Designed for the rate, every state word zero: silence keeps it so.
        bool atRest (double sampleRate) const noexcept;

        // Stereo runs of samples.
        struct Run
        {
            const float* left;
            const float* right;
            int count;
        };
        // What power() gives for each input run (in turn) on `in` and for the whole output on
        // `out`, in one pass four lanes wide: the same operations lane by lane, so the same
        // results to the bit. False (nothing done) where the processor lacks the instructions.
        static bool powersTogether (Weigher& in,
                                    const std::array<Run, 2>& inRuns,
                                    std::array<double, 2>& inPowers,
                                    Weigher& out,
                                    Run outRun,
                                    double& outPower,
                                    double sampleRate) noexcept;

        tarn::Biquad shelf, highPass;
        std::array<std::array<double, 2>, 2> shelfState {}, highPassState {}; // [channel][z1, z2]
        double designedRate = 0.0;

    private:
        void design (double sampleRate) noexcept;
        void tidy() noexcept;
        double stereoPower (const juce::AudioBuffer<float>& buffer) noexcept;
    };

    static constexpr int ringSize = 65536;
    static constexpr int maxDelay = 32768;

    // Parameter values read every block; any may be null (gains 0 dB, switches off).
    const std::atomic<float>* inGain = nullptr;
    const std::atomic<float>* outGain = nullptr;
    const std::atomic<float>* gainMatch = nullptr;
    const std::atomic<float>* bypass = nullptr;
    // Above 0.5 while delta, listen or a solo is heard: the match then applies unity gain and
    // stops following the loudness, which is not the processed output's.
    const float* listening = nullptr;

    void prepare (double sampleRate, bool truePeak);

    // The part before the band-split path. viewChannels: the main input bus's channels at the
    // start of the buffer; latency: what the host was told. Returns false when fully bypassed:
    // the buffer then already holds the output and the band-split path must not run.
    bool beginBlock (juce::AudioBuffer<float>& buffer, int viewChannels, int latency) noexcept;

    // True in the first block that runs the band-split path after it was frozen by a full bypass.
    bool resumingAfterBypass() const noexcept { return resuming; }

    // The raw input of one stage channel just before the current block (count at most
    // ringSize - maxDelay), times gain.
    void readHistory (int channel, float* destination, int count, float gain) const noexcept;
    float currentInputGain() const noexcept { return inputGainNow; }

    // The part after the band-split path.
    void endBlock (juce::AudioBuffer<float>& buffer, int viewChannels) noexcept;

    // Whether a block of silence would pass through the stage as silence and leave it as it is:
    // the gains have landed, the match holds, no crossfade is under way, and the loudness filters
    // hold zero. The caller answers for the signal's memory: at least ringSize samples of silence.
    bool atRest (int viewChannels) const noexcept;

    // What beginBlock and endBlock together do to a silent block while atRest holds: the samples
    // stay as they are (silence), the meters count them. Returns what beginBlock would.
    bool restBlock (int numSamples, int viewChannels) noexcept;
    // Bypassed with the crossfade done: beginBlock would play the delayed input and freeze the path.
    bool fullyBypassed() const noexcept { return tarn::isOn (bypass) && bypassMix >= 1.0f; }

    // Adds a block (first two channels at most) to a tap, with sample or true peaks.
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // The meters' taps and the match's correction, for the window.
    IoFeed feed;

private:
    static float gainOf (const std::atomic<float>* db) noexcept;
    static float ramp (juce::AudioBuffer<float>& view, float from, float to) noexcept;
    // The gain a ramp from one gain to another ends on.
    static float landing (float from, float to) noexcept;
    bool matchApplies() const noexcept;
    float outputTarget() const noexcept;
    static bool clipRule (const float* data, int numSamples, int& fullScaleRun) noexcept;
    juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int channels) const noexcept;
    double alignedInputPower (int numSamples, int channels) noexcept;
    // The aligned input's power and the output's; the input's stays from beginBlock to here.
    std::pair<double, double> blockPowers (const juce::AudioBuffer<float>& view, int channels) noexcept;

    double sampleRate = 44100.0;
    double inLoudness = 0.0, outLoudness = 0.0;
    bool loudnessStarted = false;
    float matchState = 0.0f;
    float inputGainNow = 1.0f;
    float outputGainNow = 1.0f;
    std::array<std::vector<float>, 2> bypassRing;
    int bypassWrite = 0;
    float bypassMix = 0.0f;
    Weigher inWeigher, outWeigher;

    bool pathFrozen = false;
    bool resuming = false;

    // Carried from beginBlock to endBlock.
    bool blockPassesThrough = false;
    double blockInPower = 0.0;
    int blockStart = 0;
    int blockDelay = 0;
};
} // namespace family
