#pragma once

#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/HeaderControls.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/SegmentedSwitch.h"
#include "kit/ui/ThemeButton.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SpectrumAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The plug-in's window content: header, phase switch, band buttons, the spectrum view and the band
// panel. The kit's scaling frame places and scales it; it is a plain component, not the host's
// editor. Everything it edits lives in the processor's parameter tree.
class TarnAudioProcessorEditor : public juce::Component, public juce::Timer
{
public:
    // The picture of the spectrum with the band layout over it; crossovers and thresholds are
    // dragged here, bands selected, added and removed.
    class SpectrumView : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        // Which band-panel control the pointer is on.
        struct GuideKind
        {
            static constexpr int none = 0, threshold = 1, ratio = 2, knee = 3, timing = 4, range = 5, gain = 6,
                                 other = 7;
        };
        static constexpr int numPoints = 220;
        static constexpr int numBands = TarnAudioProcessor::numBandSlots;

        explicit SpectrumView (TarnAudioProcessorEditor& owner);
        // A window closed in the middle of a drag still ends the host's change gesture.
        ~SpectrumView() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // The plot in the view's own pixels: 20 Hz to 20 kHz across, 0 dB to -84 dB down; the
        // drawing and the mouse share these.
        static constexpr float plotLeft = 10.0f;
        static constexpr float plotTop = 8.0f;
        float plotWidth() const noexcept;
        float plotHeight() const noexcept;
        float plotBottom() const noexcept;
        float xOfHz (float hz) const noexcept;
        float yOfDb (float db) const noexcept;
        // The inverse of xOfHz, kept within 20 Hz ... 20 kHz.
        float hzOfX (float x) const noexcept;
        // Band j's edges on screen with n bands in use.
        float bandLeft (int band) const;
        float bandRight (int band, int bandsInUse) const;

        // Hit tests: -1 when nothing is hit.
        int crossoverAt (juce::Point<float> p) const;
        int bandAt (juce::Point<float> p) const;
        int thresholdAt (juce::Point<float> p) const;

        std::array<float, numPoints> inCurve {};
        std::array<float, numPoints> outCurve {};
        std::array<float, numBands> bandReduction {};
        std::array<float, numBands> bandLevel {};
        int guideKind = GuideKind::none;
        juce::String guideText;
        FamilyLookAndFeel* look = nullptr;
        bool audioActive = false;
        TarnAudioProcessorEditor& editor;
        int hoverCrossover = -1;
        int hoverThreshold = -1;
        int dragCrossover = -1;
        int dragThreshold = -1;

    private:
        void endDrag();
        float thresholdDb (int band) const;
        juce::MouseCursor cursorFor (int crossover, int threshold) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
    };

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

    explicit TarnAudioProcessorEditor (TarnAudioProcessor&);
    ~TarnAudioProcessorEditor() override;

    // The backdrop covers the editor; the band panel's texts go over it.
    void paintOverChildren (juce::Graphics&) override;
    void paintBackdrop (juce::Graphics&);
    void resized() override;
    void timerCallback() override;

    // Band management: the band layout lives in the parameters only.
    float crossoverHz (int crossover) const;
    // Sets a crossover and tells the host, without a gesture.
    void setCrossoverHz (int crossover, float hz);
    // Copies every parameter of one band to another, without gestures.
    void copyBand (int from, int to);
    // Splits a band at hz (at its middle for 0 or less), at least a factor 1.15 inside it.
    void addBand (int band, float hz);
    // Removes a band: its range joins the band above it (the one below for the top band).
    void removeBand (int band);
    // Points the band panel at selectedBand.
    void bindBand();

    // The "bands" parameter, rounded.
    int bandCount() const;
    // Whether the band panel has been bound to a band yet.
    bool isBound() const noexcept { return bandAttachments[0] != nullptr; }
    juce::RangedAudioParameter& parameter (const juce::String& id) const;
    float valueOf (const juce::String& id) const;

    // What the spectrum view shows about the band-panel control being pointed at: the press held
    // on `held` wins, else the pointer's `hovered`, and the first control in table order wins.
    struct Guide
    {
        int kind = SpectrumView::GuideKind::none;
        juce::String text;
    };
    Guide guideFor (const juce::Component* held, const juce::Component* hovered);

    std::array<juce::Slider*, 9> knobs() noexcept;

    TarnAudioProcessor& processor;
    family::DeltaControl deltaControl;
    family::LiveControl liveControl;
    family::SidechainControl sidechainControl;
    FamilyLookAndFeel look;
    Backdrop backdrop { *this };
    family::HelpTooltipWindow helpWindow;
    SpectrumView spectrum;
    SegmentedControl phaseControl;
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
    SegmentedSwitch modeSwitch { { "Compress", "Expand" } };
    ThemeButton themeButton;
    HelpButton helpButton;

    static constexpr std::size_t numBandKnobs = 8;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numBandKnobs> bandAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> soloAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    juce::AudioProcessorValueTreeState::SliderAttachment linkAttachment;
    // The band knobs' texts: binding a knob replaces them with the parameter's own.
    std::array<std::function<juce::String (double)>, numBandKnobs> valueTexts;
    family::HoldTracker holdTracker;
    juce::Rectangle<int> spectrumCard, bandPanel, bandTitleArea;
    std::array<juce::Rectangle<int>, 9> columnAreas;
    int selectedBand = 0;
    int bandsShown = 0;
    // Audio activity, the spectra and the band meters, filled into the view once per tick.
    SpectrumAnalysis analysis;

private:
    void setBandCount (int bands);
    const juce::Component* componentUnderMouse() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnAudioProcessorEditor)
};

// The frequency of a band edge or crossover: "250 Hz", "1.5 kHz", "12.5 kHz".
juce::String hzText (float hz);

namespace family
{
// A knob caption: upper case, muted, centred in a 14 px high row.
void drawCaption (juce::Graphics&, const FamilyLookAndFeel&, const juce::String&, juce::Rectangle<int>);

// The spectrum view's guide line: "THRESHOLD  -24.0 dB".
juce::String guideText (const juce::String& title, const juce::String& value);
} // namespace family
