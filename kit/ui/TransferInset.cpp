/*
 * Paints the card back to front: background and border, unity line, the whole curve in a faint
 * tone, the highlighted stretch over it, and the dot last. The curve and its highlight come from
 * the same sampling lambda, so they coincide, and one dB-to-pixel mapping places them and the dot.
 */
#include "kit/ui/TransferInset.h"

#include "dsp/StaticCurve.h"

#include <algorithm>

namespace family
{
namespace
{
constexpr float floorDb = -48.0f;
constexpr int pieceSegments = 48;

// Output level of the compressor's static curve for an input level, all in dB.
float curveOut (float in, float threshold, float ratio, float knee) noexcept
{
    // The overshoot above the threshold, rounded off by the knee and scaled by the ratio's slope,
    // is what the compressor takes away from the input.
    return in - tarn::compressionSlope (ratio) * tarn::softKnee (in - threshold, knee);
}
} // namespace

void drawTransferInset (juce::Graphics& g,
                        const FamilyPalette& palette,
                        juce::Rectangle<float> area,
                        float threshold,
                        float ratio,
                        float knee,
                        bool kneeFocus)
{
    threshold = std::clamp (threshold, -40.0f, -4.0f);
    ratio = std::max (ratio, 1.0f);
    knee = std::max (knee, 0.0f);

    g.setColour (withAlphaByte (palette.panel, familyAlpha::solid));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (palette.track);
    g.drawRoundedRectangle (area, 8.0f, 1.2f);

    // The plot has a fixed size and only its corner follows the card, so an area smaller than
    // about 120 by 98 would let it spill over.
    const juce::Rectangle<float> plot (area.getX() + 12.0f, area.getY() + 14.0f, 108.0f, 84.0f);
    // Maps -48 dB to 0, -24 dB to 0.5 and 0 dB to 1; levels outside are held at the edge.
    const auto position = [] (float db) { return std::clamp ((db - floorDb) / -floorDb, 0.0f, 1.0f); };
    const auto pointAt = [&] (float in, float out)
    {
        return juce::Point<float> (plot.getX() + position (in) * plot.getWidth(),
                                   plot.getBottom() - position (out) * plot.getHeight());
    };

    g.setColour (withAlphaByte (palette.textMuted, familyAlpha::half));
    g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

    const auto strokePiece = [&] (float from, float to, float thickness)
    {
        juce::Path piece;
        for (int i = 0; i <= pieceSegments; ++i)
        {
            // Both ends are included, so 48 segments take 49 points; over the full range that is
            // one point per dB.
            const auto in = from + (float) i * (to - from) / (float) pieceSegments;
            const auto p = pointAt (in, curveOut (in, threshold, ratio, knee));
            if (i == 0)
                piece.startNewSubPath (p);
            else
                piece.lineTo (p);
        }
        g.strokePath (piece,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    g.setColour (withAlphaByte (palette.text, familyAlpha::veil));
    strokePiece (floorDb, 0.0f, 1.6f);

    g.setColour (palette.accent);
    if (kneeFocus)
    {
        // Even a hard knee gets a region wide enough to see.
        const auto width = std::max (knee, 2.0f);
        // The knee is centred on the threshold: 6 dB at -24 highlights -27 to -21 dB.
        strokePiece (threshold - width / 2.0f, threshold + width / 2.0f, 4.5f);
    }
    else
    {
        strokePiece (threshold, 0.0f, 3.5f);
    }

    g.setColour (palette.text);
    // Equal input and output put the dot on the unity line, at the corner a hard knee would have.
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (pointAt (threshold, threshold)));
}
} // namespace family
