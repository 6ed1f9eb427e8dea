// The spectrum view: its geometry, drawing and mouse handling.
#include "plugin/SpectrumView.h"

#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/TransferInset.h"
#include "plugin/LabelPlacer.h"
#include "plugin/PluginEditor.h"

#include <cmath>

namespace
{
constexpr float lnThousand = 6.9077554f; // ln (highestHz / lowestHz): the width of the axis
constexpr float crossoverReach = 6.0f;   // px either side of a crossover's line
constexpr float thresholdReach = 7.0f;   // px above and below a threshold line
constexpr float blockTop = 42.0f;        // where the reduction blocks hang from
constexpr float blockDepth = 74.0f;      // a block's height at 24 dB of reduction
constexpr float blockFullDb = 24.0f;
constexpr float noLevelDb = -100.0f; // band levels at or below this have no bar
constexpr float lowestThresholdDb = -60.0f;
constexpr float labelRow = 26.0f; // the crossovers' values, under their handles
// A full-size handle is 14 px around this middle, so it spans 11 to 25 and ends just above the row
// of values at 26.
constexpr float handleMiddle = 18.0f;
constexpr float handleSize = 14.0f;
constexpr std::array<float, 8> gridHz { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f };
constexpr std::array<float, 6> gridDb { -12.0f, -24.0f, -36.0f, -48.0f, -60.0f, -72.0f };
constexpr auto idleHint = "play something to see the spectrum";

// A fraction as an alpha byte, rounded and pinned to 0 ... 255.
juce::Colour withFraction (juce::Colour c, float a)
{
    // The ends are tested before rounding, so products of several fractions can be passed in as
    // they are. For example 0.7 * 0.35 = 0.245 gives 62.
    const auto byte = a <= 0.0f ? 0 : (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    return c.withAlpha ((juce::uint8) byte);
}

// Whole kilohertz only: 2000 becomes "2k", but 1500 would also round to "2k". That suits the
// grid's round values; crossover values go through hzText instead.
juce::String frequencyLabel (float hz)
{
    return hz >= 1000.0f ? juce::String (juce::roundToInt (hz / 1000.0f)) + "k" : juce::String (juce::roundToInt (hz));
}

juce::Font smallFont()
{
    return family::familyFont (family::familyType::fine, false);
}

juce::Font labelFont()
{
    return family::familyFont (family::familyType::caption, false);
}

// The band numbers' font. labels() measures with it and paintTexts() draws with it, so the extra
// spacing has to come from here for the boxes to fit.
juce::Font numberFont()
{
    return labelFont().withExtraKerningFactor (0.1f);
}

juce::Font hintFont()
{
    return family::familyFont (family::familyType::body, true);
}

// A box that just holds text, centred on x, with 2 px to spare either side.
juce::Rectangle<float> textBox (const juce::Font& font, const juce::String& text, float x, float y, float height)
{
    // Rounded up and widened by 4 px, so a text measured at 20.3 px gets a box of 25 px. The
    // drawing later uses this same box, without an ellipsis.
    const auto width = std::ceil (juce::GlyphArrangement::getStringWidth (font, text)) + 4.0f;
    return { x - width / 2.0f, y, width, height };
}

// Keeps a candidate only where it lies inside the area; an empty box is never placed.
juce::Rectangle<float> within (juce::Rectangle<float> area, juce::Rectangle<float> box)
{
    // The empty rectangle stands for "no such candidate". It lets a caller list every position it
    // would like and leave out the impossible ones without branching.
    return area.contains (box) ? box : juce::Rectangle<float> {};
}
} // namespace

using View = SpectrumView;

// One band's place and state, as its drawing needs them.
struct SpectrumView::BandGeometry
{
    // Filled by geometryOf() from the model and the latest measures. It is rebuilt on each call,
    // so nothing here outlives a change of band count or size.
    int band;
    float left, width, centre;
    float threshold, yThreshold;
    bool bypassed, expanding, selected;
    float level, reduction;
    bool hasLevel, hasBlock;
    // Both are filled in even when hasBlock is false. The guide for the range control draws at the
    // block's width whether or not there is a reduction to show.
    float blockHalfWidth, blockHeight;
};

View::SpectrumView (Model& layout)
    : model (layout)
{
}

void View::setMeasures (const Measures& m)
{
    // Only stores the values; no repaint is requested here, so they show at the next paint.
    measures = m;
}

void View::setGuide (const Guide& g)
{
    guide = g;
}

float View::plotWidth() const noexcept
{
    // Pinned at zero so that a view without a size yet gives an empty plot rather than a negative
    // width, which would turn the axis round.
    return (float) juce::jmax (getWidth() - 20, 0);
}

float View::plotHeight() const noexcept
{
    // 16 px and then 14 px come off the height, each step pinned at zero: a view 300 px high has a
    // plot of 270 px, and one under 30 px has none.
    return (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 14, 0);
}

float View::plotBottom() const noexcept
{
    return plotTop + plotHeight();
}

float View::xOfHz (float hz) const noexcept
{
    // Written as a negated comparison so that NaN also lands on the left edge, as do zero and
    // negative frequencies, which never reach the logarithm.
    if (! (hz >= lowestHz))
        return plotLeft;
    // Equal ratios take equal widths: 200 Hz is ten times the lowest value, and ln 10 / ln 1000
    // puts it a third of the way across. Anything above the highest frequency stays on the right
    // edge.
    return plotLeft + plotWidth() * std::log (juce::jmin (hz, highestHz) / lowestHz) / lnThousand;
}

float View::yOfDb (float db) const noexcept
{
    // Both db and floorDb are negative inside the range, so their ratio runs from 0 at the top to
    // 1 at the bottom: -42 dB sits halfway down. Levels above 0 dB give a negative ratio and stay
    // on the top edge.
    return plotTop + juce::jlimit (0.0f, 1.0f, db / floorDb) * plotHeight();
}

float View::hzOfX (float x) const noexcept
{
    const auto width = plotWidth();
    // Without a width there is no position to convert, and the division below would fail.
    if (width <= 0.0f)
        return lowestHz;
    // The inverse of xOfHz() inside the plot. Halfway across gives 20 * exp (3.454), about 632 Hz;
    // positions outside the plot give the nearest end of the axis.
    const auto t = (x - plotLeft) / width;
    return t < 0.0f ? lowestHz : lowestHz * std::exp (juce::jmin (t, 1.0f) * lnThousand);
}

float View::bandLeft (int band) const
{
    // Crossover i lies between bands i and i + 1, so a band's left edge is the crossover numbered
    // one less. The first band has none and starts at the plot's edge.
    return band == 0 ? plotLeft : xOfHz (model.crossoverHz (band - 1));
}

float View::bandRight (int band, int bandsInUse) const
{
    // The last band has no crossover above it and ends with the plot. The count is passed in, so
    // the caller and this test agree on which band is last.
    return band == bandsInUse - 1 ? plotLeft + plotWidth() : xOfHz (model.crossoverHz (band));
}

int View::crossoverAt (juce::Point<float> p) const
{
    const auto n = model.bandCount();
    // n bands have n - 2 as their last crossover index, so a single band skips the loop. Only x is
    // compared, which makes a crossover grabbable over its whole height; where two reaches
    // overlap, the lower crossover wins.
    for (int i = 0; i <= n - 2; ++i)
        if (std::abs (p.x - xOfHz (model.crossoverHz (i))) < crossoverReach)
            return i;
    return -1;
}

int View::bandAt (juce::Point<float> p) const
{
    // Only x decides the band; the height of the point is ignored. Points left or right of the
    // bands give -1, which callers must test before using the result as an index.
    const auto n = model.bandCount();
    if (n < 1)
        return -1;
    const auto right = (float) getWidth() - 10.0f;
    if (n == 1)
        return p.x >= plotLeft && p.x < right ? 0 : -1;

    for (int j = 0; j < n; ++j)
    {
        const auto left = j == 0 ? plotLeft : xOfHz (model.crossoverHz (j - 1));
        const auto end = j == n - 1 ? right : xOfHz (model.crossoverHz (j));
        // The left edge counts and the right one does not, so a point exactly on a crossover
        // belongs to the band above it and to no other.
        if (p.x >= left && p.x < end)
            return j;
    }
    return -1;
}

int View::thresholdAt (juce::Point<float> p) const
{
    // Only the line of the band under the pointer is considered, so a neighbour's threshold at the
    // same height cannot be picked up across a crossover.
    const auto b = bandAt (p);
    if (b < 0)
        return -1;
    return std::abs (p.y - yOfDb (model.bandValue (b, BandParam::threshold))) < thresholdReach ? b : -1;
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
    // Mouse moves are frequent and a repaint lays out all the labels again, so one is requested
    // only when what is pointed at changes.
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
    dragCrossoverIndex = crossoverAt (e.position);
    if (dragCrossoverIndex >= 0)
    {
        // endDrag() closes whichever drags have an index set, so an old threshold index left here
        // would end a drag this press never began.
        dragThresholdIndex = -1;
        model.beginCrossoverDrag (dragCrossoverIndex);
        return;
    }

    // A press on a threshold line does two things: it selects the band and then begins the drag. A
    // press elsewhere in a band only selects it.
    dragThresholdIndex = thresholdAt (e.position);
    if (const auto b = bandAt (e.position); b >= 0)
        model.selectBand (juce::jmin (b, model.bandCount() - 1));
    if (dragThresholdIndex >= 0)
        model.beginThresholdDrag (dragThresholdIndex);
}

void View::mouseDrag (const juce::MouseEvent& e)
{
    if (dragCrossoverIndex >= 0)
    {
        const auto i = dragCrossoverIndex;
        const auto n = model.bandCount();
        // The spacing is a ratio rather than a number of Hz, so on the log axis it is the same
        // distance in pixels wherever the crossover stands. The first crossover has no lower
        // neighbour and may go down to the axis's end.
        const auto lo = i == 0 ? lowestHz : model.crossoverHz (i - 1) * dragSpacing;
        // Crossover n - 2 is the last one, so only those before it have an upper neighbour to keep
        // away from.
        const auto hi = i < n - 2 ? model.crossoverHz (i + 1) / dragSpacing : highestHz;
        const auto f = hzOfX (e.position.x);
        // Neighbours closer than the spacing allows pin it to the lower limit.
        model.dragCrossover (i, f < lo ? lo : juce::jmin (f, juce::jmax (hi, lo)));
    }
    else if (dragThresholdIndex >= 0)
    {
        const auto height = plotHeight();
        // The pointer may leave the plot during a drag, so the fraction can fall outside 0 to 1;
        // the next line pins it. Halfway down gives -42 dB, while 0.8 gives -67.2 dB, which the
        // threshold's own limit then raises to -60 dB. With no height the result is 0 dB.
        const auto t = height > 0.0f ? (e.position.y - plotTop) / height : 0.0f;
        const auto db = t < 0.0f ? 0.0f : (t > 1.0f ? floorDb : floorDb * t);
        // The axis goes on to -84 dB, the threshold only to -60 dB.
        model.dragThreshold (dragThresholdIndex, juce::jlimit (lowestThresholdDb, 0.0f, db));
    }
}

View::~SpectrumView()
{
    // Closes a drag that is still open when the view goes away, so the model gets an end for each
    // begin. The model must therefore still be alive at this point.
    endDrag();
}

void View::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void View::endDrag()
{
    // Every begin sent by mouseDown() is matched here. The indices are cleared afterwards, so a
    // second call, such as the destructor's after a mouseUp(), sends nothing.
    if (dragCrossoverIndex >= 0)
        model.endCrossoverDrag (dragCrossoverIndex);
    if (dragThresholdIndex >= 0)
        model.endThresholdDrag (dragThresholdIndex);
    dragCrossoverIndex = -1;
    dragThresholdIndex = -1;
}

void View::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE delivers the double click after mouseUp(), so the drag opened by the press has ended
    // before the band indices shift. The tests run in the same order as for a press: crossover,
    // threshold line, then open band.
    if (const auto c = crossoverAt (e.position); c >= 0)
    {
        // The band below the crossover goes; the band above takes its range.
        model.removeBand (c);
        return;
    }
    // A double click on a threshold line changes nothing; without this test it would fall through
    // and split the band.
    if (thresholdAt (e.position) >= 0)
        return;
    if (const auto b = bandAt (e.position); b >= 0)
        model.addBand (b, hzOfX (e.position.x));
}

