// A processor with a chosen bus layout driven the way a host drives it, and the signals and
// measurements the audio-path tests share.
#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ruvitest
{
inline constexpr double fs = 48000.0;
inline constexpr double pi = 3.141592653589793;

// Zero channels gives a disabled bus, which still takes its place in the layout; a count other
// than 0 or 1 gives stereo.
inline juce::AudioChannelSet setFor (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled()
                         : (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

// A processor with a chosen layout, fed whole signals in host blocks.
struct Rig
{
    explicit Rig (int channels = 2, int sidechainChannels = 0, int block = 512)
        : mainChannels (channels)
        , scChannels (sidechainChannels)
        , blockSize (block)
    {
        // Bus order matters: the main input comes first and the sidechain second, matching the
        // channel order run() uses in its blocks. The layout is set before prepareToPlay is
        // called.
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (setFor (channels));
        l.inputBuses.add (setFor (sidechainChannels));
        l.outputBuses.add (setFor (channels));
        EXPECT_TRUE (processor.setBusesLayout (l));
    }

    // Takes the value in the parameter's own units and returns the rig, so settings can be
    // chained.
    Rig& set (const juce::String& id, float value)
    {
        auto* p = processor.ioState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        return *this;
    }

    // Sets all six bands, whatever number "bands" has in use.
    Rig& setAllBands (const char* suffix, float value)
    {
        for (int n = 0; n < 6; ++n)
            set (TarnAudioProcessor::bandId (n, suffix), value);
        return *this;
    }

    // Call this directly when something must happen between preparing and the first block;
    // otherwise run() does it once. Later runs do not prepare again, so the processor's state
    // carries over between them.
    void prepare()
    {
        processor.prepareToPlay (fs, blockSize);
        prepared = true;
    }

    // Runs main (and sidechain) through in blocks; returns the main output.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& main,
                                  const juce::AudioBuffer<float>* sidechain = nullptr,
                                  const std::function<void()>& afterBlock = {})
    {
        if (! prepared)
            prepare();
        juce::AudioBuffer<float> out (main.getNumChannels(), main.getNumSamples());
        juce::AudioBuffer<float> block (mainChannels + scChannels, blockSize);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < main.getNumSamples(); pos += blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 512 go through as 512 and
            // 488.
            const auto n = std::min (blockSize, main.getNumSamples() - pos);
            // The last flag keeps the existing allocation when the block shrinks.
            block.setSize (mainChannels + scChannels, n, false, false, true);
            // Processing is in place, so the block still holds the previous output. Clearing it
            // also leaves the sidechain channels silent when no sidechain is passed.
            block.clear();
            for (int c = 0; c < mainChannels; ++c)
                block.copyFrom (c, 0, main, c, pos, n);
            // Sidechain channels follow the main ones. The sidechain signal must be at least as
            // long as main, since the same position and count are read from it.
            for (int c = 0; sidechain != nullptr && c < scChannels; ++c)
                block.copyFrom (mainChannels + c, 0, *sidechain, c, pos, n);
            processor.processBlock (block, midi);
            for (int c = 0; c < mainChannels; ++c)
                out.copyFrom (c, pos, block, c, 0, n);
            // Runs between blocks, so a test can read meters or change parameters there.
            if (afterBlock)
                afterBlock();
        }
        return out;
    }

    TarnAudioProcessor processor;
    int mainChannels, scChannels, blockSize;
    bool prepared = false;
};

// The level is RMS, not peak. The default of 1000 for the right channel means "same as the left";
// values below 999 count as given.
inline juce::AudioBuffer<float> sine (int channels, double seconds, double hz, float rmsDb, float rightRmsDb = 1000.0f)
{
    const auto n = (int) (seconds * fs);
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
    {
        const auto db = (c == 1 && rightRmsDb < 999.0f) ? rightRmsDb : rmsDb;
        // A sine's peak is the square root of 2 times its RMS: -20 dB is 0.1 RMS and about 0.141
        // peak.
        const auto amplitude = std::sqrt (2.0) * std::pow (10.0, db / 20.0);
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * hz * i / fs)));
    }
    return b;
}

// The time window must lie within the buffer, as its end is not clamped. Silence reads -200 dB.
inline float rmsDb (const juce::AudioBuffer<float>& b, int channel, double fromSeconds, double toSeconds)
{
    const auto start = (int) (fromSeconds * fs);
    const auto count = (int) (toSeconds * fs) - start;
    return juce::Decibels::gainToDecibels (b.getRMSLevel (channel, start, count), -200.0f);
}

// Two bands split at 200 Hz, fast time constants; the test tone sits in band 2.
inline Rig& toneInUpperBand (Rig& rig)
{
    // A ratio of 1 keeps the bands from compressing until a test sets its own.
    return rig.set ("bands", 2)
        .set ("freq1", 200.0f)
        .setAllBands ("att", 1.0f)
        .setAllBands ("rel", 50.0f)
        .setAllBands ("ratio", 1.0f);
}

// Samples are spread evenly between plus and minus the peak. One generator fills the channels in
// turn, so they differ from each other, while the same seed repeats the whole signal.
inline juce::AudioBuffer<float> noise (int channels, double seconds, float peakDb, int seed)
{
    const auto n = (int) (seconds * fs);
    const auto amplitude = std::pow (10.0f, peakDb / 20.0f);
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

// Takes the highest peak across all channels. An end time past the buffer is cut to its length,
// but the start must still lie inside.
inline float peakDb (const juce::AudioBuffer<float>& b, double fromSeconds, double toSeconds)
{
    const auto start = (int) (fromSeconds * fs);
    const auto count = std::min ((int) (toSeconds * fs), b.getNumSamples()) - start;
    return juce::Decibels::gainToDecibels (b.getMagnitude (start, count), -200.0f);
}

// Checks samples from up to but not including to, in each channel; NaN and infinity both fail.
inline bool allFinite (const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace ruvitest
