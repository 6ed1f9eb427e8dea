#pragma once

#include "dsp/Biquad.h"
#include "dsp/ParameterValue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace family
{
// Everything beside the band engine within one block: the dry signal aligned with the processed
// one (for delta), the external sidechain (gain, high-pass, silence latch), and the delta or
// sidechain-listen output written over the result.
class SidechainStage
{
public:
    static constexpr int ringSize = 16384;
    static constexpr int maxAlignment = 8192;

    // Parameter values read every block; any may be null (then 20 Hz, off, off).
    const std::atomic<float>* filterFrequency = nullptr;
    const std::atomic<float>* listen = nullptr;
    const std::atomic<float>* delta = nullptr;

    void prepare (double sampleRate, int maxBlock);

    // Before the engine: keeps the block's dry signal delayed by the reported latency.
    void captureDry (const juce::AudioBuffer<float>& buffer, int numChannels, int latency) noexcept;

    // Makes the dry history end with these samples (the input just before the next block), for a
    // path that restarts after a bypass.
    void primeDry (const float* const* history, int numChannels, int numSamples) noexcept;

    // Decides whether this block uses the sidechain and fills scBuffer with it, gained by the input
    // gain and high-passed. sidechain holds numSidechainChannels channel pointers.
    bool
    routeSidechain (const float* const* sidechain, int numSidechainChannels, int numSamples, float inGainDb) noexcept;

    // Whether this block's key (as routed) holds exactly the engine channels' samples, each key
    // channel matching its channel (a mono signal: both key channels matching it).
    bool keyMirrors (const juce::AudioBuffer<float>& buffer, int numChannels) const noexcept;

    // Second-order Butterworth high-pass at frequency (clamped to 20..1000 Hz).
    void design (float frequency) noexcept;

    // After the engine: delta (dry minus processed) or sidechain listen over the output.
    void finishBlock (juce::AudioBuffer<float>& buffer, int numChannels, bool used) noexcept;

    // Whether a silent block (main input and key) would leave the stage as it is: the key filter
    // holds zero and is designed where its parameter says, and the listen and delta switches are
    // where the last block left them. The caller answers for the dry ring: ringSize samples of
    // silence at least.
    bool atRest (int numSidechainChannels, int numSamples) const noexcept;

    int getCapacity() const noexcept { return capacity; }
    const juce::AudioBuffer<float>& getSidechainBuffer() const noexcept { return scBuffer; }
    const float* const* sidechainChannels() const noexcept { return scBuffer.getArrayOfReadPointers(); }
    const juce::AudioBuffer<float>& getDryBuffer() const noexcept { return dryBuffer; }

    std::atomic<bool> sidechainActive { false };
    float listenActive = 0.0f;

private:
    std::array<std::vector<float>, 2> dryRing;
    int dryWrite = 0;
    juce::AudioBuffer<float> dryBuffer;
    double sampleRate = 48000.0;
    float designedFrequency = -1.0f;
    tarn::BasicBiquad<float> filter;                    // the key high-pass runs in float, state and all
    std::array<std::array<float, 2>, 2> filterState {}; // [channel][z1, z2]
    juce::AudioBuffer<float> scBuffer;
    bool sidechainSeen = false;
    int capacity = 4096;
};
} // namespace family
