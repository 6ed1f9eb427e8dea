#pragma once

#include "kit/audio/IoStage.h"
#include "kit/audio/TruePeak.h"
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
    int64_t nonFinite = 0;         // NaN or infinite samples; the figures above then mean nothing

    bool finite() const noexcept { return nonFinite == 0; }

    static SignalStats of (const juce::AudioBuffer<float>& buffer, double sampleRate = 48000.0);
};

// Gathers SignalStats over audio that arrives a block at a time.
class SignalMeter
{
public:
    explicit SignalMeter (double sampleRate);

    void add (const float* const* channels, int numChannels, int count);
    SignalStats result() const;

private:
    double rate;
    SignalStats stats;
    double sumSquares = 0.0, weightedSum = 0.0;
    int64_t samples = 0, frames = 0;
    std::array<family::TruePeak, 2> truePeaks;
    family::IoStage::Weigher weigher;
    juce::AudioBuffer<float> view;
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

// Audio the renderer pulls in order, a block at a time, so a render needs no more memory for a
// long file than for a short one.
class BlockReader
{
public:
    virtual ~BlockReader() = default;
    virtual int numChannels() const = 0;
    virtual int64_t numSamples() const = 0;
    // Fills destination[0 .. numChannels()) with the next count samples (never past the end).
    // Returns an error text when reading failed.
    virtual std::optional<juce::String> read (float* const* destination, int count) = 0;
};

class BlockWriter
{
public:
    virtual ~BlockWriter() = default;
    // Appends count samples of each channel; returns an error text when writing failed.
    virtual std::optional<juce::String> write (const float* const* source, int numChannels, int count) = 0;
};

class BufferReader final : public BlockReader
{
public:
    explicit BufferReader (const juce::AudioBuffer<float>& bufferToRead)
        : buffer (bufferToRead)
    {
    }
    int numChannels() const override { return buffer.getNumChannels(); }
    int64_t numSamples() const override { return buffer.getNumSamples(); }
    std::optional<juce::String> read (float* const* destination, int count) override;

private:
    const juce::AudioBuffer<float>& buffer;
    int position = 0;
};

// Writes into a buffer that must already have the channels and room for every sample.
class BufferWriter final : public BlockWriter
{
public:
    explicit BufferWriter (juce::AudioBuffer<float>& bufferToFill)
        : buffer (bufferToFill)
    {
    }
    std::optional<juce::String> write (const float* const* source, int numChannels, int count) override;

private:
    juce::AudioBuffer<float>& buffer;
    int position = 0;
};

// Runs the processor offline, the way a host would in blocks, and removes the reported latency so
// the output lines up with the input.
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

    // Streams input (1 or 2 channels) through the plug-in into output, as many samples as the input
    // holds, with an optional sidechain of 1 or 2 channels (silence after its end).
    std::optional<juce::String> render (BlockReader& input,
                                        double sampleRate,
                                        int blockSize,
                                        BlockReader* sidechain,
                                        BlockWriter& output,
                                        RenderReport& report,
                                        const Progress& progress = {});

    // The same over whole buffers: output gets the input's channels and length.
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

// Brings audio to one or two channels: mono is duplicated for stereo, stereo averaged for mono, and
// a surround layout folded down the usual way (centre and surrounds at -3 dB into their side, the
// LFE left out). Returns nothing when the layout has channels with no place in a stereo image.
class ChannelFolder
{
public:
    static std::optional<ChannelFolder> create (const juce::AudioChannelSet& from, int toChannels);

    // Mixes source[0 .. from.size()) into destination[0 .. toChannels).
    void apply (const float* const* source, float* const* destination, int count) const;

    // What the fold does when it folds down a surround layout, for the report; empty otherwise.
    const juce::String& description() const noexcept { return text; }

private:
    std::vector<std::array<float, 2>> gains; // per source channel: into left, into right
    int outputs = 0;
    juce::String text;
};
} // namespace tools
