// The kit's window parts: the level meter tick by tick, the scaling frame's sizes and resizing,
// the I/O strip, all driven by direct timer calls and synthesized mouse events and drawn
// headless into images checked at chosen pixels.
#include "kit/prefs/Preferences.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/IoStrip.h"
#include "kit/ui/LevelMeter.h"
#include "kit/ui/ScalingEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

using namespace ruvitest;

namespace
{
// Pixels of an area that pass a test.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    // The area is half-open: its right and bottom edges are not visited, so a 27 x 16 area tests
    // 432 pixels and an empty one gives 0.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

// The accent is orange and the alert red; the light theme's texts and backgrounds are near grey.
bool orange (juce::Colour c)
{
    // Greys have nearly equal channels, so their difference stays far below 60 and dark or light
    // text does not count. A strong red passes as well, having little blue, so this tells coloured
    // from grey and not orange from red.
    return (int) c.getRed() - (int) c.getBlue() > 60;
}

bool red (juce::Colour c)
{
    // Compares with green where the orange test compares with blue: (200, 40, 40) gives 160 and
    // passes, (128, 128, 128) gives 0.
    return (int) c.getRed() - (int) c.getGreen() > 60;
}

// A block of one or two channels holding the given samples.
juce::AudioBuffer<float> blockOf (std::initializer_list<float> samples, int channels = 2)
{
    // The buffer's memory is not cleared on construction. That is fine here because its length is
    // the list's length and each channel is written from end to end.
    juce::AudioBuffer<float> b (channels, (int) samples.size());
    for (int c = 0; c < channels; ++c)
    {
        // The index restarts for each channel, so all channels carry the same samples and a test
        // can expect equal levels on both bars.
        int i = 0;
        for (const auto x : samples)
            b.setSample (c, i++, x);
    }
    return b;
}

// Hands a block to one of the stage's two taps, as the audio side would. A meter shows nothing of
// it until its next timerCallback, so the tests feed first and tick afterwards.
void feed (TarnAudioProcessor& processor, const juce::AudioBuffer<float>& block, bool output = false)
{
    auto& stage = processor.ioStage();
    stage.feedMeter (output ? stage.feed.outTap : stage.feed.inTap, block);
}

// A plug-in editor of the size the real one gives itself.
std::unique_ptr<juce::Component> innerEditor (int w = 900, int h = 640)
{
    // A bare component is enough, as the frame needs just something with a size to place. The
    // returned pointer is moved into the frame, which then owns it.
    auto c = std::make_unique<juce::Component>();
    c->setSize (w, h);
    return c;
}

juce::File settingsFile()
{
    return family::sharedSettingsFile();
}

// Every test starts and ends without the shared settings file.
class KitWindow : public ::testing::Test
{
protected:
    void SetUp() override { settingsFile().deleteFile(); }
    // Runs after the test body's locals are gone. A ScalingEditor writes its scale when it is
    // destroyed, so a deletion any earlier would leave that file behind for the next test.
    void TearDown() override { settingsFile().deleteFile(); }
};

// A processor that is not an IoHost.
class PlainProcessor final : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::processBlock;
    const juce::String getName() const override { return "plain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // On its own this override would hide the base class's double precision overload; the
    // using-declaration at the top of the class keeps it visible.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// The resizer in the bottom-right corner, as a plain component whose mouse handlers are public.
juce::Component* cornerOf (juce::Component& frame)
{
    // Looks at direct children and returns the first match, or null if the frame has no corner,
    // which the caller has to check before sending it mouse events.
    for (auto* child : frame.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            return child;
    return nullptr;
}

// The factor a window of the 1028 x 718 frame opens at for a stored one on the display the tests
// see (none under a bare test run: no limit).
double openedScale (double stored)
{
    // The display pointer can be null. The empty rectangle passed on in that case makes
    // openingScale apply no display limit, leaving its own range of 0.95 to 2.5.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto usable = display != nullptr ? display->userArea : juce::Rectangle<int>();
    return family::ScalingEditor::openingScale (stored, usable, 1028, 718);
}
} // namespace

//==============================================================================
TEST_F (KitWindow, MeterBarFallsAndHoldLineHoldsAfterOneFullScalePeak)
{
    TarnAudioProcessor processor;
    family::LevelMeter meter (processor, false);
    meter.setSize (family::LevelMeter::width, 640);
    // With a height of 640 the bars run from y 106, the 0 dB end, down to y 626. The pixel checks
    // below are all placed relative to these two edges.
    const int top = 58 + 48, bottom = 640 - 14;
    const auto palette = family::FamilyPalette::light();

    // One sample at full scale: a peak, not a clip.
    feed (processor, blockOf ({ 1.0f }));

    struct Row
    {
        // Ticks are counted from the feed, and tick 1 is the one that reads the block. The bar is
        // then at -1.2 * (tick - 1), stopping at -120: tick 51 gives -60. The line is at -0.6 *
        // (tick - 61) once it lets go: tick 71 gives -6 and tick 200 gives -83.4.
        int tick;
        float bar, hold;
    };
    // The bar falls 1.2 dB per tick from the first silent tick; the line holds for 60 ticks,
    // then falls 0.6 dB per tick.
    const std::vector<Row> rows {
        { 1, 0.0f, 0.0f },        { 2, -1.2f, 0.0f },       { 51, -60.0f, 0.0f },
        { 61, -72.0f, 0.0f },     { 62, -73.2f, -0.6f },    { 71, -84.0f, -6.0f },
        { 101, -120.0f, -24.0f }, { 161, -120.0f, -60.0f }, { 200, -120.0f, -83.4f },
    };
    int tick = 0;
    for (const auto& row : rows)
    {
        // The counter runs on from row to row and the meter cannot go back, so the rows must stay
        // in ascending order of tick.
        while (tick < row.tick)
        {
            meter.timerCallback();
            ++tick;
        }
        for (int c = 0; c < 2; ++c)
        {
            // The tolerance absorbs the float error that builds up when 1.2 or 0.6 is subtracted
            // many times over.
            EXPECT_NEAR (meter.getBarLevel (c), row.bar, 1e-3f) << "tick " << tick;
            EXPECT_NEAR (meter.getHoldLevel (c), row.hold, 1e-3f) << "tick " << tick;
        }
        EXPECT_EQ (meter.readoutText(), "0.0") << "the readout keeps the loudest value";

        // The bar's foot is lit while the bar is above the bottom of the scale.
        const auto image = snapshot (meter);
        // The threshold sits a little above -60 so that the row at tick 51, which lands on -60
        // give or take rounding, counts as dark. The two earlier rows, at 0 and -1.2 dB, are the
        // lit ones.
        const auto lit = row.bar > -59.5f;
        // One column inside each channel's bar: 21 for the first, 32 for the second.
        for (const auto x : { 21, 32 })
            EXPECT_TRUE (near (image.getPixelAt (x, bottom - 5), lit ? palette.accent : palette.track))
                << "tick " << tick << " x " << x;
    }
    EXPECT_EQ (meter.getClipCountdown(), 0);

    // The hold line is drawn at the top of the scale while it holds 0 dB.
    feed (processor, blockOf ({ 1.0f }));
    // The line had sunk to -83.4 dB by now; the new peak lifts it back to 0 dB on this single
    // tick, and the bar with it.
    meter.timerCallback();
    // The bar reaches the top too, so the line's nearly opaque text colour (0xe6 of 0xff, about 90
    // %) is expected blended over the accent and not over the empty track.
    EXPECT_TRUE (near (snapshot (meter).getPixelAt (21, top),
                       palette.accent.overlaidWith (palette.text.withAlpha ((juce::uint8) 0xe6))));

    // A click on the readout starts it again.
    meter.mouseDown (mouseAt (meter, 30.0f, 58.0f + 30.0f));
    EXPECT_EQ (meter.readoutText(), "-inf");
    // The click puts the line at -70 dB, below the -60 dB at which the bar's foot goes dark. This
    // is a reset value and not the floor of the slow fall, which went down to -83.4 above.
    EXPECT_EQ (meter.getHoldLevel (0), -70.0f);
}

TEST_F (KitWindow, MeterClipMarkLightsForNinetyTicksAndAClickClearsIt)
{
    TarnAudioProcessor processor;
    family::LevelMeter meter (processor, true);
    meter.setSize (family::LevelMeter::width, 640);
    const int top = 58 + 48;
    // The output meter draws its parts 9 pixels further right than the input meter, hence the 9 in
    // the left edge here and the shift of the mode word in a later test.
    const juce::Rectangle<int> readout { 13 + 9, 58 + 28, 27, 16 };
    const auto palette = family::FamilyPalette::light();

    // One sample above 1.0 between quiet ones is enough to light the mark. The block goes to the
    // output tap because this meter was built for the output.
    feed (processor, blockOf ({ 0.2f, 1.01f, 0.2f }), true);
    int litTicks = 0;
    // Runs past the 90 ticks on purpose, so that a mark lit for too long is caught as well as one
    // lit too briefly. Tick 1 reads the block and sets the countdown to 90, ticks 1 to 90 see the
    // values 90 to 1, and from tick 91 it is 0.
    for (int i = 0; i < 120; ++i)
    {
        meter.timerCallback();
        litTicks += meter.getClipCountdown() > 0 ? 1 : 0;
    }
    EXPECT_EQ (litTicks, family::LevelMeter::clipTicks);
    EXPECT_FALSE (red (snapshot (meter).getPixelAt (30, top - 5)));

    // Lit: the mark and the readout are red; one click on the readout clears both.
    feed (processor, blockOf ({ 1.01f }), true);
    meter.timerCallback();
    auto image = snapshot (meter);
    EXPECT_TRUE (near (image.getPixelAt (30, top - 5), palette.alert));
    EXPECT_GT (countPixels (image, readout, red), 0);

    // Height 103 is the last row of the readout's click zone. The zone reaches further left than
    // the drawn number, so x 5 counts too.
    meter.mouseDown (mouseAt (meter, 5.0f, 58.0f + 45.0f));
    EXPECT_EQ (meter.getClipCountdown(), 0);
    image = snapshot (meter);
    EXPECT_FALSE (red (image.getPixelAt (30, top - 5)));
    EXPECT_EQ (countPixels (image, readout, red), 0);

    // Clicks outside the mode word and the readout change nothing.
    feed (processor, blockOf ({ 1.01f }), true);
    meter.timerCallback();
    // These two clicks miss by one pixel. Counted from 58, the mode word answers from 13 to 26 and
    // the readout from 27 to 45, so 46 is just below the readout and 12 just above the word.
    // Moving either zone means moving the clicks in these tests.
    meter.mouseDown (mouseAt (meter, 30.0f, 58.0f + 46.0f));
    meter.mouseDown (mouseAt (meter, 30.0f, 58.0f + 12.0f));
    // No tick has run since the clip was read, so the countdown must still be at its full value.
    EXPECT_EQ (meter.getClipCountdown(), family::LevelMeter::clipTicks);
}

TEST_F (KitWindow, MeterReadoutAndChannels)
{
    TarnAudioProcessor processor;
    family::LevelMeter meter (processor, false);
    meter.setSize (family::LevelMeter::width, 640);

    struct Case
    {
        float peak;
        const char* text;
    };
    // 0.00001 is exactly -100 dB and already reads as -inf. 0.000011 is 20 * log10 (0.000011) =
    // -99.17 dB, the near side of that limit, and shows one decimal. 0.5 is -6.02 dB.
    for (const auto& c : { Case { 0.00001f, "-inf" }, Case { 0.000011f, "-99.2" }, Case { 0.5f, "-6.0" } })
    {
        // The readout keeps the loudest value so far, so it is started again before each case.
        // Height 85 is the first row that belongs to the readout and not to the mode word.
        meter.mouseDown (mouseAt (meter, 30.0f, 58.0f + 27.0f));
        feed (processor, blockOf ({ c.peak }));
        meter.timerCallback();
        EXPECT_EQ (meter.readoutText(), c.text) << c.peak;
    }

    // A mono block draws one bar; a later stereo block brings the second back.
    const auto secondWell = [&] { return snapshot (meter).getPixelAt (32, 110); };
    // The probe at (32, 110) lies 4 pixels below the top of the second bar's place. A level of 0.1
    // is -20 dB and does not reach that high, so the empty track shows there when the bar exists.
    const auto track = family::FamilyPalette::light().track;
    feed (processor, blockOf ({ 0.1f }, 1));
    meter.timerCallback();
    EXPECT_EQ (meter.getShownChannels(), 1);
    EXPECT_FALSE (near (secondWell(), track));
    feed (processor, blockOf ({ 0.1f }, 2));
    meter.timerCallback();
    EXPECT_EQ (meter.getShownChannels(), 2);
    EXPECT_TRUE (near (secondWell(), track));
}

TEST_F (KitWindow, ModeWordSwitchesEveryMeterAndEveryInstance)
{
    // Each processor has its own stage, and the settings file is the one thing they share. Two
    // meters on the first and one on the second tell apart what travels through the stage from
    // what travels through the file.
    TarnAudioProcessor first, second;
    family::LevelMeter in (first, false), out (first, true), other (second, false);
    for (auto* m : { &in, &out, &other })
        m->setSize (family::LevelMeter::width, 640);
    const juce::Rectangle<int> word { 5, 58 + 14, 43, 12 };
    const auto orangeWords = [&] (family::LevelMeter& m, int o)
    { return countPixels (snapshot (m), word.translated (o, 0), orange); };

    // The true peak word is drawn in the accent and the peak word is not, so counting orange
    // pixels reads the mode without comparing text.
    EXPECT_EQ (orangeWords (out, 9), 0) << "peak is written in the muted colour";
    // A click does two things at once: it switches the mode in the meter's own stage, and it
    // stores the choice in the shared file for the other instances.
    in.mouseDown (mouseAt (in, 10.0f, 58.0f + 13.0f));
    EXPECT_TRUE (first.ioFeed().truePeakMode.load());
    EXPECT_TRUE (family::truePeakPreferred());
    EXPECT_GT (orangeWords (in, 0), 0);
    EXPECT_GT (orangeWords (out, 9), 0) << "both meters read the same stage";

    // The other instance reads the file on every 20th tick.
    for (int i = 1; i < family::LevelMeter::preferenceTicks; ++i)
        other.timerCallback();
    EXPECT_FALSE (second.ioFeed().truePeakMode.load());
    // Nineteen ticks have left the mode alone; this is the twentieth, which reads the file and
    // sets the second stage.
    other.timerCallback();
    EXPECT_TRUE (second.ioFeed().truePeakMode.load());

    // And back, from the other instance.
    other.mouseDown (mouseAt (other, 10.0f, 58.0f + 26.0f));
    EXPECT_FALSE (second.ioFeed().truePeakMode.load());
    // A full round of ticks is needed, since this meter's timer has not been called before and its
    // count starts from nothing.
    for (int i = 0; i < family::LevelMeter::preferenceTicks; ++i)
        in.timerCallback();
    EXPECT_FALSE (first.ioFeed().truePeakMode.load());
    // The output meter has never been ticked. It follows because the input meter's tick changed
    // the stage both of them draw from.
    EXPECT_EQ (orangeWords (out, 9), 0);
}

TEST_F (KitWindow, MeterTooltipsAndThemeFollowTheHost)
{
    TarnAudioProcessor processor;
    family::LevelMeter in (processor, false), out (processor, true);
    const juce::String rest =
        " The bar is the peak level, the line the loudest peak of the last two seconds. The number is the loudest peak "
        "so far: click it to start again. The red mark above the bars lights for three seconds when a sample goes over "
        "0 dB or sits flat at full scale. The small word under the title says whether it shows the highest sample "
        "(peak) or the true peak (true pk) (what the sound reaches between the samples once it is played, as "
        "streaming services measure it): click it to change.";
    // The text is compared whole, so any change of wording in the meter has to be made here too.
    // Its times match the tick counts: 60 ticks for two seconds and 90 for three mean 30 ticks a
    // second.
    EXPECT_EQ (in.getTooltip(), "Input level: the sound this plug-in hears (after the In slider)." + rest);
    EXPECT_EQ (out.getTooltip(), "Output level: the sound this plug-in sends out (after Out and Gain Match)." + rest);

    EXPECT_FALSE (in.isShowingDark());
    // No tick runs between the switch and the check, so the meter must learn of the theme directly
    // and not on its next timer call.
    processor.toggleTheme();
    EXPECT_TRUE (in.isShowingDark());
}

//==============================================================================
TEST_F (KitWindow, FrameOpensAtTheStoredScale)
{
    struct Case
    {
        std::optional<juce::var> scale;
        int width, height;
    };
    // The factor is held to 0.95 to 2.5 and the size rounded: 5.0 becomes 2.5, giving 2570 x 1795,
    // and 0.1 becomes 0.95, where 976.6 x 682.1 gives 977 x 682. A missing file means 1.0, but a
    // stored value that is no number ends at the smallest size.
    const std::vector<Case> cases {
        { std::nullopt, 1028, 718 },         { juce::var (1.5), 1542, 1077 }, { juce::var (5.0), 2570, 1795 },
        { juce::var (0.1), 977, 682 },       { juce::var (-2.0), 977, 682 },  { juce::var ("nan"), 977, 682 },
        { juce::var ("garbage"), 977, 682 }, { juce::var (""), 977, 682 },    { juce::var (2.0), 2056, 1436 },
        { juce::var (0.7), 977, 682 }, // what older releases allowed
    };
    // Where the tests see a display, a window never opens larger than its usable area.
    const auto fit = openedScale (5.0);

    TarnAudioProcessor processor;
    for (const auto& c : cases)
    {
        // The frame of the previous round wrote its own scale as it closed, so the file is removed
        // before each case.
        settingsFile().deleteFile();
        if (c.scale.has_value())
            writeSetting ("scale", *c.scale);
        family::ScalingEditor frame (processor, innerEditor());
        const auto name = c.scale.has_value() ? c.scale->toString() : juce::String ("no file");
        // The fit was found by asking for 5.0, so it is the largest factor allowed here. Cases
        // below it keep the table's size; with no display it is 2.5 and changes nothing.
        EXPECT_EQ (frame.getWidth(), std::min (c.width, juce::roundToInt (1028 * fit))) << name;
        EXPECT_EQ (frame.getHeight(), std::min (c.height, juce::roundToInt (718 * fit))) << name;
    }
}

// The function takes the display's area as an argument, so these cases come out the same on any
// machine and need no settings file.
TEST (ScalingEditorFit, OpensNoLargerThanTheDisplaysUsableArea)
{
    struct Case
    {
        double stored;
        juce::Rectangle<int> usable;
        double expected;
    };
    // The result is the smallest of the stored factor, width / 1028 and height / 718, then raised
    // to 0.95 if it is less. For 1366 x 741 these are 1.5, 1.329 and 1.032, so the height decides.
    // For 640 x 480 the fit is 0.623 and the lower limit wins over the display. A larger display
    // never enlarges a stored 1.0.
    const std::vector<Case> cases {
        { 1.0, {}, 1.0 }, // no display known
        { 2.5, {}, 2.5 },
        { 2.5, { 0, 0, 1920, 1080 }, 1080.0 / 718.0 },
        { 1.5, { 0, 27, 1366, 741 }, 741.0 / 718.0 },   // a laptop, less its panel: the height limits
        { 1.5, { 0, 0, 1200, 2000 }, 1200.0 / 1028.0 }, // a portrait screen: the width limits
        { 1.0, { 0, 0, 3840, 2160 }, 1.0 },
        { 1.5, { 0, 0, 640, 480 }, 0.95 }, // smaller than the smallest window: the smallest it is
        { std::numeric_limits<double>::quiet_NaN(), { 0, 0, 1920, 1080 }, 0.95 },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (family::ScalingEditor::openingScale (c.stored, c.usable, 1028, 718), c.expected)
            << c.stored << " in " << c.usable.toString();
    }
}

TEST_F (KitWindow, AWindowOfAnotherAspectShowsAllTheContentCentredOnTheBackground)
{
    TarnAudioProcessor processor;
    // What a host did to the window: wider or taller than the content's aspect, set as it is
    // (VST3) or through the window's constrainer (the LV2 wrapper), which keeps the host's size.
    for (const auto constrained : { false, true })
        for (const auto& size : { juce::Point<int> { 1500, 1066 }, juce::Point<int> { 1700, 966 } })
        {
            {
                // The frame lives in a block of its own because its destructor writes the scale
                // that is read from disk right after the block.
                family::ScalingEditor frame (processor, innerEditor());
                if (constrained)
                    frame.setBoundsConstrained ({ size.x, size.y });
                else
                    frame.setSize (size.x, size.y);
                ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (size.x, size.y)) << constrained;
                // The smaller ratio is used so that nothing is cut off. At 1500 x 1066 the width
                // gives 1.459, leaving about 9 pixels above and below; at 1700 x 966 the height
                // gives 1.345, leaving about 158 on each side.
                const auto scale = std::min (size.x / 1028.0, size.y / 718.0);
                EXPECT_DOUBLE_EQ (frame.contentScale(), scale);

                const auto whole = frame.getLocalArea (&frame.getContent(), frame.getContent().getLocalBounds());
                EXPECT_TRUE (frame.getLocalBounds().contains (whole)) << whole.toString();
                // The two margins may differ by one pixel, as the scaled content rarely ends on
                // whole pixels and an odd remainder cannot be split evenly.
                EXPECT_LE (std::abs (whole.getX() - (frame.getWidth() - whole.getRight())), 1) << whole.toString();
                EXPECT_LE (std::abs (whole.getY() - (frame.getHeight() - whole.getBottom())), 1) << whole.toString();
                // The strip lies along the bottom edge and the output meter along the right, so
                // these two would be the first to be cut off by too large a scale.
                for (auto* part : std::initializer_list<juce::Component*> { frame.getStrip(), frame.getOutMeter() })
                    EXPECT_TRUE (frame.getLocalBounds().contains (frame.getLocalArea (part, part->getLocalBounds())));

                // The margin shows the theme's background.
                const auto image = snapshot (frame);
                // One of the two pairs of margins exists for each size, so the probe goes into the
                // left one if there is one and into the top one otherwise.
                const auto margin = whole.getX() > 1 ? juce::Point<int> { whole.getX() / 2, frame.getHeight() / 2 }
                                                     : juce::Point<int> { frame.getWidth() / 2, whole.getY() / 2 };
                EXPECT_EQ (image.getPixelAt (margin.x, margin.y), family::FamilyPalette::light().background);
                // Every pixel is painted, the content's scaled edges too (an unpainted one shows dark).
                for (const auto y : { frame.getHeight() / 3, frame.getHeight() / 2 })
                    for (int x = 0; x < frame.getWidth(); ++x)
                        ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255)
                            << x << ", " << y << " at " << size.x << " x " << size.y;
                // The rows above cross the content's left and right edges; this column crosses its
                // top and bottom edges.
                for (int y = 0; y < frame.getHeight(); ++y)
                    ASSERT_EQ (image.getPixelAt (frame.getWidth() / 2, y).getAlpha(), 255) << y;
            }
            EXPECT_DOUBLE_EQ (settingOnDisk ("scale").getDoubleValue(), std::min (size.x / 1028.0, size.y / 718.0));
        }
}

