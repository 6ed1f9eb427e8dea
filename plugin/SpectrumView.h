#pragma once

#include "plugin/BandParameters.h"
#include "plugin/SpectrumAxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The picture of the spectrum with the band layout over it; crossovers and thresholds are dragged
// here, bands selected, added and removed. It knows the layout only through its Model.
class SpectrumView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numPoints = 220;
    static constexpr int numBands = numBandSlots;

    // What the view reads of the band layout, and what it asks to change.
    class Model
    {
    public:
        virtual ~Model() = default;

        virtual int bandCount() const = 0;
        virtual float crossoverHz (int crossover) const = 0;
        virtual float bandValue (int band, BandParam) const = 0;
        virtual int selectedBand() const = 0;
        virtual void selectBand (int band) = 0;

        // A drag is one host gesture, from begin to end.
        virtual void beginCrossoverDrag (int crossover) = 0;
        virtual void dragCrossover (int crossover, float hz) = 0;
        virtual void endCrossoverDrag (int crossover) = 0;
        virtual void beginThresholdDrag (int band) = 0;
        virtual void dragThreshold (int band, float db) = 0;
        virtual void endThresholdDrag (int band) = 0;

        // Splits a band at hz; removes a band (its range joins a neighbour).
        virtual void addBand (int band, float hz) = 0;
        virtual void removeBand (int band) = 0;
    };

    // Which band-panel control the pointer is on.
    struct GuideKind
    {
        static constexpr int none = 0, threshold = 1, ratio = 2, knee = 3, timing = 4, range = 5, gain = 6, other = 7;
    };

    // What the view shows about the band-panel control being pointed at.
    struct Guide
    {
        int kind = GuideKind::none;
        juce::String text;
    };

    // What was measured: the spectra in and out on the view's frequency grid, and each band's
    // level and reduction in dB.
    struct Measures
    {
        std::array<float, numPoints> inCurve {};
        std::array<float, numPoints> outCurve {};
        std::array<float, numBands> bandReduction {};
        std::array<float, numBands> bandLevel {};
        bool audioActive = false;
    };

    explicit SpectrumView (Model&);
    // A window closed in the middle of a drag still ends the host's change gesture.
    ~SpectrumView() override;

    void setMeasures (const Measures&);
    const Measures& getMeasures() const noexcept { return measures; }
    void setGuide (const Guide&);
    const Guide& getGuide() const noexcept { return guide; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The plot in the view's own pixels: 20 Hz to 20 kHz across, 0 dB to -84 dB down; the drawing
    // and the mouse share these.
    static constexpr float plotLeft = 10.0f;
    static constexpr float plotTop = 8.0f;
    static constexpr float lowestHz = spectrumAxes::lowestHz;
    static constexpr float highestHz = spectrumAxes::highestHz;
    static constexpr float floorDb = spectrumAxes::floorDb;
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

    // The crossover or threshold line under the pointer or being dragged; -1 for none.
    int hoveredCrossover() const noexcept { return hoverCrossover; }
    int hoveredThreshold() const noexcept { return hoverThreshold; }
    // Where the transfer inset goes: left of the plot, or at its right end when that covers less
    // of the selected band, whose marks it explains.
    juce::Rectangle<float> insetArea() const;

    // Where the view writes its texts, clear of each other, of the handles, overlays and view's
    // edges, and of their own band's meters. An empty box is a text left out for want of room.
    struct Labels
    {
        std::array<juce::Rectangle<float>, numBands - 1> crossover;
        std::array<juce::Rectangle<float>, numBands> threshold, reduction, number;
        std::array<juce::String, numBands> numberText;
        std::array<juce::Rectangle<float>, 8> frequency;
        std::array<juce::Rectangle<float>, 6> decibel;
        juce::Rectangle<float> hint;
    };
    Labels labels() const;
    // The handle at the top of a crossover's line, narrowed where neighbours come close.
    juce::Rectangle<float> handleArea (int crossover) const;
    // A band's level bar and reduction block; empty when not shown.
    juce::Rectangle<float> levelBarArea (int band) const;
    juce::Rectangle<float> blockArea (int band) const;
    // The pointed control's box, when shown.
    juce::Rectangle<float> guideBoxArea() const;
    bool insetShown() const;
    int draggedCrossover() const noexcept { return dragCrossoverIndex; }
    int draggedThreshold() const noexcept { return dragThresholdIndex; }

private:
    struct BandGeometry;

    void endDrag();
    juce::MouseCursor cursorFor (int crossover, int threshold) const;
    BandGeometry geometryOf (int band, int bandsInUse) const;

    // The passes of paint, back to front.
    void paintGrid (juce::Graphics&) const;
    void paintTints (juce::Graphics&) const;
    void paintCurves (juce::Graphics&) const;
    void paintBand (juce::Graphics&, int band) const;
    void paintBandGuide (juce::Graphics&, const BandGeometry&) const;
    void paintInset (juce::Graphics&) const;
    void paintCrossovers (juce::Graphics&) const;
    void paintTexts (juce::Graphics&, const Labels&) const;
    void paintGuideBox (juce::Graphics&) const;
    juce::String thresholdText (int band) const;

    Model& model;
    Measures measures;
    Guide guide;
    int hoverCrossover = -1;
    int hoverThreshold = -1;
    int dragCrossoverIndex = -1;
    int dragThresholdIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
