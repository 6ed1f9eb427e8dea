/*
 * Edits and reads the band layout directly in the parameters, keeping no copy, so each query
 * reflects what the host last set. Reads go through value(), which guards against non-finite
 * numbers, and writes notify the host. Splitting and removing are built from these: they shift
 * crossovers and bands by one slot, then write the new count. Both constructor arguments are held
 * by reference and must outlive this object.
 */
#include "plugin/BandLayout.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

BandLayout::BandLayout (juce::AudioProcessorValueTreeState& parameters, const std::atomic<double>& rate)
    : state (parameters)
    , sampleRate (rate)
{
}

int BandLayout::bandCount() const
{
    return juce::jlimit (2, numBandSlots, juce::roundToInt (value ("bands")));
}

juce::RangedAudioParameter& BandLayout::parameter (const juce::String& id) const
{
    auto* p = state.getParameter (id);
    jassert (p != nullptr); // the window names only parameters the processor creates
    return *p;
}

juce::RangedAudioParameter& BandLayout::crossoverParameter (int crossover) const
{
    return parameter (TarnAudioProcessor::crossoverId (crossover));
}

juce::RangedAudioParameter& BandLayout::bandParameter (int band, BandParam p) const
{
    return parameter (TarnAudioProcessor::bandId (band, p));
}

float BandLayout::value (const juce::String& id) const
{
    const auto& p = parameter (id);
    const auto v = p.convertFrom0to1 (p.getValue());
    return std::isfinite (v) ? v : p.convertFrom0to1 (p.getDefaultValue());
}

float BandLayout::bandValue (int band, BandParam p) const
{
    return value (TarnAudioProcessor::bandId (band, p));
}

void BandLayout::setBandValue (int band, BandParam p, float newValue)
{
    auto& parameterOf = bandParameter (band, p);
    parameterOf.setValueNotifyingHost (parameterOf.convertTo0to1 (newValue));
}

float BandLayout::crossoverHz (int crossover) const
{
    TarnAudioProcessor::Crossovers values;
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = value (TarnAudioProcessor::crossoverId ((int) k));
    // All crossovers go in together, because the spacing rule relates neighbours; the result can
    // therefore differ from the parameter's own value.
    return TarnAudioProcessor::playedCrossovers (values, bandCount(), sampleRate.load())[(size_t) crossover];
}

void BandLayout::setCrossoverHz (int crossover, float hz)
{
    auto& p = crossoverParameter (crossover);
    p.setValueNotifyingHost (p.convertTo0to1 (hz));
}

void BandLayout::copyBand (int from, int to)
{
    for (std::size_t k = 0; k < numBandParams; ++k)
    {
        const auto p = static_cast<BandParam> (k);
        // The normalised value is copied as it is, since a parameter has the same range in each
        // band slot.
        bandParameter (to, p).setValueNotifyingHost (bandParameter (from, p).getValue());
    }
}

void BandLayout::setBandCount (int bands)
{
    auto& p = parameter ("bands");
    p.setValueNotifyingHost (p.convertTo0to1 ((float) bands));
}

int BandLayout::addBand (int band, float hz)
{
    const auto n = bandCount();
    if (n >= numBandSlots)
        return -1;

    const auto a = juce::jlimit (0, n - 1, band);
    const auto lo = a == 0 ? 20.0f : crossoverHz (a - 1);
    const auto hi = a == n - 1 ? 20000.0f : crossoverHz (a);
    // A band narrower than the spacing squared has no room for a crossover inside it: splitting
    // it would put the new one past its neighbour.
    if (hi < lo * splitSpacing * splitSpacing)
        return -1;
    // The middle is the geometric mean, which is halfway on a logarithmic frequency axis. A band
    // from 200 to 800 Hz splits at 400 Hz, and a requested frequency is held within 230 to about
    // 696 Hz.
    auto x = hz > 0.0f ? hz : std::sqrt (lo * hi);
    x = juce::jlimit (lo * splitSpacing, hi / splitSpacing, x);

    // From the top down, so that nothing is overwritten before it has moved.
    for (int j = n - 2; j >= a; --j)
        setCrossoverHz (j + 1, crossoverHz (j));
    setCrossoverHz (a, x);
    // Band a is copied up but also stays in place, so both halves start with the same settings.
    // With three bands and a = 1, band 2 moves to 3 and band 1 to 2.
    for (int j = n - 1; j >= a; --j)
        copyBand (j, j + 1);
    // Raised last, so the slot that comes into use already holds its settings.
    setBandCount (n + 1);
    return juce::jlimit (0, n, a);
}

int BandLayout::removeBand (int band)
{
    const auto n = bandCount();
    if (n < 3)
        return -1;

    const auto d = juce::jlimit (0, n - 1, band);
    // The top band simply falls out of use; any other takes over the band above it.
    if (d < n - 1)
    {
        // Here the shift runs upwards, because each slot is overwritten by the one above it. With
        // four bands and d = 1, crossover 2 moves to 1, then band 2 to 1 and band 3 to 2.
        for (int i = d; i <= n - 3; ++i)
            setCrossoverHz (i, crossoverHz (i + 1));
        for (int j = d; j <= n - 2; ++j)
            copyBand (j + 1, j);
    }
    setBandCount (n - 1);
    // After removing the top band, d is one past the new last band, so the selection drops to the
    // band below.
    return juce::jlimit (0, n - 2, juce::jmin (d, n - 2));
}
