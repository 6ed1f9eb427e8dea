// The spectrum view's picture: chosen pixels of the view painted with known curves, meters and
// parameters, and the editor's timer filling it from a real processor.
#include "kit/prefs/Preferences.h"
#include "kit/ui/HelpSystem.h"
#include "plugin/EditorProbe.h"
#include "tests/TestHelpers.h"
#include "tests/TestRig.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ruvitest;

namespace
{
using Kind = SpectrumView::GuideKind;

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()) });
}

juce::Colour alpha (juce::Colour c, float a)
{
    return c.withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f));
}

// The view of a fresh editor (824 x 276, plot 804 x 246 from (10, 8)) painted over the theme's
// background. Three bands split at 200 Hz and 2 kHz span x = 10..278, 278..546 and 546..814;
// nothing is measured, so the curves lie on the plot's floor.
struct SpectrumPaint : ::testing::Test
{
    SpectrumPaint()
    {
        removePreferenceFiles();
        set ("bands", 3.0f);
        set ("freq1", 200.0f);
        set ("freq2", 2000.0f);
        editor.timerCallback();
        shown.inCurve.fill (-120.0f);
        shown.outCurve.fill (-120.0f);
        shown.bandLevel.fill (-120.0f);
        shown.bandReduction.fill (0.0f);
    }
    ~SpectrumPaint() override { removePreferenceFiles(); }

    void set (const juce::String& id, float value) { setValue (processor, id, value); }

    // A band count and its crossovers, from the lowest.
    struct Layout
    {
        int bands;
        std::vector<float> crossovers;
    };
    void lay (const Layout& layout)
    {
        set ("bands", (float) layout.bands);
        for (size_t k = 0; k < layout.crossovers.size(); ++k)
            set (TarnAudioProcessor::crossoverId ((int) k), layout.crossovers[k]);
    }
    void setBand (int band, const char* suffix, float value) { set (TarnAudioProcessor::bandId (band, suffix), value); }
    void select (int band) { editor.selectBand (band); }
    void theme (bool dark)
    {
        if (processor.ioDark() != dark)
            processor.toggleTheme();
        editor.timerCallback();
        guide.kind = Kind::none;
        shown.bandLevel.fill (-120.0f);
        shown.bandReduction.fill (0.0f);
    }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (palette().background);
        view.setMeasures (shown);
        view.setGuide (guide);
        view.paint (g);
        return image;
    }

    const family::FamilyPalette& palette() { return probe (editor).look.palette; }

    // Columns of box holding pixels far from the ground colour: the width of what is written there.
    static int inkWidth (const juce::Image& image, juce::Rectangle<int> box, juce::Colour ground)
    {
        int first = -1, last = -1;
        for (int x = box.getX(); x < box.getRight(); ++x)
            for (int y = box.getY(); y < box.getBottom(); ++y)
                if (distance (image.getPixelAt (x, y), ground) > 60)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    }

    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor { processor };
    SpectrumView& view = probe (editor).spectrum;
    // What the view is given before each render: the timer's own figures do not count.
    SpectrumView::Measures shown;
    SpectrumView::Guide guide;
};
} // namespace

TEST_F (SpectrumPaint, ThresholdLinesFadeForUnselectedAndBypassedBands)
{
    struct Case
    {
        int band, selected;
        bool bypassed;
        float alpha;
    };
    const Case cases[] = {
        { 1, 1, false, 1.0f },
        { 1, 1, true, 0.35f },
        { 0, 1, false, 0.7f },
        { 2, 1, true, 0.245f },
    };
    // -41.8 dB lies at y = 130.4: the 1.4 px line covers row 130 whole.
    for (int b = 0; b < 3; ++b)
        setBand (b, "thr", -41.8f);
    const int columns[] = { 150, 330, 600 };
    for (const auto dark : { false, true })
    {
        theme (dark);
        for (const auto& c : cases)
        {
            setBand (c.band, "bypass", c.bypassed ? 1.0f : 0.0f);
            select (c.selected);
            const auto selected = c.band == c.selected;
            const auto tint = selected ? palette().accent.withAlpha ((juce::uint8) 0x29)
                                       : (c.band % 2 == 0 ? palette().text.withAlpha ((juce::uint8) 0x09)
                                                          : juce::Colours::transparentBlack);
            const auto line = alpha (selected ? palette().accent : palette().textMuted, c.alpha);
            const auto expected = palette().background.overlaidWith (tint).overlaidWith (line);
            EXPECT_TRUE (near (render().getPixelAt (columns[c.band], 130), expected))
                << "band " << c.band << " bypassed " << c.bypassed << " dark " << dark;
            setBand (c.band, "bypass", 0.0f);
        }
    }
}