TEST_F (KitWindow, FrameLaysOutTheEditorMetersAndStrip)
{
    TarnAudioProcessor processor;
    family::ScalingEditor frame (processor, innerEditor());
    ASSERT_NE (frame.getStrip(), nullptr);
    ASSERT_NE (frame.getInMeter(), nullptr);
    ASSERT_NE (frame.getOutMeter(), nullptr);
    // The width is a meter, the editor and a meter: 64 + 900 + 64. The height is the editor and
    // the strip: 640 + 78. The bounds that follow are in these unscaled units, whatever size the
    // window opened at.
    EXPECT_EQ (frame.getBaseWidth(), 1028);
    EXPECT_EQ (frame.getBaseHeight(), 718);
    EXPECT_EQ (frame.getInner()->getBounds(), juce::Rectangle<int> (64, 0, 900, 640));
    EXPECT_EQ (frame.getInMeter()->getBounds(), juce::Rectangle<int> (0, 0, 64, 640));
    EXPECT_EQ (frame.getOutMeter()->getBounds(), juce::Rectangle<int> (964, 0, 64, 640));
    EXPECT_EQ (frame.getStrip()->getBounds(), juce::Rectangle<int> (0, 640, 1028, 78));

    const auto* limits = frame.getConstrainer();
    // 0.95 * 1028 is 976.6. The limit is rounded down to 976 while the opening size is rounded to
    // 977, so a window opened at the smallest scale still lies within the limits.
    EXPECT_EQ (limits->getMinimumWidth(), 976);
    EXPECT_EQ (limits->getMinimumHeight(), 682);
    EXPECT_EQ (limits->getMaximumWidth(), 2570);
    EXPECT_EQ (limits->getMaximumHeight(), 1795);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1028.0 / 718.0);

    // The strip: knobs at the ends, match, its readout and bypass centred.
    auto& strip = *frame.getStrip();
    EXPECT_EQ (strip.inputKnob().getBounds(), juce::Rectangle<int> (4, 6, 56, 60));
    EXPECT_EQ (strip.outputKnob().getBounds(), juce::Rectangle<int> (968, 6, 56, 60));
    // The group runs from 385 to 643, whose middle is 514, half of 1028. The gaps are 8 pixels
    // before the readout and 20 after it, so a change to any width moves all three.
    EXPECT_EQ (strip.matchButton().getBounds(), juce::Rectangle<int> (385, 25, 80, 28));
    EXPECT_EQ (strip.getMatchReadoutArea(), juce::Rectangle<int> (473, 25, 66, 28));
    EXPECT_EQ (strip.bypassButton().getBounds(), juce::Rectangle<int> (559, 25, 84, 28));
    EXPECT_TRUE (strip.matchButton().isVisible());
    EXPECT_FALSE (strip.bypassButton().getWantsKeyboardFocus());
}

