// The whole window as a host opens it: the cached drop shadows draw what the framework's own drop
// shadow draws, and every control of the frame, the strip, the meters and the editor explains itself.
#include "kit/prefs/Preferences.h"
#include "kit/ui/ScalingEditor.h"
#include "kit/ui/ShadowCache.h"
#include "plugin/EditorProbe.h"
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using ruvitest::largestDifference;

namespace
{

struct ShadowCase
{
    const char* name;
    juce::Rectangle<float> shape;
    float corner; // half the height: a circle or a pill
    juce::DropShadow shadow;
    float scale;
};

// Draws a shadowed shape on a light background the way the window does, through `shadow`.
template <typename DrawShadow>
juce::Image drawOnBackground (const ShadowCase& c, juce::Rectangle<int> clip, DrawShadow&& drawShadow)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (200 * c.scale), juce::roundToInt (120 * c.scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (c.scale));
    g.fillAll (juce::Colour (0xffedeae4));
    g.reduceClipRegion (clip);
    juce::Path path;
    path.addRoundedRectangle (c.shape, c.corner);
    drawShadow (g, path);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.fillPath (path);
    return image;
}
} // namespace

TEST (ShadowCache, DrawsTheFrameworksDropShadowAndReusesItsMask)
{
    const auto black = [] (float alpha) { return juce::Colours::black.withAlpha (alpha); };
    const ShadowCase cases[] {
        { "band panel", { 20.0f, 30.0f, 150.0f, 60.0f }, 12.0f, { black (0.05f), 10, { 0, 2 } }, 1.0f },
        { "band panel, dark, 2.5x", { 20.0f, 30.0f, 150.0f, 60.0f }, 12.0f, { black (0.16f), 10, { 0, 2 } }, 2.5f },
        { "knob thumb between pixels", { 60.3f, 40.7f, 12.0f, 12.0f }, 6.0f, { black (0.16f), 5, { 0, 1 } }, 1.0f },
        { "slider thumb, 1.5x", { 90.25f, 47.0f, 26.0f, 26.0f }, 13.0f, { black (0.18f), 8, { 0, 2 } }, 1.5f },
        { "switch face", { 31.0f, 3.0f, 60.0f, 26.0f }, 13.0f, { black (0.38f), 5, { 0, 1 } }, 2.0f },
    };
    const juce::Rectangle<int> everything { 0, 0, 200, 120 };

    for (const auto& c : cases)
    {
        const auto framework =
            drawOnBackground (c,
                              everything,
                              [&] (juce::Graphics& g, const juce::Path& p) { c.shadow.drawForPath (g, p); });

        family::ShadowCache cache;
        const auto draw = [&] (juce::Graphics& g, const juce::Path& p) { cache.draw (g, p, c.shadow); };
        EXPECT_EQ (largestDifference (drawOnBackground (c, everything, draw), framework), 0) << c.name;
        ASSERT_EQ (cache.size(), 1u);
        // From the kept mask, the same pixels again.
        EXPECT_EQ (largestDifference (drawOnBackground (c, everything, draw), framework), 0) << c.name;
        EXPECT_EQ (cache.size(), 1u);

        // Another colour (a theme change) draws from the same mask.
        auto darker = c.shadow;
        darker.colour = black (0.5f);
        const auto darkerFramework =
            drawOnBackground (c,
                              everything,
                              [&] (juce::Graphics& g, const juce::Path& p) { darker.drawForPath (g, p); });
        EXPECT_EQ (largestDifference (drawOnBackground (c,
                                                        everything,
                                                        [&] (juce::Graphics& g, const juce::Path& p)
                                                        { cache.draw (g, p, darker); }),
                                      darkerFramework),
                   0)
            << c.name;
        EXPECT_EQ (cache.size(), 1u);

        // A repaint of part of it shows the pixels of a full paint (the framework's own shadow,
        // cut to the clip, may leave seams there).
        const juce::Rectangle<int> part { 0, 0, 80, 50 };
        const auto partial = drawOnBackground (c, part, draw);
        const auto s = c.scale;
        const auto partPixels = (part.toFloat() * s).toNearestInt().reduced (1);
        // (Scaled, the image's resampling at the clip's edge may round a step apart.)
        EXPECT_LE (largestDifference (partial.getClippedImage (partPixels), framework.getClippedImage (partPixels)), 1)
            << c.name;
    }
}

TEST (ShadowCache, KeepsOneMaskPerShapeUpToItsCapacity)
{
    family::ShadowCache cache;
    juce::Image image (juce::Image::ARGB, 400, 100, true);
    juce::Graphics g (image);
    const juce::DropShadow shadow (juce::Colours::black.withAlpha (0.2f), 5, { 0, 1 });

    const auto circleAt = [] (float x)
    {
        juce::Path p;
        p.addEllipse (x, 40.0f, 16.0f, 16.0f);
        return p;
    };
    for (int i = 0; i < 3; ++i)
        cache.draw (g, circleAt (10.0f + 0.25f * (float) i), shadow);
    EXPECT_EQ (cache.size(), 3u);
    cache.draw (g, circleAt (10.25f), shadow);
    EXPECT_EQ (cache.size(), 3u);
    // A different radius or offset is a different mask.
    cache.draw (g, circleAt (10.25f), juce::DropShadow (shadow.colour, 6, { 0, 1 }));
    cache.draw (g, circleAt (10.25f), juce::DropShadow (shadow.colour, 5, { 0, 2 }));
    EXPECT_EQ (cache.size(), 5u);

    // A thumb dragged across the window keeps at most the capacity.
    for (int i = 0; i < 300; ++i)
        cache.draw (g, circleAt (10.0f + 1.1f * (float) i), shadow);
    EXPECT_EQ (cache.size(), family::ShadowCache::capacity);

    // Outside the clip nothing is drawn and nothing is made.
    cache.clear();
    g.reduceClipRegion (0, 0, 10, 10);
    cache.draw (g, circleAt (200.0f), shadow);
    EXPECT_EQ (cache.size(), 0u);
}