TEST_F (SpectrumPaint, LabelsNameExpandingAndBypassedBands)
{
    struct Case
    {
        const char* suffix;
        bool on;
        juce::String text;
        bool thresholdLabel;
    };
    const Case cases[] = {
        { "expand", false, "-30.0", true },
        { "expand", true, "-30.0 (below)", true },
        { "bypass", false, "2", false },
        { "bypass", true, "BYPASS 2", false },
    };
    // Band 1 (x 278..546) selected, its threshold at y = 95.9: the label sits in rows 82..92.
    setBand (1, "thr", -30.0f);
    select (1);
    const auto ground = palette().background.overlaidWith (palette().accent.withAlpha ((juce::uint8) 0x29));
    for (const auto& c : cases)
    {
        setBand (1, c.suffix, c.on ? 1.0f : 0.0f);
        const auto font = c.thresholdLabel ? family::familyFont (9.5f, false)
                                           : family::familyFont (10.5f, false).withExtraKerningFactor (0.1f);
        // Clear of the crossover lines at the band's edges.
        const auto box =
            c.thresholdLabel ? juce::Rectangle<int> (284, 82, 256, 11) : juce::Rectangle<int> (282, 238, 260, 12);
        const auto written = (float) inkWidth (render(), box, ground);
        EXPECT_NEAR (written, juce::GlyphArrangement::getStringWidth (font, c.text), 4.0f) << c.text;
        setBand (1, c.suffix, 0.0f);
    }
}

TEST_F (SpectrumPaint, TransferInsetOnlyForRatioAndKneeOnACompressingBand)
{
    struct Case
    {
        int kind;
        bool expanding, inset;
    };
    const Case cases[] = {
        { Kind::ratio, false, true },  { Kind::knee, false, true },       { Kind::ratio, true, false },
        { Kind::knee, true, false },   { Kind::threshold, false, false }, { Kind::timing, false, false },
        { Kind::range, false, false }, { Kind::gain, false, false },      { Kind::other, false, false },
        { Kind::none, false, false },
    };
    // The inset's threshold dot: -10 dB on its unity line is (151.5, 95.5), with the top band
    // selected (the inset then sits at the left).
    setBand (2, "thr", -10.0f);
    select (2);
    for (const auto& c : cases)
    {
        setBand (2, "expand", c.expanding ? 1.0f : 0.0f);
        guide.kind = c.kind;
        const auto pixel = render().getPixelAt (151, 95);
        if (c.inset)
        {
            EXPECT_TRUE (near (pixel, palette().text)) << c.kind;
        }
        else
        {
            EXPECT_GT (distance (pixel, palette().text), 100) << c.kind << " expanding " << c.expanding;
        }
    }
}

// The inset explains the selected band's threshold and ratio marks, so it never covers them
// while the plot's other end is free: the left of the plot unless the band is there.
TEST_F (SpectrumPaint, TransferInsetStaysOffTheSelectedBand)
{
    const std::vector<Layout> layouts {
        { 2, { 1000.0f } },
        { 3, { 200.0f, 2000.0f } },
        { 4, { 120.0f, 800.0f, 4000.0f } },
        { 6, { 60.0f, 150.0f, 400.0f, 1500.0f, 6000.0f } },
        { 2, { 25.0f } }, // the upper band covers both places
    };
    for (const auto& layout : layouts)
    {
        lay (layout);
        editor.timerCallback();
        for (int band = 0; band < layout.bands; ++band)
        {
            select (band);
            const auto inset = view.insetArea();
            const auto left = view.bandLeft (band), right = view.bandRight (band, layout.bands);
            const auto covered = std::max (0.0f, std::min (inset.getRight(), right) - std::max (inset.getX(), left));
            const auto plotRight = view.bandRight (layout.bands - 1, layout.bands);
            // The two places: x 54..186, and 12 px from the plot's right end.
            const auto roomLeft = left >= 186.0f || right <= 54.0f;
            const auto roomRight = right <= plotRight - 144.0f || left >= plotRight - 12.0f;
            EXPECT_TRUE (view.getLocalBounds().toFloat().contains (inset));
            if (roomLeft || roomRight)
                EXPECT_EQ (covered, 0.0f) << layout.bands << " bands, band " << band << " at " << left << ".." << right
                                          << ", inset " << inset.toString();
            else
                EXPECT_EQ (inset.getX(), 54.0f) << "a band wider than the plot's free ends: the inset stays put";
        }
    }
}