TEST_F (KitWindow, CornerDragKeepsTheAspectWithinTheLimitsAndCloseWritesTheScale)
{
    TarnAudioProcessor processor;
    writeSetting ("scale", 1.5);
    {
        family::ScalingEditor frame (processor, innerEditor());
        auto* corner = cornerOf (frame);
        ASSERT_NE (corner, nullptr);

        struct Drag
        {
            float dx, dy;
            int width, height; // 0: any size of the right aspect
        };
        // Each drag starts from the size the one before it left. The first two overshoot the
        // limits on purpose; the last two then pull one axis alone from the smallest size and the
        // other axis has to follow.
        const std::vector<Drag> drags {
            { 5000.0f, 20.0f, 2570, 1795 },
            { -5000.0f, -5000.0f, 976, 682 },
            { 300.0f, 0.0f, 0, 0 },
            { 0.0f, 250.0f, 0, 0 },
        };
        for (const auto& d : drags)
        {
            const juce::Point<float> start { 9.0f, 9.0f };
            // The corner notes the window's bounds on the press and works out the drag from that
            // point, so the press has to come first and each event carries the same start.
            corner->mouseDown (mouseAt (*corner, start, start));
            corner->mouseDrag (mouseAt (*corner, start + juce::Point<float> { d.dx, d.dy }, start));
            corner->mouseUp (mouseAt (*corner, start + juce::Point<float> { d.dx, d.dy }, start));
            const auto w = frame.getWidth(), h = frame.getHeight();
            if (d.width > 0)
            {
                EXPECT_EQ (w, d.width) << d.dx;
                EXPECT_EQ (h, d.height) << d.dx;
            }
            // Whole pixels make the ratio inexact: at 976 x 682 one pixel of height shifts it by
            // about 0.002, which the tolerance has to cover.
            EXPECT_NEAR ((double) w / h, 1028.0 / 718.0, 0.003) << w << " x " << h;
            EXPECT_GE (w, 976);
            EXPECT_LE (w, 2570);

            // The whole content is scaled by the width's factor.
            const auto s = (float) w / 1028.0f;
            // The strip ends at the content's bottom-right corner, so its far edges, mapped into
            // the frame, show the scale of the whole.
            const auto strip = frame.getLocalArea (frame.getStrip(), frame.getStrip()->getLocalBounds());
            EXPECT_NEAR ((float) strip.getBottom(), 718.0f * s, 1.0f);
            EXPECT_NEAR ((float) strip.getRight(), 1028.0f * s, 1.0f);
        }
        // 1200 * 718 / 1028 is 838.13, so this is the right aspect after rounding. The width's
        // factor, 1.16732, is the one expected on disk and not the height's slightly smaller
        // 1.16713.
        frame.setSize (1200, 838);
    }
    EXPECT_DOUBLE_EQ (settingOnDisk ("scale").getDoubleValue(), 1200.0 / 1028.0);
}