// The window a host opens, with the settings file absent.
class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        family::sharedSettingsFile().deleteFile();
        editor.reset (processor.createEditorIfNeeded());
        frame = dynamic_cast<family::ScalingEditor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        inner = dynamic_cast<TarnAudioProcessorEditor*> (frame->getInner());
        ASSERT_NE (inner, nullptr);
    }
    void TearDown() override
    {
        editor.reset();
        family::sharedSettingsFile().deleteFile();
    }

    TarnAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    family::ScalingEditor* frame = nullptr;
    TarnAudioProcessorEditor* inner = nullptr;
};

TEST_F (Window, HelpAuditListsEveryControlOfTheWholeWindowWithItsText)
{
    ASSERT_EQ (frame->getWidth(), 1028);
    ASSERT_EQ (frame->getHeight(), 718);
    const auto audit = family::tooltipAudit (*frame, 0);
    EXPECT_FALSE (audit.contains ("NO HELP TEXT")) << audit;

    // Every control anywhere in the window has a line of its own with its text.
    const auto lines = juce::StringArray::fromLines (audit.trimEnd());
    int controls = 0;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            if (! c->isVisible() || c->getWidth() < 4 || c->getHeight() < 4)
                continue;
            auto* client = dynamic_cast<juce::TooltipClient*> (c);
            const auto isControl = dynamic_cast<juce::Slider*> (c) != nullptr ||
                                   dynamic_cast<juce::Button*> (c) != nullptr || client != nullptr;
            // A slider's text box belongs to the slider; it is listed only when it has the text too.
            const auto inSlider = dynamic_cast<juce::Slider*> (c->getParentComponent()) != nullptr;
            if (isControl && ! (inSlider && (client == nullptr || client->getTooltip().isEmpty())))
            {
                ++controls;
                ASSERT_NE (client, nullptr) << typeid (*c).name();
                const auto tip = client->getTooltip();
                EXPECT_TRUE (tip.isNotEmpty()) << typeid (*c).name();
                const auto where = juce::String (c->getX()).paddedLeft (' ', 4) + "," +
                                   juce::String (c->getY()).paddedLeft (' ', 4) + "  " + juce::String (c->getWidth()) +
                                   "x" + juce::String (c->getHeight());
                bool listed = false;
                for (const auto& line : lines)
                    listed =
                        listed || (line.contains (typeid (*c).name()) && line.contains (where) && line.endsWith (tip));
                EXPECT_TRUE (listed) << typeid (*c).name() << " at " << where << ": " << tip;
            }
            visit (*c);
        }
    };
    visit (*frame);
    EXPECT_EQ (lines.size(), controls) << audit;

    // Controls of the editor, the meters and the strip are among them.
    for (auto* part : { static_cast<juce::Component*> (inner),
                        static_cast<juce::Component*> (frame->getStrip()),
                        static_cast<juce::Component*> (&frame->getContent()) })
    {
        int inPart = 0;
        for (auto* c : part->getChildren())
            inPart +=
                dynamic_cast<juce::TooltipClient*> (c) != nullptr || dynamic_cast<juce::Button*> (c) != nullptr ? 1 : 0;
        EXPECT_GT (inPart, 0);
    }
    EXPECT_TRUE (audit.contains (probe (*inner).thrKnob.getTooltip()));
    EXPECT_TRUE (audit.contains (frame->getInMeter()->getTooltip())) << audit;
}

// The backdrop kept as an image draws what drawing it afresh draws, at the base size and scaled,
// and follows a theme change.
TEST_F (Window, KeptBackdropDrawsTheSameAsAFreshOne)
{
    const auto render = [this]
    {
        juce::Image image (juce::Image::ARGB, frame->getWidth(), frame->getHeight(), true);
        juce::Graphics g (image);
        frame->paintEntireComponent (g, true);
        return image;
    };
    const auto fresh = [&]
    {
        probe (*inner).backdrop.setBufferedToImage (false);
        auto image = render();
        probe (*inner).backdrop.setBufferedToImage (true);
        return image;
    };

    for (const auto scale : { 1.0, 2.5 })
    {
        frame->setSize (juce::roundToInt (1028 * scale), juce::roundToInt (718 * scale));
        for (int theme = 0; theme < 2; ++theme)
        {
            render(); // fills the kept image
            const auto kept = render();
            EXPECT_EQ (largestDifference (kept, fresh()), 0) << scale << " " << probe (*inner).look.isDark();
            // The texts of the band panel go over it: band 1 is shown, then band 2.
            inner->selectBand (theme);
            inner->repaint();

            const auto wasDark = probe (*inner).look.isDark();
            processor.toggleTheme();
            ASSERT_NE (probe (*inner).look.isDark(), wasDark);
        }
    }
    // The theme went back and forth; the kept image followed it.
    EXPECT_EQ (largestDifference (render(), fresh()), 0);
}
