#pragma once

#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/HeaderControls.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/SegmentedSwitch.h"
#include "kit/ui/ThemeButton.h"
#include "plugin/BandLayout.h"
#include "plugin/EditorKnobs.h"
#include "plugin/EditorLayout.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SpectrumAnalysis.h"
#include "plugin/SpectrumView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The plug-in's window content: header, phase switch, band buttons, the spectrum view and the band
// panel. The kit's scaling frame places and scales it; it is a plain component, not the host's
// editor. Everything it edits lives in the processor's parameter tree.
class TarnAudioProcessorEditor : public juce::Component, public juce::Timer, public SpectrumView::Model
{
public:
    explicit TarnAudioProcessorEditor (TarnAudioProcessor&);
    ~TarnAudioProcessorEditor() override;

    void resized() override;
    // The tick: pointer guide, band count, analysis and meters.
    void timerCallback() override;

    // The band layout, as the spectrum view and the band panel see it.
    int bandCount() const override { return bandLayout.bandCount(); }
    float crossoverHz (int crossover) const override { return bandLayout.crossoverHz (crossover); }
    float bandValue (int band, BandParam p) const override { return bandLayout.bandValue (band, p); }
    int selectedBand() const override { return selection; }
    // Points the band panel at a band, when it is not there already.
    void selectBand (int band) override;
    void beginCrossoverDrag (int crossover) override;
    void dragCrossover (int crossover, float hz) override;
    void endCrossoverDrag (int crossover) override;
    void beginThresholdDrag (int band) override;
    void dragThreshold (int band, float db) override;
    void endThresholdDrag (int band) override;
    // Splits a band at hz (at its middle for 0 or less); the selection goes to its lower half.
    void addBand (int band, float hz) override;
    // Removes a band: its range joins the band above it (the one below for the top band).
    void removeBand (int band) override;

private:
    friend struct EditorProbe;

    // What stays put under the controls (background, titles, the card and the band panel with
    // its shadow), kept as an image at the window's pixel scale and drawn again only when the
    // size, the scale or the theme changes.
    class Backdrop : public juce::Component
    {
    public:
        explicit Backdrop (TarnAudioProcessorEditor& owner);
        void paint (juce::Graphics&) override;

    private:
        TarnAudioProcessorEditor& editor;
    };

    // The band count over the card and the selected band's name and range in the band panel.
    // A child under the controls, so a pop-up goes over it; it repaints when a text changes.
    class BandTitles : public juce::Component
    {
    public:
        BandTitles();
        void show (const juce::String& count, const juce::String& name, const juce::String& range);
        void paint (juce::Graphics&) override;

        EditorLayout layout { EditorLayout::baseWidth };
        juce::String countText, nameText, rangeText;
    };

    // The texts BandTitles shows for the band count and the selection now.
    void updateBandTitles();

    // Whether the band panel has been bound to a band yet.
    bool isBound() const noexcept { return bandAttachments[0] != nullptr; }

    // What the spectrum view shows about the band-panel control being pointed at: the press held
    // on `held` wins, else the pointer's `hovered`, and the first control in table order wins.
    using Guide = SpectrumView::Guide;
    Guide guideFor (const juce::Component* held, const juce::Component* hovered);

    std::array<juce::Slider*, numBandKnobs + 1> knobs() noexcept;
    void paintBackdrop (juce::Graphics&);

    TarnAudioProcessor& processor;
    BandLayout bandLayout;
    family::DeltaControl deltaControl;
    family::LiveControl liveControl;
    family::SidechainControl sidechainControl;
    family::FamilyLookAndFeel look;
    Backdrop backdrop { *this };
    BandTitles bandTitles;
    family::HelpTooltipWindow helpWindow;
    SpectrumView spectrum;
    family::SegmentedControl phaseControl;
    juce::TextButton addButton { "Add band" };
    juce::TextButton removeButton { "Remove band" };
    juce::Slider thrKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider ratioKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider kneeKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider attKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider relKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider rangeKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider gainKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider colorKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider linkKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::ToggleButton soloButton { "Solo" };
    juce::ToggleButton bypassButton { "Bypass" };
    family::SegmentedSwitch modeSwitch { { "Compress", "Expand" } };
    family::ThemeButton themeButton;
    family::HelpButton helpButton;

    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numBandKnobs> bandAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> soloAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    juce::AudioProcessorValueTreeState::SliderAttachment linkAttachment;
    // The band knobs' texts: binding a knob replaces them with the parameter's own.
    std::array<std::function<juce::String (double)>, numBandKnobs> valueTexts;
    family::HoldTracker holdTracker;
    EditorLayout layout { EditorLayout::baseWidth };
    int bandsShown = 0;
    // Audio activity, the spectra and the band meters, filled into the view once per tick.
    SpectrumAnalysis analysis;

    // The constructor's parts: the band knobs and Link, the band panel's buttons and mode, the
    // header's switches.
    void setUpKnobs();
    void setUpBandControls();
    void setUpHeader();
    // Points the band panel at the selection.
    void bindBand();
    // Moves the selection after a band was added or removed (-1: nothing changed).
    void selectAfterLayoutChange (int band);
    const juce::Component* componentUnderMouse() const;

    int selection = 0;
    // Last: the look changes only while every control is there.
    family::ThemeState::Follower theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnAudioProcessorEditor)
};

// The frequency of a band edge or crossover: "250 Hz", "1.5 kHz", "12.5 kHz".
juce::String hzText (float hz);