TEST_F (KitWindow, ScaleIsWrittenBackUnclampedOnClose)
{
    TarnAudioProcessor processor;
    writeSetting ("scale", 1.5);
    {
        family::ScalingEditor frame (processor, innerEditor());
        // The window may open smaller than 1.5 on a small display. Nobody resizes it, so closing
        // must leave the stored value as it is and not store the fitted one.
        EXPECT_EQ (frame.getWidth(), juce::roundToInt (1028 * openedScale (1.5)));
    }
    EXPECT_DOUBLE_EQ (settingOnDisk ("scale").getDoubleValue(), 1.5)
        << "a window fitted to a display keeps the preference";

    {
        // A host that sized the window beyond the limits: stored as it was.
        family::ScalingEditor frame (processor, innerEditor());
        // Three times 1028 x 718. A direct setSize does not pass through the constrainer, so the
        // maximum of 2.5 does not stop it; that limit applies again when a window next opens.
        frame.setSize (3084, 2154);
    }
    EXPECT_DOUBLE_EQ (settingOnDisk ("scale").getDoubleValue(), 3.0);
}

TEST_F (KitWindow, BareFrameForAProcessorWithoutIo)
{
    PlainProcessor processor;
    family::ScalingEditor frame (processor, innerEditor());
    EXPECT_EQ (frame.getStrip(), nullptr);
    EXPECT_EQ (frame.getInMeter(), nullptr);
    EXPECT_EQ (frame.getOutMeter(), nullptr);
    EXPECT_EQ (frame.getWidth(), 900);
    EXPECT_EQ (frame.getHeight(), 640);
    EXPECT_EQ (frame.getInner()->getBounds(), juce::Rectangle<int> (0, 0, 900, 640));
    // Without meters and strip the base size is the editor's own, and the same factors apply: 0.95
    // * 900 = 855 and 2.5 * 640 = 1600.
    EXPECT_EQ (frame.getConstrainer()->getMinimumWidth(), 855);
    EXPECT_EQ (frame.getConstrainer()->getMaximumHeight(), 1600);

    // An editor with no size counts as 1 x 1.
    family::ScalingEditor empty (processor, innerEditor (0, 0));
    // The scale is the window's size divided by the base size, so a base of zero would leave
    // nothing to divide by.
    EXPECT_EQ (empty.getBaseWidth(), 1);
    EXPECT_EQ (empty.getBaseHeight(), 1);
}

