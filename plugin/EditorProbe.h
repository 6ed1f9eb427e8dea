/*
 * Gives outside code named access to the editor's controls and state without copying them. Its
 * members are references bound when the probe is constructed, and its functions forward to the
 * editor when called. It owns nothing, so neither the probe nor a reference taken from it may be
 * used after the editor is gone.
 */
#pragma once

#include "plugin/PluginEditor.h"

// The window's insides, for the tests, the benchmarks and the gallery: its controls, its look,
// its layout and the spectrum view. The product itself reaches none of it.
struct EditorProbe
{
private:
    TarnAudioProcessorEditor& editor; // first: the references below are bound through it

public:
    explicit EditorProbe (TarnAudioProcessorEditor& e)
        : editor (e)
    {
    }

    // Each reference names the live control, so a change made through it acts on the editor
    // itself.
    juce::Slider& thrKnob = editor.thrKnob;
    juce::Slider& ratioKnob = editor.ratioKnob;
    juce::Slider& kneeKnob = editor.kneeKnob;
    juce::Slider& attKnob = editor.attKnob;
    juce::Slider& relKnob = editor.relKnob;
    juce::Slider& rangeKnob = editor.rangeKnob;
    juce::Slider& gainKnob = editor.gainKnob;
    juce::Slider& colorKnob = editor.colorKnob;
    juce::Slider& linkKnob = editor.linkKnob;
    juce::ToggleButton& soloButton = editor.soloButton;
    juce::ToggleButton& bypassButton = editor.bypassButton;
    family::SegmentedSwitch& modeSwitch = editor.modeSwitch;
    family::SegmentedControl& phaseControl = editor.phaseControl;
    juce::TextButton& addButton = editor.addButton;
    juce::TextButton& removeButton = editor.removeButton;
    family::ThemeButton& themeButton = editor.themeButton;
    family::HelpButton& helpButton = editor.helpButton;
    family::DeltaControl& deltaControl = editor.deltaControl;
    family::LiveControl& liveControl = editor.liveControl;
    family::SidechainControl& sidechainControl = editor.sidechainControl;
    family::FamilyLookAndFeel& look = editor.look;
    SpectrumView& spectrum = editor.spectrum;
    juce::Component& backdrop = editor.backdrop;
    family::HoldTracker& holdTracker = editor.holdTracker;
    family::HelpTooltipWindow& helpWindow = editor.helpWindow;
    const EditorLayout& layout = editor.layout;

    // The array is a fresh copy, but its pointers lead to the editor's own sliders, in the order
    // of knobTable.
    std::array<juce::Slider*, numBandKnobs + 1> knobs() const { return editor.knobs(); }
    SpectrumView::Guide guideFor (const juce::Component* held, const juce::Component* hovered) const
    {
        return editor.guideFor (held, hovered);
    }
    // Read at each call and returned by value, so a stored result does not follow later changes.
    int bandsShown() const { return editor.bandsShown; }
};

inline EditorProbe probe (TarnAudioProcessorEditor& editor)
{
    // A temporary probe is enough: a reference taken from it refers to the editor's member and
    // outlives the probe.
    return EditorProbe (editor);
}
