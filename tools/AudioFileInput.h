#pragma once

#include "tools/OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tools
{
// A WAV or AIFF file read a block at a time. Its length is what the file really holds, whatever
// its header claims, and its channels are folded to the one or two the render wants.
class AudioFileInput final : public BlockReader
{
public:
    static constexpr int maxChannels = 64;
    static constexpr double lowestRate = 8000.0, highestRate = 768000.0;

    // Returns nothing and sets error when the file cannot be read.
    static std::unique_ptr<AudioFileInput> open (const juce::File& file, juce::String& error);
    ~AudioFileInput() override;

    double sampleRate() const noexcept { return rate; }
    int fileChannels() const noexcept { return (int) reader->numChannels; }
    int64_t claimedSamples() const noexcept { return claimed; }
    const juce::File& getFile() const noexcept { return file; }
    juce::AudioChannelSet layout() const { return reader->getChannelLayout(); }

    // Chooses how many channels read() gives; false when the file's layout cannot be folded.
    bool foldTo (int channels);
    const juce::String& foldDescription() const;

    // Everything read is also written here (after folding), e.g. to keep a copy of the source.
    void copyTo (BlockWriter* writer) noexcept { copy = writer; }

    int numChannels() const override { return folder ? outputChannels : 0; }
    int64_t numSamples() const override { return length; }
    std::optional<juce::String> read (float* const* destination, int count) override;

private:
    class Watch;

    AudioFileInput (std::unique_ptr<juce::AudioFormatReader> reader, Watch& watch, juce::File file);
    int64_t measureLength();

    std::unique_ptr<juce::AudioFormatReader> reader;
    Watch& watch; // owned by the reader
    juce::File file;
    double rate = 0.0;
    int64_t claimed = 0, length = 0, position = 0;
    int outputChannels = 0;
    std::optional<ChannelFolder> folder;
    juce::AudioBuffer<float> scratch;
    BlockWriter* copy = nullptr;
};
} // namespace tools
