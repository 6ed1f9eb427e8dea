#pragma once

#include "plugin/BandParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The band layout as the parameters hold it, and the operations on it that the window offers:
// the bands in use, the crossovers as the audio path plays them, and splitting, removing and
// copying bands. It changes parameters without gestures; a drag brackets its own.
class BandLayout
{
public:
    BandLayout (juce::AudioProcessorValueTreeState& state, const std::atomic<double>& sampleRate);

    // The "bands" parameter, rounded and kept within 2 ... numBandSlots.
    int bandCount() const;
    float crossoverHz (int crossover) const;
    // Sets a crossover and tells the host.
    void setCrossoverHz (int crossover, float hz);

    juce::RangedAudioParameter& parameter (const juce::String& id) const;
    juce::RangedAudioParameter& crossoverParameter (int crossover) const;
    juce::RangedAudioParameter& bandParameter (int band, BandParam) const;
    // A parameter's value in its own units; a host can set NaN, and then, as the audio path
    // does, the window shows the default.
    float value (const juce::String& id) const;
    float bandValue (int band, BandParam p) const;
    void setBandValue (int band, BandParam p, float newValue);

    // Copies every parameter of one band to another.
    void copyBand (int from, int to);
    // Splits a band at hz (at its middle for 0 or less). Returns the band the selection goes to
    // (the lower half), or -1 when six bands, or a band too narrow to split, leave no room.
    int addBand (int band, float hz);
    // Removes a band: its range joins the band above it (the one below for the top band).
    // Returns the band the selection goes to, or -1 when two bands leave nothing to remove.
    int removeBand (int band);

private:
    void setBandCount (int bands);

    juce::AudioProcessorValueTreeState& state;
    const std::atomic<double>& sampleRate;
};