void View::paint (juce::Graphics& g)
{
    // No background: the editor's card shows through. Lines, curves and meters leave a gap where
    // a text is written, so every text reads on the card alone.
    const auto placed = labels();
    // Used for two separate passes, because the tints between them are drawn without gaps: a flat
    // tint behind a text does not hurt its legibility, and holes in it would show.
    const auto clearOfTexts = [&placed] (juce::Graphics& clipped)
    {
        const auto cut = [&clipped] (juce::Rectangle<float> box)
        {
            // The clip works in whole pixels, so the box is rounded outwards: one from 10.4 to
            // 20.2 clears 10 to 21. Empty boxes belong to texts that found no place and must cut
            // nothing.
            if (! box.isEmpty())
                clipped.excludeClipRegion (box.getSmallestIntegerContainer());
        };
        for (const auto& box : placed.crossover)
            cut (box);
        for (const auto* boxes : { &placed.threshold, &placed.reduction, &placed.number })
            for (const auto& box : *boxes)
                cut (box);
        for (const auto& box : placed.frequency)
            cut (box);
        for (const auto& box : placed.decibel)
            cut (box);
        cut (placed.hint);
    };
    {
        // The saved state restores the full clip at the end of the scope. Without it the gaps
        // would also cut into the tints and the texts themselves.
        const juce::Graphics::ScopedSaveState state (g);
        clearOfTexts (g);
        paintGrid (g);
    }
    paintTints (g);
    {
        const juce::Graphics::ScopedSaveState state (g);
        clearOfTexts (g);
        paintCurves (g);
        for (int j = 0; j < model.bandCount(); ++j)
            paintBand (g, j);
        paintCrossovers (g);
    }
    // The texts come after the curves and outside their clip, since that clip excludes exactly the
    // boxes they are written in. The inset and the guide box follow and lie on top.
    paintTexts (g, placed);
    paintInset (g);
    paintGuideBox (g);
}

