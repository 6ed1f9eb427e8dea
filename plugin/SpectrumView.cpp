// The spectrum view: its geometry, drawing and mouse handling.
#include "kit/ui/TransferInset.h"
#include "plugin/PluginEditor.h"

#include <cmath>

namespace
{
constexpr float lnThousand = 6.9077554f; // ln (20000 / 20): the width of the axis
constexpr float crossoverReach = 6.0f;   // px either side of a crossover's line
constexpr float thresholdReach = 7.0f;   // px above and below a threshold line
constexpr float dragSpacing = 1.12f;     // how close a dragged crossover may come to its neighbours
constexpr float blockTop = 42.0f;        // where the reduction blocks hang from
constexpr float blockDepth = 74.0f;      // a block's height at 24 dB of reduction
constexpr float blockFullDb = 24.0f;
constexpr float noLevelDb = -100.0f; // band levels at or below this have no bar

juce::Colour withAlpha (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// A fraction as an alpha byte, rounded and pinned to 0 ... 255.
juce::Colour withFraction (juce::Colour c, float a)
{
    const auto byte = a <= 0.0f ? 0 : (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    return c.withAlpha ((juce::uint8) byte);
}

juce::String frequencyLabel (float hz)
{
    return hz >= 1000.0f ? juce::String (juce::roundToInt (hz / 1000.0f)) + "k" : juce::String (juce::roundToInt (hz));
}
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

View::~SpectrumView()
{
    endDrag();
}

void View::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void View::endDrag()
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

void View::paint (juce::Graphics& g)
{
    // No background: the editor's card shows through.
    const auto& palette = look != nullptr ? look->palette : familyPalette (*this);
    const auto width = plotWidth();
    const auto height = plotHeight();
    const auto bottom = plotBottom();
    const auto right = plotLeft + width;
    const auto small = familyFont (9.5f, false);
    const auto label = familyFont (10.5f, false);

    g.setFont (small);
    for (const auto hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        const auto x = xOfHz (hz);
        g.setColour (withAlpha (palette.track, 0xcc));
        g.drawLine (x, plotTop, x, bottom, 1.0f);
        g.setColour (palette.textMuted);
        g.drawText (frequencyLabel (hz),
                    juce::Rectangle<int> ((int) x - 20, (int) bottom + 1, 40, 12),
                    juce::Justification::centred,
                    false);
    }
    for (const auto db : { -12.0f, -24.0f, -36.0f, -48.0f, -60.0f, -72.0f })
    {
        const auto y = yOfDb (db);
        g.setColour (withAlpha (palette.track, 0xcc));
        g.drawLine (plotLeft, y, right, y, 1.0f);
        g.setColour (withAlpha (palette.textMuted, 0xcc));
        g.drawText (juce::String (juce::roundToInt (db)),
                    juce::Rectangle<int> (12, (int) y - 12, 30, 11),
                    juce::Justification::centredLeft,
                    false);
    }

    const auto n = editor.bandCount();
    const auto selected = editor.selectedBand;
    const auto paramOf = [this] (int band, const char* suffix)
    { return editor.valueOf (TarnAudioProcessor::bandId (band, suffix)); };

    for (int j = 0; j < n; ++j)
    {
        const auto left = bandLeft (j);
        const juce::Rectangle<float> tint (left, plotTop, bandRight (j, n) - left, height);
        if (j == selected)
            g.setColour (withAlpha (palette.accent, guideKind == GuideKind::other ? 0x61 : 0x29));
        else if (j % 2 == 0)
            g.setColour (withAlpha (palette.text, 0x09));
        else
            continue;
        g.fillRect (tint);
    }

    const auto xOfPoint = [&] (int i) { return plotLeft + (float) i * width / (float) (numPoints - 1); };
    juce::Path input;
    input.startNewSubPath (plotLeft, bottom);
    for (int i = 0; i < numPoints; ++i)
        input.lineTo (xOfPoint (i), yOfDb (inCurve[(std::size_t) i]));
    input.lineTo (right, bottom);
    input.closeSubPath();
    g.setColour (withAlpha (palette.textMuted, 0x47));
    g.fillPath (input);

    juce::Path output;
    output.startNewSubPath (xOfPoint (0), yOfDb (outCurve[0]));
    for (int i = 1; i < numPoints; ++i)
        output.lineTo (xOfPoint (i), yOfDb (outCurve[(std::size_t) i]));
    g.setColour (withAlpha (palette.text, 0xd9));
    g.strokePath (output, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int j = 0; j < n; ++j)
    {
        const auto index = (std::size_t) j;
        const auto left = bandLeft (j);
        const auto bw = bandRight (j, n) - left;
        const auto cx = left + bw / 2.0f;
        const auto bypassed = paramOf (j, "bypass") > 0.5f;
        const auto expanding = paramOf (j, "expand") > 0.5f;
        const auto thr = paramOf (j, "thr");
        const auto yThr = yOfDb (thr);
        const auto isSelected = j == selected;
        const auto aB = bypassed ? 0.35f : 1.0f;
        const auto aS = isSelected ? 1.0f : 0.7f;
        const auto base = isSelected ? palette.accent : palette.textMuted;
        const auto pointed = j == hoverThreshold || j == dragThreshold;

        const auto thick = pointed || (isSelected && guideKind == GuideKind::threshold);
        g.setColour (withFraction (base, aS * aB));
        g.drawLine (left + 5.0f, yThr, left + bw - 5.0f, yThr, thick ? 2.8f : 1.4f);

        if (pointed || isSelected)
        {
            g.setFont (small);
            g.setColour (withFraction (base, aB));
            g.drawText (juce::String (thr, 1) + (expanding ? " (below)" : ""),
                        juce::Rectangle<int> ((int) left + 6, (int) yThr - 13, (int) bw - 12, 11),
                        juce::Justification::centred,
                        false);
        }

        const auto level = bandLevel[index];
        const auto hasLevel = audioActive && level > noLevelDb;
        if (hasLevel)
        {
            const auto hw = juce::jmin (bw * 0.3f, 28.0f);
            g.setColour (withFraction (palette.text, aB * 0.8f));
            g.fillRoundedRectangle (cx - hw, yOfDb (level) - 1.5f, 2.0f * hw, 3.0f, 1.5f);
        }

        const auto reduction = bandReduction[index];
        const auto hasBlock = reduction > 0.05f;
        const auto rw = juce::jmin (bw * 0.22f, 20.0f);
        const auto rh = juce::jmax (juce::jmin (reduction / blockFullDb, 1.0f) * blockDepth, 3.0f);
        if (hasBlock)
        {
            g.setColour (withFraction (palette.accent, aB));
            g.fillRoundedRectangle (cx - rw, blockTop, 2.0f * rw, rh, 3.0f);
            g.setFont (label);
            g.setColour (withFraction (palette.text, aB));
            g.drawText ("-" + juce::String (reduction, 1),
                        juce::Rectangle<int> ((int) (cx - 28.0f), 29, 56, 12),
                        juce::Justification::centred,
                        false);
        }

        if (isSelected && guideKind >= GuideKind::ratio && guideKind <= GuideKind::gain)
        {
            const auto yL = hasLevel ? yOfDb (level) : yThr;
            g.setColour (palette.text);
            if (guideKind == GuideKind::ratio)
            {
                g.drawLine (cx, yThr, cx, yL, 3.0f);
                g.fillEllipse (cx - 4.0f, yThr - 4.0f, 8.0f, 8.0f);
                if (hasBlock)
                    g.drawRoundedRectangle (cx - rw, blockTop, 2.0f * rw, rh, 3.0f, 2.5f);
            }
            else if (guideKind == GuideKind::knee)
            {
                const auto k = paramOf (j, "knee");
                auto top = yOfDb (thr + k / 2.0f);
                auto h = yOfDb (thr - k / 2.0f) - top;
                if (h < 3.0f)
                {
                    top -= (3.0f - h) / 2.0f;
                    h = 3.0f;
                }
                g.setColour (withAlpha (palette.accent, 0x4c));
                g.fillRect (left + 5.0f, top, bw - 10.0f, h);
            }
            else if (guideKind == GuideKind::timing)
            {
                if (hasBlock)
                    g.drawRoundedRectangle (cx - rw, blockTop, 2.0f * rw, rh, 3.0f, 3.0f);
            }
            else if (guideKind == GuideKind::range)
            {
                const auto rr = juce::jmin (std::abs (paramOf (j, "range")) / blockFullDb, 1.0f) * blockDepth;
                g.setColour (withAlpha (palette.accent, 0x40));
                g.fillRoundedRectangle (cx - rw - 4.0f, blockTop, 2.0f * rw + 8.0f, juce::jmax (rr, 3.0f), 3.0f);
                g.setColour (palette.text);
                g.fillRect (cx - rw - 8.0f, blockTop + rr - 1.5f, 2.0f * rw + 16.0f, 3.0f);
            }
            else
            {
                g.fillRoundedRectangle (cx - 30.0f, yL - 3.0f, 60.0f, 6.0f, 3.0f);
            }
        }

        g.setFont (label.withExtraKerningFactor (0.1f));
        g.setColour (base);
        g.drawText ((bypassed ? "BYPASS " : "") + juce::String (j + 1),
                    juce::Rectangle<int> ((int) left, (int) bottom - 16, (int) bw, 12),
                    juce::Justification::centred,
                    false);
    }

    if ((guideKind == GuideKind::ratio || guideKind == GuideKind::knee) && paramOf (selected, "expand") <= 0.5f)
        family::drawTransferInset (g,
                                   palette,
                                   { 54.0f, bottom - 190.0f, 132.0f, 112.0f },
                                   paramOf (selected, "thr"),
                                   paramOf (selected, "ratio"),
                                   paramOf (selected, "knee"),
                                   guideKind == GuideKind::knee);

    for (int i = 0; i <= n - 2; ++i)
    {
        const auto hz = editor.crossoverHz (i);
        const auto x = xOfHz (hz);
        const auto active = i == hoverCrossover || i == dragCrossover;
        g.setColour (active ? palette.accent : withAlpha (palette.textMuted, 0xb2));
        g.drawLine (x, 20.0f, x, bottom, active ? 2.0f : 1.2f);

        const auto rim = active ? palette.accent : palette.textMuted;
        g.setColour (palette.panel);
        g.fillEllipse (x - 7.0f, 11.0f, 14.0f, 14.0f);
        g.setColour (rim);
        g.drawEllipse (x - 7.0f, 11.0f, 14.0f, 14.0f, 1.6f);
        g.setFont (small);
        g.drawText (hzText (hz), juce::Rectangle<int> ((int) x - 34, 26, 68, 11), juce::Justification::centred, false);
    }

    if (guideKind != GuideKind::none && guideText.isNotEmpty())
    {
        const auto font = label.withExtraKerningFactor (0.05f);
        const auto boxWidth = juce::GlyphArrangement::getStringWidth (font, guideText) + 12.0f;
        const auto band = juce::jlimit (0, juce::jmax (n - 1, 0), selected);
        const auto cx = (bandLeft (band) + bandRight (band, n)) / 2.0f;
        const auto x = cx - boxWidth / 2.0f < plotLeft ? plotLeft : juce::jmin (right - boxWidth, cx - boxWidth / 2.0f);
        auto cy = bottom - 34.0f;
        if (guideKind == GuideKind::threshold)
        {
            // Follows the threshold line, below it, within the plot's middle.
            const auto below = yOfDb (paramOf (selected, "thr")) + 14.0f;
            cy = below < 148.0f ? 148.0f : juce::jmin (bottom - 30.0f, below);
        }
        const juce::Rectangle<float> box (x, cy - 7.5f, boxWidth, 15.0f);
        g.setColour (withAlpha (palette.panel, 0xeb));
        g.fillRoundedRectangle (box, 7.5f);
        g.setFont (font);
        g.setColour (palette.accent);
        g.drawText (guideText, box, juce::Justification::centred, false);
    }

    if (! audioActive)
    {
        const auto upper = (int) (height * 0.55f);
        g.setColour (palette.textMuted);
        g.setFont (familyFont (12.0f, true));
        g.drawText ("play something to see the spectrum",
                    juce::Rectangle<int> (10,
                                          upper + 8,
                                          juce::roundToInt (width),
                                          juce::jmax (juce::roundToInt (height) - upper, 0)),
                    juce::Justification::centred,
                    false);
    }
}