//==============================================================================
TEST_F (KitWindow, MatchReadoutTexts)
{
    // A three-byte UTF-8 character and not the ASCII hyphen, which the meter's readout and the
    // knobs' text use. The two do not compare equal.
    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    struct Case
    {
        float db;
        juce::String text;
    };
    // One decimal and always a sign: -3.46 rounds to 3.5 behind the minus, while zero and values
    // that round to it carry a plus.
    for (const auto& c : { Case { -3.46f, minus + "3.5 dB" },
                           Case { 0.04f, "+0.0 dB" },
                           Case { 0.0f, "+0.0 dB" },
                           Case { -12.0f, minus + "12.0 dB" },
                           Case { 24.0f, "+24.0 dB" } })
        EXPECT_EQ (family::IoStrip::matchText (c.db), c.text) << c.db;

    // Drawn only while gain match is on.
    TarnAudioProcessor processor;
    family::ScalingEditor frame (processor, innerEditor());
    auto& strip = *frame.getStrip();
    // Stored straight into the feed, so there is a value to show before gain match is on and the
    // empty readout cannot be put down to a missing number.
    processor.ioFeed().matchDb.store (-3.46f);
    const auto inkInReadout = [&]
    {
        // Ink is any pixel that differs from the strip's background by more than the tolerance of
        // 8, so the check does not depend on the text's colour.
        const auto background = family::FamilyPalette::light().backgroundLow;
        return countPixels (snapshot (strip),
                            strip.getMatchReadoutArea(),
                            [&] (juce::Colour c) { return ! near (c, background, 8); });
    };
    EXPECT_EQ (inkInReadout(), 0);
    setValue (processor, "gainMatch", 1.0f);
    EXPECT_TRUE (strip.matchButton().getToggleState());
    EXPECT_GT (inkInReadout(), 0);
}