void View::paintGrid (juce::Graphics& g) const
{
    const auto& palette = family::familyPalette (*this);
    g.setColour (family::withAlphaByte (palette.track, family::familyAlpha::readable));
    for (const auto hz : gridHz)
        g.drawLine (xOfHz (hz), plotTop, xOfHz (hz), plotBottom(), 1.0f);
    for (const auto db : gridDb)
        g.drawLine (plotLeft, yOfDb (db), plotLeft + plotWidth(), yOfDb (db), 1.0f);
}

void View::paintTints (juce::Graphics& g) const
{
    const auto& palette = family::familyPalette (*this);
    const auto n = model.bandCount();
    const auto selected = model.selectedBand();
    for (int j = 0; j < n; ++j)
    {
        const auto left = bandLeft (j);
        const juce::Rectangle<float> tint (left, plotTop, bandRight (j, n) - left, plotHeight());
        // Selection is tested before the alternation, so the selected band has the accent tint
        // whatever its number. Of the others, every second one is tinted, which keeps neighbours
        // distinguishable.
        if (j == selected)
            g.setColour (family::withAlphaByte (palette.accent,
                                                guide.kind == GuideKind::other ? family::familyAlpha::guide
                                                                               : family::familyAlpha::faint));
        else if (j % 2 == 0)
            g.setColour (family::withAlphaByte (palette.text, family::familyAlpha::trace));
        else
            continue;
        g.fillRect (tint);
    }
}

