// The editor's band-layout operations and the binding of the band panel to the selected band.
#include "plugin/EditorKnobs.h"
#include "plugin/PluginEditor.h"

#include <cmath>

int TarnAudioProcessorEditor::bandCount() const
{
    return juce::jlimit (2, TarnAudioProcessor::numBandSlots, juce::roundToInt (valueOf ("bands")));
}

juce::RangedAudioParameter& TarnAudioProcessorEditor::parameter (const juce::String& id) const
{
    auto* p = processor.ioState().getParameter (id);
    jassert (p != nullptr); // the editor names only parameters the processor creates
    return *p;
}

float TarnAudioProcessorEditor::valueOf (const juce::String& id) const
{
    // A host can set NaN; like the audio path, the window then shows the default.
    const auto& p = parameter (id);
    const auto value = p.convertFrom0to1 (p.getValue());
    return std::isfinite (value) ? value : p.convertFrom0to1 (p.getDefaultValue());
}

float TarnAudioProcessorEditor::crossoverHz (int crossover) const
{
    TarnAudioProcessor::Crossovers values;
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = valueOf (TarnAudioProcessor::crossoverId ((int) k));
    return TarnAudioProcessor::playedCrossovers (values,
                                                 bandCount(),
                                                 processor.hostSampleRate.load())[(size_t) crossover];
}

void TarnAudioProcessorEditor::setCrossoverHz (int crossover, float hz)
{
    auto& p = parameter (TarnAudioProcessor::crossoverId (crossover));
    p.setValueNotifyingHost (p.convertTo0to1 (hz));
}

void TarnAudioProcessorEditor::copyBand (int from, int to)
{
    for (const auto& spec : bandParamSpecs)
        parameter (TarnAudioProcessor::bandId (to, spec.suffix))
            .setValueNotifyingHost (parameter (TarnAudioProcessor::bandId (from, spec.suffix)).getValue());
}

void TarnAudioProcessorEditor::setBandCount (int bands)
{
    auto& p = parameter ("bands");
    p.setValueNotifyingHost (p.convertTo0to1 ((float) bands));
}

void TarnAudioProcessorEditor::addBand (int band, float hz)
{
    const auto n = bandCount();
    if (n > 5)
        return;

    const auto a = juce::jlimit (0, n - 1, band);
    const auto lo = a == 0 ? 20.0f : crossoverHz (a - 1);
    const auto hi = a == n - 1 ? 20000.0f : crossoverHz (a);
    auto x = hz > 0.0f ? hz : std::sqrt (lo * hi);
    // The lower limit wins in a band narrower than 1.15 squared.
    x = x < lo * 1.15f ? lo * 1.15f : juce::jmin (x, hi / 1.15f);

    // From the top down, so that nothing is overwritten before it has moved.
    for (int j = n - 2; j >= a; --j)
        setCrossoverHz (j + 1, crossoverHz (j));
    setCrossoverHz (a, x);
    for (int j = n - 1; j >= a; --j)
        copyBand (j, j + 1);
    setBandCount (n + 1);

    // The selection stays on the lower half of the split band.
    const auto s = juce::jlimit (0, n, a);
    if (s != selectedBand || ! isBound())
    {
        selectedBand = s;
        bindBand();
        repaint();
    }
}

void TarnAudioProcessorEditor::removeBand (int band)
{
    const auto n = bandCount();
    if (n < 3)
        return;

    const auto d = juce::jlimit (0, n - 1, band);
    // The top band simply falls out of use; any other takes over the band above it.
    if (d < n - 1)
    {
        for (int i = d; i <= n - 3; ++i)
            setCrossoverHz (i, crossoverHz (i + 1));
        for (int j = d; j <= n - 2; ++j)
            copyBand (j + 1, j);
    }
    setBandCount (n - 1);

    const auto s = juce::jlimit (0, n - 2, juce::jmin (d, n - 2));
    if (s != selectedBand || ! isBound())
    {
        selectedBand = s;
        bindBand();
        repaint();
    }
}

void TarnAudioProcessorEditor::bindBand()
{
    const auto n = bandCount();
    selectedBand = selectedBand < 0 ? 0 : juce::jlimit (0, juce::jmax (n - 1, 0), selectedBand);

    for (auto& a : bandAttachments)
        a.reset();
    soloAttachment.reset();
    bypassAttachment.reset();
    modeAttachment.reset();

    auto& state = processor.ioState();
    const auto all = knobs();
    for (std::size_t i = 0; i < numBandKnobs; ++i)
        bandAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            state,
            TarnAudioProcessor::bandId (selectedBand, bandParamSpecs[i].suffix),
            *all[i]);
    soloAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state,
        TarnAudioProcessor::bandId (selectedBand, "solo"),
        soloButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state,
        TarnAudioProcessor::bandId (selectedBand, "bypass"),
        bypassButton);
    // The switch follows the parameter without reporting a pick.
    modeAttachment = std::make_unique<juce::ParameterAttachment> (
        parameter (TarnAudioProcessor::bandId (selectedBand, "expand")),
        [this] (float value) { modeSwitch.setSelected (value > 0.5f ? 1 : 0); },
        nullptr);
    modeAttachment->sendInitialUpdate();

    // The attachments put the parameters' own texts on the knobs; ours go back.
    for (std::size_t i = 0; i < numBandKnobs; ++i)
    {
        all[i]->textFromValueFunction = valueTexts[i];
        if (knobTable[i].valueFromText != nullptr)
            all[i]->valueFromTextFunction = knobTable[i].valueFromText;
        all[i]->updateText();
    }

    repaint();
}