TEST_F (KitWindow, StripBindsItsParametersAndFollowsTheTheme)
{
    TarnAudioProcessor processor;
    family::ScalingEditor frame (processor, innerEditor());
    auto& strip = *frame.getStrip();

    // The synchronous notification makes the button's listeners run before the call returns, so
    // the parameter can be read on the next line without a message loop. The output knob then
    // checks the other direction, from parameter to control.
    strip.bypassButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (processor, "bypass"), 1.0f);
    setValue (processor, "outGain", -6.0f);
    EXPECT_NEAR (strip.outputKnob().getValue(), -6.0, 1e-4);
    EXPECT_EQ (strip.outputKnob().getTextFromValue (-3.46), "-3.5 dB");
    EXPECT_EQ (strip.outputKnob().getDoubleClickReturnValue(), 0.0);
    auto* inGain = processor.ioState().getParameter ("inGain");
    // The default is kept as a 0 to 1 value and has to be converted to the knob's own range before
    // the two can be compared.
    EXPECT_NEAR (strip.inputKnob().getDoubleClickReturnValue(),
                 inGain->convertFrom0to1 (inGain->getDefaultValue()),
                 1e-6);

    // A theme switch reaches the strip at once.
    family::FamilyLookAndFeel dark;
    // This second look is never attached to a component; it supplies the dark palette to compare
    // against.
    dark.setDark (true);
    // The point (200, 40) lies in the empty stretch between the input knob, which ends at 60, and
    // the match button, which starts at 385, so it shows plain background.
    EXPECT_TRUE (near (snapshot (strip).getPixelAt (200, 40), family::FamilyPalette::light().backgroundLow));
    processor.toggleTheme();
    EXPECT_TRUE (strip.getLook().isDark());
    EXPECT_TRUE (near (snapshot (strip).getPixelAt (200, 40), dark.palette.backgroundLow));
}
