// The spectrum view's geometry and mouse handling.
#include "plugin/PluginEditor.h"

#include <cmath>

namespace
{
constexpr float lnThousand = 6.9077554f; // ln (20000 / 20): the width of the axis
constexpr float crossoverReach = 6.0f;   // px either side of a crossover's line
constexpr float thresholdReach = 7.0f;   // px above and below a threshold line
constexpr float dragSpacing = 1.12f;     // how close a dragged crossover may come to its neighbours
} // namespace

using View = TarnAudioProcessorEditor::SpectrumView;

View::SpectrumView (TarnAudioProcessorEditor& owner)
    : editor (owner)
{
}

float View::plotWidth() const noexcept
{
    return (float) juce::jmax (getWidth() - 20, 0);
}

float View::plotHeight() const noexcept
{
    return (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 14, 0);
}

float View::plotBottom() const noexcept
{
    return plotTop + plotHeight();
}

float View::xOfHz (float hz) const noexcept
{
    if (! (hz >= 20.0f))
        return plotLeft;
    return plotLeft + plotWidth() * std::log (juce::jmin (hz, 20000.0f) / 20.0f) / lnThousand;
}

float View::yOfDb (float db) const noexcept
{
    return plotTop + juce::jlimit (0.0f, 1.0f, -db / 84.0f) * plotHeight();
}

float View::hzOfX (float x) const noexcept
{
    const auto width = plotWidth();
    if (width <= 0.0f)
        return 20.0f;
    const auto t = (x - plotLeft) / width;
    return t < 0.0f ? 20.0f : 20.0f * std::exp (juce::jmin (t, 1.0f) * lnThousand);
}

float View::bandLeft (int band) const
{
    return band == 0 ? plotLeft : xOfHz (editor.crossoverHz (band - 1));
}

float View::bandRight (int band, int bandsInUse) const
{
    return band == bandsInUse - 1 ? plotLeft + plotWidth() : xOfHz (editor.crossoverHz (band));
}

float View::thresholdDb (int band) const
{
    return editor.valueOf (TarnAudioProcessor::bandId (band, "thr"));
}

int View::crossoverAt (juce::Point<float> p) const
{
    const auto n = editor.bandCount();
    for (int i = 0; i <= n - 2; ++i)
        if (std::abs (p.x - xOfHz (editor.crossoverHz (i))) < crossoverReach)
            return i;
    return -1;
}

int View::bandAt (juce::Point<float> p) const
{
    const auto n = editor.bandCount();
    if (n < 1)
        return -1;
    const auto right = (float) getWidth() - 10.0f;
    if (n == 1)
        return p.x >= plotLeft && p.x < right ? 0 : -1;

    for (int j = 0; j < n; ++j)
    {
        const auto left = j == 0 ? plotLeft : xOfHz (editor.crossoverHz (j - 1));
        const auto end = j == n - 1 ? right : xOfHz (editor.crossoverHz (j));
        if (p.x >= left && p.x < end)
            return j;
    }
    return -1;
}

int View::thresholdAt (juce::Point<float> p) const
{
    const auto b = bandAt (p);
    if (b < 0)
        return -1;
    return std::abs (p.y - yOfDb (thresholdDb (b))) < thresholdReach ? b : -1;
}

juce::MouseCursor View::cursorFor (int crossover, int threshold) const
{
    if (crossover >= 0)
        return juce::MouseCursor::LeftRightResizeCursor;
    if (threshold >= 0)
        return juce::MouseCursor::UpDownResizeCursor;
    return juce::MouseCursor::NormalCursor;
}

void View::mouseMove (const juce::MouseEvent& e)
{
    // Crossovers come first, also where a threshold line crosses one.
    const auto c = crossoverAt (e.position);
    const auto t = c < 0 ? thresholdAt (e.position) : -1;
    if (c != hoverCrossover || t != hoverThreshold)
    {
        hoverCrossover = c;
        hoverThreshold = t;
        repaint();
    }
    setMouseCursor (cursorFor (c, t));
}

void View::mouseExit (const juce::MouseEvent&)
{
    hoverCrossover = -1;
    hoverThreshold = -1;
    repaint();
}

void View::mouseDown (const juce::MouseEvent& e)
{
    // A press on a crossover moves it and leaves the selection alone.
    dragCrossover = crossoverAt (e.position);
    if (dragCrossover >= 0)
    {
        dragThreshold = -1;
        editor.parameter (TarnAudioProcessor::crossoverId (dragCrossover)).beginChangeGesture();
        return;
    }

    dragThreshold = thresholdAt (e.position);
    if (const auto b = bandAt (e.position); b >= 0)
    {
        const auto s = juce::jmin (b, editor.bandCount() - 1);
        if (s != editor.selectedBand || ! editor.isBound())
        {
            editor.selectedBand = s;
            editor.bindBand();
        }
    }
    if (dragThreshold >= 0)
        editor.parameter (TarnAudioProcessor::bandId (dragThreshold, "thr")).beginChangeGesture();
}

void View::mouseDrag (const juce::MouseEvent& e)
{
    if (dragCrossover >= 0)
    {
        const auto i = dragCrossover;
        const auto n = editor.bandCount();
        const auto lo = i == 0 ? 20.0f : editor.crossoverHz (i - 1) * dragSpacing;
        const auto hi = i < n - 2 ? editor.crossoverHz (i + 1) / dragSpacing : 20000.0f;
        const auto f = hzOfX (e.position.x);
        // Neighbours closer than the spacing allows pin it to the lower limit.
        editor.setCrossoverHz (i, f < lo ? lo : juce::jmin (f, juce::jmax (hi, lo)));
    }
    else if (dragThreshold >= 0)
    {
        const auto height = plotHeight();
        const auto t = height > 0.0f ? (e.position.y - plotTop) / height : 0.0f;
        const auto db = t < 0.0f ? 0.0f : (t > 1.0f ? -84.0f : -84.0f * t);
        // The axis goes on to -84 dB, the threshold only to -60 dB.
        auto& p = editor.parameter (TarnAudioProcessor::bandId (dragThreshold, "thr"));
        p.setValueNotifyingHost (p.convertTo0to1 (juce::jlimit (-60.0f, 0.0f, db)));
    }
}

void View::mouseUp (const juce::MouseEvent&)
{
    if (dragCrossover >= 0)
        editor.parameter (TarnAudioProcessor::crossoverId (dragCrossover)).endChangeGesture();
    if (dragThreshold >= 0)
        editor.parameter (TarnAudioProcessor::bandId (dragThreshold, "thr")).endChangeGesture();
    dragCrossover = -1;
    dragThreshold = -1;
}

void View::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const auto c = crossoverAt (e.position); c >= 0)
    {
        // The band below the crossover goes; the band above takes its range.
        editor.removeBand (c);
        return;
    }
    if (thresholdAt (e.position) >= 0)
        return;
    if (const auto b = bandAt (e.position); b >= 0)
        editor.addBand (b, hzOfX (e.position.x));
}

void View::paint (juce::Graphics&)
{
    // The drawing arrives separately; until then the editor's card shows through.
}