void View::paintCurves (juce::Graphics& g) const
{
    const auto& palette = family::familyPalette (*this);
    const auto width = plotWidth();
    const auto bottom = plotBottom();
    // The analysis points are evenly spaced on the same log axis, so the index alone gives x.
    // Dividing by one less than the count puts the first point on the left edge and the last on
    // the right.
    const auto xOfPoint = [&] (int i) { return plotLeft + (float) i * width / (float) (numPoints - 1); };

    juce::Path input;
    // The input is a filled shape, so its path starts and ends on the bottom edge; the output
    // below is an open line and starts at its first point.
    input.startNewSubPath (plotLeft, bottom);
    for (int i = 0; i < numPoints; ++i)
        input.lineTo (xOfPoint (i), yOfDb (measures.inCurve[(std::size_t) i]));
    input.lineTo (plotLeft + width, bottom);
    input.closeSubPath();
    g.setColour (family::withAlphaByte (palette.textMuted, family::familyAlpha::grid));
    g.fillPath (input);

    juce::Path output;
    output.startNewSubPath (xOfPoint (0), yOfDb (measures.outCurve[0]));
    for (int i = 1; i < numPoints; ++i)
        output.lineTo (xOfPoint (i), yOfDb (measures.outCurve[(std::size_t) i]));
    g.setColour (family::withAlphaByte (palette.text, family::familyAlpha::readout));
    g.strokePath (output, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

View::BandGeometry View::geometryOf (int band, int bandsInUse) const
{
    BandGeometry b {};
    b.band = band;
    b.left = bandLeft (band);
    b.width = bandRight (band, bandsInUse) - b.left;
    b.centre = b.left + b.width / 2.0f;
    b.threshold = model.bandValue (band, BandParam::threshold);
    b.yThreshold = yOfDb (b.threshold);
    b.bypassed = model.bandValue (band, BandParam::bypass) > 0.5f;
    b.expanding = model.bandValue (band, BandParam::expand) > 0.5f;
    b.selected = band == model.selectedBand();
    b.level = measures.bandLevel[(std::size_t) band];
    // A level needs both arriving audio and a value above the limit, so the bar goes as soon as
    // audio stops, even while the smoothed level is still falling. The reduction block does not
    // depend on audio.
    b.hasLevel = measures.audioActive && b.level > noLevelDb;
    b.reduction = measures.bandReduction[(std::size_t) band];
    b.hasBlock = b.reduction > 0.05f;
    // 22 percent of the band either side of its centre, up to 20 px: a band 60 px wide gives 13.2
    // px, and from about 91 px the cap applies.
    b.blockHalfWidth = juce::jmin (b.width * 0.22f, 20.0f);
    // 12 dB of reduction gives 37 px, and 24 dB or more gives 74 px. Below about 1 dB the height
    // stays at 3 px so that a small reduction is still visible.
    b.blockHeight = juce::jmax (juce::jmin (b.reduction / blockFullDb, 1.0f) * blockDepth, 3.0f);
    return b;
}

juce::Rectangle<float> View::levelBarArea (int band) const
{
    const auto b = geometryOf (band, model.bandCount());
    // An empty area means there is no bar. labels() hands this area to the placer as something to
    // avoid, so drawing and label placement share one geometry.
    if (! b.hasLevel)
        return {};
    const auto hw = juce::jmin (b.width * 0.3f, 28.0f);
    // The bar is 3 px high with its middle on the level, so it lines up with a threshold line of
    // the same value.
    return { b.centre - hw, yOfDb (b.level) - 1.5f, 2.0f * hw, 3.0f };
}

juce::Rectangle<float> View::blockArea (int band) const
{
    const auto b = geometryOf (band, model.bandCount());
    if (! b.hasBlock)
        return {};
    return { b.centre - b.blockHalfWidth, blockTop, 2.0f * b.blockHalfWidth, b.blockHeight };
}

juce::String View::thresholdText (int band) const
{
    // Used both for measuring the box and for writing into it, so the two cannot differ. An
    // expanding band reads for example "-40.0 (below)".
    return juce::String (model.bandValue (band, BandParam::threshold), 1) +
           (model.bandValue (band, BandParam::expand) > 0.5f ? " (below)" : "");
}

// A band's threshold line, its level bar, its reduction block and the guide for the control being
// pointed at; its texts are written with the others.
void View::paintBand (juce::Graphics& g, int band) const
{
    const auto& palette = family::familyPalette (*this);
    const auto b = geometryOf (band, model.bandCount());
    // The fades multiply: an unselected, bypassed band has its line at 0.7 * 0.35, about a quarter
    // of full strength. The bar and the block follow only the bypass fade.
    const auto aB = b.bypassed ? 0.35f : 1.0f;
    const auto aS = b.selected ? 1.0f : 0.7f;
    const auto base = b.selected ? palette.accent : palette.textMuted;
    // The dragged band counts as pointed at too, because the pointer can leave the line during a
    // drag, for instance once the threshold has reached its limit.
    const auto pointed = band == hoverThreshold || band == dragThresholdIndex;

    const auto thick = pointed || (b.selected && guide.kind == GuideKind::threshold);
    g.setColour (withFraction (base, aS * aB));
    g.drawLine (b.left + 5.0f, b.yThreshold, b.left + b.width - 5.0f, b.yThreshold, thick ? 2.8f : 1.4f);

    if (b.hasLevel)
    {
        g.setColour (withFraction (palette.text, aB * 0.8f));
        g.fillRoundedRectangle (levelBarArea (band), 1.5f);
    }

    if (b.hasBlock)
    {
        g.setColour (withFraction (palette.accent, aB));
        g.fillRoundedRectangle (blockArea (band), 3.0f);
    }

    // This relies on the order of GuideKind. A new kind declared between ratio and gain would
    // reach paintBandGuide() and be drawn by its last branch. The threshold kind is shown by the
    // thicker line above.
    if (b.selected && guide.kind >= GuideKind::ratio && guide.kind <= GuideKind::gain)
        paintBandGuide (g, b);
}

// What the pointed band-panel control changes, drawn on the selected band.
void View::paintBandGuide (juce::Graphics& g, const BandGeometry& b) const
{
    const auto& palette = family::familyPalette (*this);
    const auto cx = b.centre;
    const auto rw = b.blockHalfWidth;
    const auto rh = b.blockHeight;
    // Without a level the threshold takes its place, so the ratio guide shrinks to its dot on the
    // line and the last branch draws its bar on the threshold.
    const auto yL = b.hasLevel ? yOfDb (b.level) : b.yThreshold;
    g.setColour (palette.text);
    if (guide.kind == GuideKind::ratio)
    {
        g.drawLine (cx, b.yThreshold, cx, yL, 3.0f);
        g.fillEllipse (cx - 4.0f, b.yThreshold - 4.0f, 8.0f, 8.0f);
        if (b.hasBlock)
            g.drawRoundedRectangle (cx - rw, blockTop, 2.0f * rw, rh, 3.0f, 2.5f);
    }
    else if (guide.kind == GuideKind::knee)
    {
        const auto k = model.bandValue (b.band, BandParam::knee);
        // The knee is centred on the threshold: at -20 dB with a knee of 6 dB the strip runs from
        // -17 to -23 dB. Near 0 dB the axis cuts off its upper part.
        auto top = yOfDb (b.threshold + k / 2.0f);
        auto h = yOfDb (b.threshold - k / 2.0f) - top;
        if (h < 3.0f)
        {
            // Grown by the same amount above and below, so a hard knee still shows as a 3 px strip
            // centred on the line.
            top -= (3.0f - h) / 2.0f;
            h = 3.0f;
        }
        g.setColour (family::withAlphaByte (palette.accent, family::familyAlpha::soft));
        g.fillRect (b.left + 5.0f, top, b.width - 10.0f, h);
    }
    else if (guide.kind == GuideKind::timing)
    {
        if (b.hasBlock)
            g.drawRoundedRectangle (cx - rw, blockTop, 2.0f * rw, rh, 3.0f, 3.0f);
    }
    else if (guide.kind == GuideKind::range)
    {
        const auto range = model.bandValue (b.band, BandParam::range);
        // The sign is dropped, as only the size of the range matters for the depth. It uses the
        // block's own scale, so the mark sits where the block would end at that reduction: 12 dB
        // is 37 px down.
        const auto rr = juce::jmin (std::abs (range) / blockFullDb, 1.0f) * blockDepth;
        g.setColour (family::withAlphaByte (palette.accent, family::familyAlpha::quarter));
        g.fillRoundedRectangle (cx - rw - 4.0f, blockTop, 2.0f * rw + 8.0f, juce::jmax (rr, 3.0f), 3.0f);
        g.setColour (palette.text);
        g.fillRect (cx - rw - 8.0f, blockTop + rr - 1.5f, 2.0f * rw + 16.0f, 3.0f);
    }
    else
    {
        g.fillRoundedRectangle (cx - 30.0f, yL - 3.0f, 60.0f, 6.0f, 3.0f);
    }
}

// The selected band's transfer curve, while ratio or knee is pointed at (compressing only).
bool View::insetShown() const
{
    // Shared by paintInset() and labels(), so that space is kept free exactly when the inset is
    // drawn.
    return (guide.kind == GuideKind::ratio || guide.kind == GuideKind::knee) &&
           model.bandValue (model.selectedBand(), BandParam::expand) <= 0.5f;
}

void View::paintInset (juce::Graphics& g) const
{
    const auto selected = model.selectedBand();
    if (! insetShown())
        return;
    family::drawTransferInset (g,
                               family::familyPalette (*this),
                               insetArea(),
                               model.bandValue (selected, BandParam::threshold),
                               model.bandValue (selected, BandParam::ratio),
                               model.bandValue (selected, BandParam::knee),
                               guide.kind == GuideKind::knee);
}

juce::Rectangle<float> View::insetArea() const
{
    // Two places at the same height, one near each side of the plot. The inset ends 78 px above
    // the plot's bottom, which leaves the rows of band numbers and guide text free.
    const juce::Rectangle<float> atLeft { 54.0f, plotBottom() - 190.0f, 132.0f, 112.0f };
    const auto atRight = atLeft.withX (plotLeft + plotWidth() - 12.0f - atLeft.getWidth());
    const auto selected = model.selectedBand();
    const auto left = bandLeft (selected);
    const auto right = bandRight (selected, model.bandCount());
    const auto covered = [left, right] (juce::Rectangle<float> r)
    { return juce::jmax (0.0f, juce::jmin (r.getRight(), right) - juce::jmax (r.getX(), left)); };
    // The side that hides less of the selected band wins, so its meters stay in view while the
    // control is moved. A tie, such as a band that covers both, keeps the left.
    return covered (atRight) < covered (atLeft) ? atRight : atLeft;
}

juce::Rectangle<float> View::handleArea (int crossover) const
{
    const auto n = model.bandCount();
    const auto x = xOfHz (model.crossoverHz (crossover));
    // The gap starts at the full size plus 2 px, so a crossover without near neighbours gets a 14
    // px handle. One 10 px away reduces it to 8 px, and the size never drops below 4 px.
    auto gap = handleSize + 2.0f;
    if (crossover > 0)
        gap = juce::jmin (gap, x - xOfHz (model.crossoverHz (crossover - 1)));
    if (crossover < n - 2)
        gap = juce::jmin (gap, xOfHz (model.crossoverHz (crossover + 1)) - x);
    // Neighbours at the dragging limit keep a pixel between their handles.
    const auto size = juce::jlimit (4.0f, handleSize, gap - 2.0f);
    return { x - size / 2.0f, handleMiddle - size / 2.0f, size, size };
}

void View::paintCrossovers (juce::Graphics& g) const
{
    const auto& palette = family::familyPalette (*this);
    const auto bottom = plotBottom();
    for (int i = 0; i <= model.bandCount() - 2; ++i)
    {
        const auto x = xOfHz (model.crossoverHz (i));
        const auto active = i == hoverCrossover || i == dragCrossoverIndex;
        g.setColour (active ? palette.accent : family::withAlphaByte (palette.textMuted, family::familyAlpha::strong));
        // The line starts inside the handle, and the filled handle drawn next covers that part, so
        // it appears to hang from the circle's edge at any handle size.
        g.drawLine (x, handleMiddle + 2.0f, x, bottom, active ? 2.0f : 1.2f);

        const auto handle = handleArea (i);
        g.setColour (palette.panel);
        g.fillEllipse (handle);
        g.setColour (active ? palette.accent : palette.textMuted);
        g.drawEllipse (handle, 1.6f);
    }
}

View::Labels View::labels() const
{
    Labels out;
    LabelPlacer placer (getLocalBounds().toFloat());
    const juce::Rectangle<float> plot (plotLeft, plotTop, plotWidth(), plotHeight());
    const auto n = model.bandCount();
    // Fixed areas are reserved before any text is placed. From here on the order of the calls is
    // the order of priority, so moving a block changes which texts give way in a crowded view.
    placer.keepClear (guideBoxArea());
    if (insetShown())
        placer.keepClear (insetArea());
    for (int i = 0; i <= n - 2; ++i)
        placer.keepClear (handleArea (i));

    // Crossover values: the one pointed at or dragged first, then the rest from low to high.
    const auto active = dragCrossoverIndex >= 0 ? dragCrossoverIndex : hoverCrossover;
    const auto placeCrossover = [&] (int i)
    {
        auto box =
            textBox (smallFont(), hzText (model.crossoverHz (i)), xOfHz (model.crossoverHz (i)), labelRow, 11.0f);
        // Near the ends of the axis the centred box would stick out of the view, so it slides
        // inwards. The inner maximum keeps the upper limit from falling below zero when the view
        // is narrower than the text.
        box.setX (juce::jlimit (0.0f, juce::jmax ((float) getWidth() - box.getWidth(), 0.0f), box.getX()));
        out.crossover[(std::size_t) i] = placer.place ({ box });
    };
    if (active >= 0 && active <= n - 2)
        placeCrossover (active);
    for (int i = 0; i <= n - 2; ++i)
        if (i != active)
            placeCrossover (i);

    // Threshold values, of the selected band and of one pointed at: at the band's left above the
    // line where its meters are not, else at its right, its middle, or below the line; a narrow
    // band near 0 dB has its value under the crossovers' values, or under its block.
    const auto pointed = dragThresholdIndex >= 0 ? dragThresholdIndex : hoverThreshold;
    for (const auto band : { model.selectedBand(), pointed })
    {
        // Skips the pointed entry when nothing is pointed at, and when it is the selected band
        // whose value already has its place.
        if (band < 0 || band >= n || ! out.threshold[(std::size_t) band].isEmpty())
            continue;
        const auto b = geometryOf (band, n);
        const auto box = textBox (smallFont(), thresholdText (band), 0.0f, 0.0f, 11.0f);
        // The box was made around x = 0, so its left edge is minus half its width. For a 40 px
        // box, atLeft is the band's left + 29, a centre that makes the text start 9 px inside the
        // band; atRight mirrors this.
        const auto atLeft = b.left + 9.0f - box.getX(), atRight = b.left + b.width - 9.0f + box.getX();
        // These are top edges of an 11 px box: the upper one ends 2 px above the line, the lower
        // one starts 3 px below it.
        const auto above = b.yThreshold - 13.0f, below = b.yThreshold + 3.0f;
        const auto at = [&] (float x, float y)
        {
            const auto half = box.getWidth() / 2.0f;
            // Slides the box sideways into the plot but never vertically. A box above a line at 0
            // dB therefore fails the test below and comes back empty, which leaves that candidate
            // out.
            const auto inside =
                juce::jlimit (plot.getX() + half, juce::jmax (plot.getRight() - half, plot.getX() + half), x);
            return within (plot, box.withCentre ({ inside, y + 5.5f }));
        };
        const auto centre = b.centre;
        const auto underValues = labelRow + 13.0f;
        // Without a block its area is empty and its bottom is 0, so the maximum picks the row
        // under the crossover values. A block of 12 dB ends at 79 and moves the text to 81.
        const auto underBlock = juce::jmax (underValues, blockArea (band).getBottom() + 2.0f);
        out.threshold[(std::size_t) band] = placer.place ({ at (atLeft, above),
                                                            at (atRight, above),
                                                            at (centre, above),
                                                            at (atLeft, below),
                                                            at (atRight, below),
                                                            at (centre, below),
                                                            at (centre, underValues),
                                                            at (centre, underBlock) },
                                                          { levelBarArea (band), blockArea (band) });
    }

    // Each band's reduction over its block, and its number (shortened before it is left out).
    for (int j = 0; j < n; ++j)
    {
        const auto b = geometryOf (j, n);
        if (b.hasBlock)
            out.reduction[(std::size_t) j] =
                placer.place ({ textBox (labelFont(), "-" + juce::String (b.reduction, 1), b.centre, 29.0f, 12.0f) });

        // A number must fit between its own band's edges, as one that reached into the neighbour
        // would seem to belong there. The column spans the full height, so only the width can rule
        // it out.
        const juce::Rectangle<float> column (b.left, 0.0f, b.width, (float) getHeight());
        const auto number = juce::String (j + 1);
        const auto full = (b.bypassed ? "BYPASS " : "") + number;
        const auto y = plotBottom() - 16.0f;
        out.number[(std::size_t) j] =
            placer.place ({ within (column, textBox (numberFont(), full, b.centre, y, 12.0f)),
                            within (column, textBox (numberFont(), number, b.centre, y, 12.0f)) });
        // The placer returns a box, not which candidate it took, so the width tells them apart:
        // wider than the bare number means the long text was placed. An empty box has width 0 and
        // falls to the number.
        out.numberText[(std::size_t) j] =
            out.number[(std::size_t) j].getWidth() > textBox (numberFont(), number, 0.0f, 0.0f, 12.0f).getWidth()
                ? full
                : number;
    }

    // The axes' values, and the hint while nothing plays.
    for (std::size_t k = 0; k < gridHz.size(); ++k)
        out.frequency[k] = placer.place (
            { textBox (smallFont(), frequencyLabel (gridHz[k]), xOfHz (gridHz[k]), plotBottom() + 1.0f, 12.0f) });
    for (std::size_t k = 0; k < gridDb.size(); ++k)
    {
        const auto text = juce::String (juce::roundToInt (gridDb[k]));
        const auto box = textBox (smallFont(), text, 0.0f, yOfDb (gridDb[k]) - 12.0f, 11.0f);
        out.decibel[k] = placer.place ({ box.withX (12.0f) });
    }
    if (! measures.audioActive)
    {
        // For a plot 400 px high, upper is 220 and middle 318, so the hint's box starts at 310.
        // The two alternatives are 40 and 80 px higher, for when a threshold value or another text
        // is already there.
        const auto upper = juce::roundToInt (plotHeight() * 0.55f);
        const auto middle = (float) upper + 8.0f + (plotHeight() - (float) upper) / 2.0f;
        const auto box = textBox (hintFont(), idleHint, plotLeft + plotWidth() / 2.0f, middle - 8.0f, 16.0f);
        out.hint = placer.place ({ within (plot, box),
                                   within (plot, box.translated (0.0f, -40.0f)),
                                   within (plot, box.translated (0.0f, -80.0f)) });
    }
    return out;
}

void View::paintTexts (juce::Graphics& g, const Labels& placed) const
{
    const auto& palette = family::familyPalette (*this);
    const auto n = model.bandCount();
    // An empty box means the text found no place in labels(), so it is left out rather than
    // squeezed in.
    const auto write = [&g] (const juce::String& text, juce::Rectangle<float> box)
    {
        if (! box.isEmpty())
            g.drawText (text, box, juce::Justification::centred, false);
    };

    // Each font here has to match the one labels() measured the same text with, or the text would
    // outgrow its box and the gap cut for it.
    g.setFont (smallFont());
    for (int i = 0; i <= n - 2; ++i)
    {
        const auto active = i == hoverCrossover || i == dragCrossoverIndex;
        g.setColour (active ? palette.accentText : palette.textMuted);
        write (hzText (model.crossoverHz (i)), placed.crossover[(std::size_t) i]);
    }
    g.setColour (palette.textMuted);
    for (std::size_t k = 0; k < gridHz.size(); ++k)
        write (frequencyLabel (gridHz[k]), placed.frequency[k]);
    for (std::size_t k = 0; k < gridDb.size(); ++k)
        write (juce::String (juce::roundToInt (gridDb[k])), placed.decibel[k]);

    for (int j = 0; j < n; ++j)
    {
        const auto b = geometryOf (j, n);
        const auto aB = b.bypassed ? 0.35f : 1.0f;
        const auto base = b.selected ? palette.accentText : palette.textMuted;
        // The loop switches fonts for each kind of text, so this one has to be set again for every
        // band.
        g.setFont (smallFont());
        g.setColour (withFraction (base, aB));
        write (thresholdText (j), placed.threshold[(std::size_t) j]);
        g.setFont (labelFont());
        g.setColour (withFraction (palette.text, aB));
        write ("-" + juce::String (b.reduction, 1), placed.reduction[(std::size_t) j]);
        g.setFont (numberFont());
        // The number and its bypass word keep their full colour, while the band's other texts fade
        // with the bypass.
        g.setColour (base);
        write (placed.numberText[(std::size_t) j], placed.number[(std::size_t) j]);
    }

    g.setColour (palette.textMuted);
    g.setFont (hintFont());
    write (idleHint, placed.hint);
}

juce::Rectangle<float> View::guideBoxArea() const
{
    // An empty area means there is no guide box; both the placer and paintGuideBox() get it from
    // here, so the reserved space and the drawn box always agree.
    if (guide.kind == GuideKind::none || guide.text.isEmpty())
        return {};
    const auto n = model.bandCount();
    const auto selected = model.selectedBand();
    const auto bottom = plotBottom();
    const auto right = plotLeft + plotWidth();
    const auto font = labelFont().withExtraKerningFactor (0.05f);
    const auto boxWidth = juce::GlyphArrangement::getStringWidth (font, guide.text) + 12.0f;
    const auto band = juce::jlimit (0, juce::jmax (n - 1, 0), selected);
    const auto cx = (bandLeft (band) + bandRight (band, n)) / 2.0f;
    // Centred on the band, then shifted to stay in the plot. A 100 px box on a band centred 20 px
    // from the left edge starts at that edge instead of 30 px outside it.
    const auto x = cx - boxWidth / 2.0f < plotLeft ? plotLeft : juce::jmin (right - boxWidth, cx - boxWidth / 2.0f);
    auto cy = bottom - 34.0f;
    if (guide.kind == GuideKind::threshold)
    {
        // Follows the threshold line, below it, within the plot's middle.
        const auto below = yOfDb (model.bandValue (selected, BandParam::threshold)) + 14.0f;
        // The 14 px offset leaves 6.5 px between the line and the top of the box. The upper limit
        // of 148 is tested first, so it wins in a view too low to satisfy both.
        cy = below < 148.0f ? 148.0f : juce::jmin (bottom - 30.0f, below);
    }
    return { x, cy - 7.5f, boxWidth, 15.0f };
}

// The pointed control's name and value in a box over the selected band.
void View::paintGuideBox (juce::Graphics& g) const
{
    const auto box = guideBoxArea();
    if (box.isEmpty())
        return;
    const auto& palette = family::familyPalette (*this);
    g.setColour (family::withAlphaByte (palette.panel, family::familyAlpha::card));
    g.fillRoundedRectangle (box, 7.5f);
    // The same spacing as in guideBoxArea(), which measured the text; a change to one needs the
    // same change in the other.
    g.setFont (labelFont().withExtraKerningFactor (0.05f));
    g.setColour (palette.accentText);
    g.drawText (guide.text, box, juce::Justification::centred, false);
}