// Every text the view writes keeps clear of the others, of the handles, of its own band's meters
// and of the view's edges, over crowded layouts; what a person needs stays written.
TEST_F (SpectrumPaint, TextsNeverMeetInCrowdedLayouts)
{
    const std::vector<Layout> layouts {
        { 2, { 1000.0f } },
        { 3, { 200.0f, 2000.0f } },
        { 4, { 120.0f, 800.0f, 4000.0f } },
        { 6, { 60.0f, 150.0f, 400.0f, 1500.0f, 6000.0f } },
        { 6, { 1000.0f, 1120.0f, 1254.4f, 1404.9f, 1573.5f } }, // each at the dragging limit
        { 4, { 20.0f, 22.4f, 19000.0f } },                      // at either end of the axis
        { 3, { 17857.0f, 20000.0f } },
    };
    const auto view_ = view.getLocalBounds().toFloat();
    const juce::Rectangle<float> plot (SpectrumView::plotLeft, SpectrumView::plotTop, 804.0f, 246.0f);
    shown.audioActive = true;
    for (const auto& layout : layouts)
    {
        lay (layout);
        for (const auto db : { 0.0f, -3.0f, -10.0f, -60.0f })
            for (const auto selected : { 0, layout.bands / 2, layout.bands - 1 })
            {
                for (int b = 0; b < layout.bands; ++b)
                    setBand (b, "thr", db);
                // Levels just above the thresholds, and every band reducing.
                shown.bandLevel.fill (db + 1.0f);
                shown.bandReduction.fill (6.0f);
                select (selected);
                view.setMeasures (shown);
                const auto where = juce::String (layout.bands) + " bands from " + juce::String (layout.crossovers[0]) +
                                   " Hz, " + juce::String (db) + " dB, band " + juce::String (selected) + " selected: ";

                const auto placed = view.labels();
                std::vector<juce::Rectangle<float>> boxes;
                const auto add = [&boxes] (const auto& list)
                {
                    for (const auto& box : list)
                        if (! box.isEmpty())
                            boxes.push_back (box);
                };
                add (placed.crossover);
                add (placed.threshold);
                add (placed.reduction);
                add (placed.number);
                add (placed.frequency);
                add (placed.decibel);
                for (size_t a = 0; a < boxes.size(); ++a)
                {
                    EXPECT_TRUE (view_.contains (boxes[a])) << where << boxes[a].toString();
                    for (size_t b = a + 1; b < boxes.size(); ++b)
                        EXPECT_FALSE (boxes[a].intersects (boxes[b]))
                            << where << boxes[a].toString() << " meets " << boxes[b].toString();
                    for (int i = 0; i < layout.bands - 1; ++i)
                        EXPECT_FALSE (boxes[a].intersects (view.handleArea (i))) << where << "handle " << i;
                }
                for (int i = 0; i < layout.bands - 2; ++i)
                    EXPECT_FALSE (view.handleArea (i).intersects (view.handleArea (i + 1))) << where << "handles " << i;

                const auto value = placed.threshold[(size_t) selected];
                const auto line = view.yOfDb (db);
                ASSERT_FALSE (value.isEmpty()) << where << "the selected band's threshold is written";
                EXPECT_TRUE (plot.contains (value)) << where << value.toString();
                EXPECT_TRUE (value.getBottom() <= line - 1.0f || value.getY() >= line + 1.0f)
                    << where << "clear of its line";
                EXPECT_FALSE (value.intersects (view.levelBarArea (selected))) << where << "clear of its level";
                EXPECT_FALSE (value.intersects (view.blockArea (selected))) << where << "clear of its block";
                for (int j = 0; j < layout.bands; ++j)
                {
                    if (view.bandRight (j, layout.bands) - view.bandLeft (j) >= 16.0f)
                    {
                        EXPECT_FALSE (placed.number[(size_t) j].isEmpty()) << where << "band " << j << "'s number";
                    }
                }
                for (int i = 0; i < layout.bands - 1; ++i)
                {
                    // A crossover with no neighbour within 70 px keeps its value.
                    const auto x = view.xOfHz (layout.crossovers[(size_t) i]);
                    const auto lonely =
                        (i == 0 || x - view.xOfHz (layout.crossovers[(size_t) i - 1]) >= 70.0f) &&
                        (i == layout.bands - 2 || view.xOfHz (layout.crossovers[(size_t) i + 1]) - x >= 70.0f);
                    if (lonely)
                    {
                        EXPECT_FALSE (placed.crossover[(size_t) i].isEmpty()) << where << "crossover " << i;
                    }
                }
            }
    }
}

