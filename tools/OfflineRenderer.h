#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <optional>

namespace tools
{
struct SignalStats
{
    float peak = 0.0f;             // linear, all channels
    float rms = 0.0f;              // linear, over all channels and samples
    float truePeak = 0.0f;         // linear, 4x oversampled estimate
    double weightedPowerDb = -200; // K-weighted mean-square power, as the gain match measures it

    static SignalStats of (const juce::AudioBuffer<float>& buffer);
};

struct RenderReport
{
    int64_t lengthSamples = 0;
    double sampleRate = 0.0;
    int channels = 0;
    int blockSize = 0;
    int latencySamples = 0;
    SignalStats in, out;
    int bands = 0;                          // in use at the end of the render
    std::array<float, 6> maxReductionDb {}; // largest gain reduction each band showed
};

// Runs the processor offline over a whole buffer, the way a host would in blocks, and removes the
// reported latency so the output lines up with the input.
class OfflineRenderer
{
public:
    using Progress = std::function<void (double fractionDone)>;

    explicit OfflineRenderer (TarnAudioProcessor& processorToUse)
        : processor (processorToUse)
    {
    }

    // Sets one parameter from text in its own units ("-20", "Linear", "on"). Returns an error text,
    // or nothing when the value was set.
    std::optional<juce::String> setParameter (const juce::String& id, const juce::String& text);

    // Applies a saved state block; returns an error text when it is not one of this plug-in's.
    std::optional<juce::String> applyState (const juce::MemoryBlock& block);

    // Renders input (1 or 2 channels) into output, with an optional sidechain of 1 or 2 channels.
    std::optional<juce::String> render (const juce::AudioBuffer<float>& input,
                                        double sampleRate,
                                        int blockSize,
                                        const juce::AudioBuffer<float>* sidechain,
                                        juce::AudioBuffer<float>& output,
                                        RenderReport& report,
                                        const Progress& progress = {});

    // Parses text as a value of the parameter: its number in range, a choice name, or on/off.
    static std::optional<float>
    parseValue (const juce::RangedAudioParameter& parameter, const juce::String& text, juce::String& error);

private:
    TarnAudioProcessor& processor;
};
} // namespace tools