// Lines and fills leave a gap where a text is written: a threshold line through the crossovers'
// values, and the spectrum's fill over the level scale.
TEST_F (SpectrumPaint, LinesAndFillsStopAtTexts)
{
    // Band 1 selected, its threshold at -8 dB (y 31.4): across the crossovers' values (rows 26..37).
    setBand (1, "thr", -8.0f);
    select (1);
    const auto placed = view.labels();
    const auto lineColour = palette()
                                .background.overlaidWith (palette().accent.withAlpha ((juce::uint8) 0x29))
                                .overlaidWith (palette().accent);
    auto image = render();
    for (const auto i : { 0, 1 })
    {
        const auto box = placed.crossover[(size_t) i].getSmallestIntegerContainer();
        ASSERT_FALSE (box.isEmpty());
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                EXPECT_GT (distance (image.getPixelAt (x, y), lineColour), 40)
                    << "crossover " << i << " at " << x << ", " << y;
    }

    // The level scale's values read the same with the spectrum filled up to -6 dB as with none.
    const auto empty = render();
    shown.inCurve.fill (-6.0f);
    const auto filled = render();
    for (const auto& value : placed.decibel)
    {
        const auto box = value.getSmallestIntegerContainer();
        ASSERT_FALSE (box.isEmpty());
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                EXPECT_EQ (filled.getPixelAt (x, y), empty.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST_F (SpectrumPaint, GuideBoxStaysInsideThePlot)
{
    struct Case
    {
        float crossover;
        int band;
        int insideX, outsideX;
    };
    // Bands at either edge, narrower than half the box: it ends at the plot's edge (x 10 and 814).
    const Case cases[] = { { 18000.0f, 1, 812, 816 }, { 30.0f, 0, 12, 8 } };
    set ("bands", 2.0f);
    editor.timerCallback();
    shown.audioActive = true;
    guide.kind = Kind::other;
    guide.text = family::guideText ("Solo", "off");
    shown.bandLevel.fill (-120.0f);
    for (const auto& c : cases)
    {
        set ("freq1", c.crossover);
        select (c.band);
        // The box's middle row (y = 220) between the level lines; the selected band is tinted 0x61.
        const auto image = render();
        const auto tinted = palette().background.overlaidWith (palette().accent.withAlpha ((juce::uint8) 0x61));
        EXPECT_TRUE (near (image.getPixelAt (c.insideX, 220),
                           tinted.overlaidWith (palette().panel.withAlpha ((juce::uint8) 0xeb))))
            << c.crossover;
        EXPECT_TRUE (near (image.getPixelAt (c.outsideX, 220), palette().background)) << c.crossover;
    }
}

TEST_F (SpectrumPaint, HintOnlyWithoutAudio)
{
    // Left half of the centred hint, clear of the grid lines (x 278 and 385, y 184 and 219).
    const juce::Rectangle<int> area (290, 190, 88, 24);
    for (const auto dark : { false, true })
    {
        theme (dark);
        for (const auto active : { false, true })
        {
            shown.audioActive = active;
            const auto image = render();
            int closest = 255;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    closest = std::min (closest, distance (image.getPixelAt (x, y), palette().textMuted));
            if (active)
            {
                EXPECT_GT (closest, 40) << dark;
            }
            else
            {
                EXPECT_LE (closest, 24) << dark;
            }
        }
    }
}

TEST_F (SpectrumPaint, ReductionBlockHangsFromTheTopBy74PxAt24Db)
{
    struct Case
    {
        float reduction;
        int rows;
    };
    const Case cases[] = { { 12.0f, 37 }, { 24.0f, 74 }, { 30.0f, 74 }, { 0.5f, 3 } };
    // Band 1's block hangs from y = 42 around x = 412.
    setBand (1, "thr", -50.0f);
    for (const auto& c : cases)
    {
        shown.bandReduction[1] = c.reduction;
        const auto image = render();
        EXPECT_TRUE (near (image.getPixelAt (412, 42), palette().accent)) << c.reduction;
        EXPECT_TRUE (near (image.getPixelAt (412, 42 + c.rows - 1), palette().accent)) << c.reduction;
        EXPECT_GT (distance (image.getPixelAt (412, 42 + c.rows), palette().accent), 60) << c.reduction;
    }
    shown.bandReduction[1] = 0.05f;
    EXPECT_GT (distance (render().getPixelAt (412, 42), palette().accent), 60) << "no block at 0.05 dB";
}

TEST (SpectrumFromProcessor, TimerTicksShowASineAsAPlateau)
{
    removePreferenceFiles();
    Rig rig;
    TarnAudioProcessorEditor editor (rig.processor);
    rig.run (sine (2, 0.2, 1000.0, -20.0f));
    for (int tick = 0; tick < 8; ++tick)
        editor.timerCallback();

    const auto& view = probe (editor).spectrum;
    EXPECT_TRUE (view.getMeasures().audioActive);
    for (int i = 0; i < SpectrumAnalysis::numPoints; ++i)
    {
        const auto edges = SpectrumAnalysis::pointEdges (i);
        const auto v = view.getMeasures().inCurve[(std::size_t) i];
        if (edges.lo < 980.0 && edges.hi > 1020.0)
        {
            EXPECT_NEAR (v, -20.0f, 0.5f) << "point " << i;
        }
        else if (edges.hi < 500.0 || edges.lo > 2000.0)
        {
            EXPECT_LT (v, -70.0f) << "point " << i;
        }
    }
    removePreferenceFiles();
}
