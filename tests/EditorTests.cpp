// The plug-in's editor against a real processor: band management as a host sees it, the band
// panel, the timer, the spectrum view's mouse handling, a headless picture and the help texts.
#include "kit/prefs/Preferences.h"
#include "kit/ui/ScalingEditor.h"
#include "plugin/EditorProbe.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace ruvitest;

namespace
{
using Kind = SpectrumView::GuideKind;

// Presses in these tests hold the left button.
juce::MouseEvent leftAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down, int clicks = 1)
{
    // The third argument is where the button went down and the second is where the pointer is now.
    // A press passes the same point for both, a drag passes two different ones.
    return ruvitest::mouseAt (c, p, down, clicks, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
}

// Shorthand for a press, move or release without travel: the current point doubles as the press
// point and the click count stays at one.
juce::MouseEvent leftAt (juce::Component& c, float x, float y)
{
    return leftAt (c, { x, y }, { x, y });
}

// What a host sees: every parameter change and gesture, in order, as "id", "begin id", "end id".
struct HostLog final : juce::AudioProcessorListener
{
    // Logging starts here, so whatever a test sets before it builds the log stays out of the
    // recorded events. Most exact comparisons below depend on the log being made after the layout
    // and the selection.
    explicit HostLog (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    // The log takes itself off the processor, so it has to be destroyed first. Tests get that by
    // declaring the processor before the log.
    ~HostLog() override { processor.removeListener (this); }

    // Turns the index a listener receives into the parameter's ID. A parameter that carries no ID
    // comes out as its plain index, so an unexpected event still shows up in a failed comparison.
    static juce::String idOf (juce::AudioProcessor* p, int index)
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index]);
        return withId != nullptr ? withId->paramID : juce::String (index);
    }
    // The new value is dropped on purpose of comparison: tests check which parameters change and
    // in what order, and read the values separately.
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
    {
        events.push_back (idOf (p, index));
    }
    // JUCE declares this callback pure virtual, so it needs a body although latency or program
    // changes are of no interest to the log.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("begin " + idOf (p, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("end " + idOf (p, index));
    }

    // Counts by prefix. An ID such as "b1_thr" matches value changes alone, because gesture
    // entries start with "begin " or "end "; the prefix "begin" without an ID counts the gestures
    // of all parameters together.
    int count (const juce::String& prefix) const
    {
        return (
            int) std::count_if (events.begin(), events.end(), [&] (const auto& e) { return e.startsWith (prefix); });
    }

    juce::AudioProcessor& processor;
    // Filled straight from the callbacks without a lock, so changes to a logged processor belong
    // on the test's own thread.
    std::vector<juce::String> events;
};

// The eleven IDs of a band slot in copy order.
std::vector<juce::String> bandIds (int band)
{
    // The order of bandParamSpecs becomes the order of the result, and tests compare it entry by
    // entry with what the editor wrote. Reordering the table therefore changes the event order
    // expected of a band copy.
    std::vector<juce::String> ids;
    for (const auto& spec : bandParamSpecs)
        ids.push_back (TarnAudioProcessor::bandId (band, spec.suffix));
    return ids;
}

// A fresh processor and editor, light theme, no preference files left behind.
struct EditorTest : ::testing::Test
{
    EditorTest() { removePreferenceFiles(); }
    ~EditorTest() override { removePreferenceFiles(); }

    // Values are in the parameter's own units, such as 4 for a count of bands or -24 for a
    // threshold in dB, not the 0 to 1 range that hosts use.
    void set (const juce::String& id, float value) { setValue (processor, id, value); }
    float get (const juce::String& id) { return rawValue (processor, id); }

    // n bands with the given crossovers; each band's threshold tells the slots apart.
    void layout (int n, std::vector<float> crossovers)
    {
        // Writes the parameters as a host would, count first and then the crossovers, without
        // going through the editor's own band management.
        set ("bands", (float) n);
        for (std::size_t i = 0; i < crossovers.size(); ++i)
            set (TarnAudioProcessor::crossoverId ((int) i), crossovers[i]);
        // All six slots are filled even when fewer bands are in use, so a test also knows what
        // lies in the slots above the count. Slot 0 gets -10 dB and ratio 2, slot 1 gets -20 dB
        // and ratio 3, up to slot 5 with -60 dB and ratio 7.
        for (int b = 0; b < 6; ++b)
        {
            set (TarnAudioProcessor::bandId (b, "thr"), -10.0f * (float) (b + 1));
            set (TarnAudioProcessor::bandId (b, "ratio"), 2.0f + (float) b);
        }
        // One tick by hand lets the editor take over the new count and values before the test goes
        // on, since no message loop runs its timer here.
        editor.timerCallback();
    }

    void select (int band) { editor.selectBand (band); }

    // The argument counts crossovers, not bands: n bands have n - 1 of them. The values come from
    // the editor rather than from the parameters, so they are the ones the window works with.
    std::vector<float> crossovers (int count)
    {
        std::vector<float> hz;
        for (int i = 0; i < count; ++i)
            hz.push_back (editor.crossoverHz (i));
        return hz;
    }

    // The threshold identifies a slot's origin after a move: with layout's numbers, -30 in slot 1
    // means that the settings came from slot 2.
    float thr (int band) { return get (TarnAudioProcessor::bandId (band, "thr")); }

    // Declared before the editor, which is built on a reference to it. Members are destroyed in
    // reverse, so the editor goes first and the processor outlives it.
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor { processor };
};

// Expected values are written to one decimal, which puts them up to 0.05 from the exact result;
// 316.2 stands for 316.228. The tolerance is just above that.
void expectCrossovers (const std::vector<float>& actual, const std::vector<float>& expected)
{
    // A fatal check, because the loop indexes both vectors by the first one's size. It leaves this
    // helper but not the calling test, which carries on with its next line.
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 0.051f) << "crossover " << i;
}
} // namespace

//==============================================================================
using BandManagement = EditorTest;

// The suite names in this file are aliases of one fixture, so the tests are grouped in the output
// while sharing the same set-up and helpers.
TEST_F (BandManagement, AddSplitsTheSelectedBandAtItsMiddleAndMovesTheRestUp)
{
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    select (1);
    // Created after the layout and the selection, so the exact event list at the end holds the
    // click and nothing else.
    HostLog host (processor);

    // Calls the button's callback directly, which runs at once and needs no message loop. It also
    // passes by the button's enabled state.
    probe (editor).addButton.onClick();

    // Band 1 runs from 100 to 1000 Hz and its middle is taken on a log axis: the square root of
    // 100 times 1000 is 316.2. The crossovers above it move up one place.
    expectCrossovers (crossovers (4), { 100.0f, 316.2f, 1000.0f, 5000.0f });
    EXPECT_EQ (editor.bandCount(), 5);
    EXPECT_EQ (editor.selectedBand(), 1);
    // Both halves carry band 1's settings; the bands above keep theirs under new numbers.
    EXPECT_EQ (std::vector<float> ({ thr (0), thr (1), thr (2), thr (3), thr (4) }),
               std::vector<float> ({ -10.0f, -20.0f, -20.0f, -30.0f, -40.0f }));
    // Layout gave slot 1 ratio 3 and slot 2 ratio 4. Finding 3 in slot 2 shows that the copy takes
    // more than the threshold along.
    EXPECT_EQ (get (TarnAudioProcessor::bandId (2, "ratio")), 3.0f);

    // Crossovers first (from the top down), then the band copies, then the count; no gestures.
    std::vector<juce::String> expected { "freq4", "freq3", "freq2" };
    // Slot 3 goes to 4, then 2 to 3, then 1 to 2. Working from the top down, each slot is copied
    // before it is overwritten; from the bottom up, slot 1's settings would end up in every slot
    // above it. All eleven IDs are expected per copy, including those whose value stays the same.
    for (const auto from : { 3, 2, 1 })
        for (const auto& id : bandIds (from + 1))
            expected.push_back (id);
    // The count comes last, so the fifth band appears to the host and the audio path when its slot
    // and crossovers are already filled.
    expected.push_back ("bands");
    EXPECT_EQ (host.events, expected);
}

// A plain test without the fixture, because each row needs its own untouched processor and editor.
TEST (BandManagementPlacement, NewCrossoverStaysAFactorInsideTheBand)
{
    struct Case
    {
        // A new crossover keeps a factor of 1.15 from both edges of the band. In the band from 100
        // to 1000 Hz, 105 is raised to 100 x 1.15 = 115 and 950 is lowered to 1000 / 1.15 = 869.6.
        // The outermost bands use 20 and 20000 Hz as their missing edge, so the middle of band 0
        // is the square root of 20 x 100, or 44.7.
        int band;
        float hz, expected;
    };
    // Four bands at 100, 1000, 5000 Hz; 0 Hz means the middle of the band on the log axis.
    for (const auto& c : { Case { 1, 150.0f, 150.0f },
                           Case { 1, 105.0f, 115.0f },
                           Case { 1, 950.0f, 869.6f },
                           Case { 1, 0.0f, 316.2f },
                           Case { 0, 0.0f, 44.7f },
                           Case { 0, 21.0f, 23.0f },
                           Case { 3, 0.0f, 10000.0f },
                           Case { 3, 19900.0f, 17391.3f } })
    {
        // Each row adds a band and so leaves five behind; starting afresh keeps the rows
        // independent of their order.
        removePreferenceFiles();
        TarnAudioProcessor processor;
        TarnAudioProcessorEditor editor (processor);
        // No tick follows these writes, unlike in layout, so the split has to work from the
        // parameters as they are at that moment.
        for (const auto& [id, v] :
             { std::pair { "bands", 4.0f }, { "freq1", 100.0f }, { "freq2", 1000.0f }, { "freq3", 5000.0f } })
            setValue (processor, id, v);

        editor.addBand (c.band, c.hz);
        // Crossover k lies between bands k and k + 1. Splitting band k therefore puts the new
        // crossover at index k, which is why the band number is used to read it back.
        EXPECT_NEAR (editor.crossoverHz (c.band), c.expected, 0.051f) << c.band << " at " << c.hz;
        EXPECT_EQ (editor.bandCount(), 5);
        EXPECT_EQ (editor.selectedBand(), c.band) << "the lower half stays selected";
    }
    removePreferenceFiles();
}

TEST_F (BandManagement, RemoveInTheMiddleTakesTheBandAbove)
{
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    select (1);
    HostLog host (processor);

    // Band 1, from 100 to 1000 Hz, joins band 2. The crossover between them goes, and the merged
    // band from 100 to 5000 Hz keeps band 2's settings under number 1.
    probe (editor).removeButton.onClick();

    expectCrossovers (crossovers (2), { 100.0f, 5000.0f });
    EXPECT_EQ (editor.bandCount(), 3);
    EXPECT_EQ (editor.selectedBand(), 1);
    EXPECT_EQ (std::vector<float> ({ thr (0), thr (1), thr (2) }), std::vector<float> ({ -10.0f, -30.0f, -40.0f }));
    // No tick is run after the click, so the removal itself has to bind the panel to the slot's
    // new contents.
    EXPECT_EQ (probe (editor).thrKnob.getValue(), -30.0) << "the panel shows the merged band's new settings";

    // A single crossover is written: freq2 takes the 5000 Hz that freq3 held. What remains in
    // freq3 no longer counts once there are three bands.
    std::vector<juce::String> expected { "freq2" };
    // Slot 2 goes to 1, then 3 to 2, the reverse of the order used when adding. Starting at the
    // top would overwrite slot 2 with slot 3 before slot 2 had been copied down.
    for (const auto from : { 2, 3 })
        for (const auto& id : bandIds (from - 1))
            expected.push_back (id);
    expected.push_back ("bands");
    EXPECT_EQ (host.events, expected);
}

TEST_F (BandManagement, RemovingTheTopBandMovesNothingAndTheSelectionDown)
{
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    select (3);
    HostLog host (processor);

    // There is no band above the top one, so the band below grows upwards and keeps its own
    // settings, and the selection has to step down from 3 to 2.
    probe (editor).removeButton.onClick();

    expectCrossovers (crossovers (2), { 100.0f, 1000.0f });
    EXPECT_EQ (thr (2), -30.0f);
    EXPECT_EQ (editor.bandCount(), 3);
    EXPECT_EQ (editor.selectedBand(), 2);
    EXPECT_EQ (probe (editor).thrKnob.getValue(), -30.0);
    // Lowering the count is enough here. The removed slot and its crossover keep their old values
    // beyond the count, and the host sees a single change.
    EXPECT_EQ (host.events, std::vector<juce::String> { "bands" });
}

TEST_F (BandManagement, NothingHappensBeyondSixOrBelowTwoBandsOrInABandTooNarrowToSplit)
{
    layout (6, { 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f });
    select (2);
    HostLog host (processor);
    // The callback is called directly, so a greyed button would not stop it. The limit of six has
    // to hold in the code behind the button too.
    probe (editor).addButton.onClick();
    // 50 Hz would be a valid place in the band from 20 to 100 Hz, as it lies between 23 and 87.
    // The count alone is the reason for refusing it.
    editor.addBand (0, 50.0f);
    EXPECT_EQ (editor.bandCount(), 6);
    EXPECT_TRUE (host.events.empty());

    // A band narrower than 1.15 squared (crossovers dragged to 1.12 apart) has no room inside.
    layout (4, { 1000.0f, 1120.0f, 5000.0f });
    // The log is already attached, so layout's own writes are in it and have to go before the
    // check for silence.
    host.events.clear();
    // From 1000 Hz the lower limit is 1150, from 1120 Hz the upper limit is 973.9. The limits have
    // crossed, so no position fits, neither a chosen one nor the middle on the next line.
    editor.addBand (1, 1050.0f);
    editor.addBand (1, 0.0f);
    EXPECT_EQ (editor.bandCount(), 4);
    expectCrossovers (crossovers (3), { 1000.0f, 1120.0f, 5000.0f });
    EXPECT_TRUE (host.events.empty());

    layout (2, { 1000.0f });
    host.events.clear();
    probe (editor).removeButton.onClick();
    // Asks for band 0 by number, so the lower limit of two is checked apart from the button and
    // the current selection.
    editor.removeBand (0);
    EXPECT_EQ (editor.bandCount(), 2);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (BandManagement, TimerRebindsWhenTheHostDropsTheBandCount)
{
    layout (5, { 100.0f, 300.0f, 1000.0f, 3000.0f });
    // Slot 4 is about to fall outside the count, which is what makes the later tick move the
    // selection and bind the knobs again.
    select (4);
    EXPECT_EQ (probe (editor).thrKnob.getValue(), -50.0);

    set ("bands", 3.0f);
    // The tick finds the count at 3 and pulls the selection from 4 down to 2, the highest band
    // left. The knob then shows that slot's -30 dB in place of -50.
    editor.timerCallback();
    EXPECT_EQ (editor.selectedBand(), 2);
    EXPECT_EQ (probe (editor).bandsShown(), 3);
    EXPECT_EQ (probe (editor).thrKnob.getValue(), -30.0);
    // The knobs follow band 3 now, and the texts are the panel's own.
    set (TarnAudioProcessor::bandId (2, "thr"), -33.0f);
    // JUCE's slider attachments install text functions of their own when they are made, so the
    // format is worth checking again after the knob has been bound to another slot.
    EXPECT_EQ (probe (editor).thrKnob.getTextFromValue (probe (editor).thrKnob.getValue()), "-33.0 dB");
    // The synchronous notification makes the knob write its parameter before the next line reads
    // it.
    probe (editor).thrKnob.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_EQ (thr (2), -12.0f);
    // Slot 4 still has layout's value, so the knob's old binding is gone and did not write along
    // with the new one.
    EXPECT_EQ (thr (4), -50.0f);
}

TEST_F (BandManagement, ModeSwitchFollowsTheBandAndPicksAsOneGesture)
{
    // Set before the band is selected, so the switch has to change its position merely to show the
    // band.
    set (TarnAudioProcessor::bandId (1, "expand"), 1.0f);
    int picks = 0;
    // The editor's own callback is copied before it is replaced. The wrapper counts and then calls
    // the copy, so a pick still reaches the parameter.
    const auto onPick = probe (editor).modeSwitch.onPick;
    probe (editor).modeSwitch.onPick = [&] (int i)
    {
        ++picks;
        onPick (i);
    };
    select (1);
    EXPECT_EQ (probe (editor).modeSwitch.getSelected(), 1);
    EXPECT_EQ (picks, 0) << "showing the band's mode is no pick";

    HostLog host (processor);
    // The switch picks on release, so the release alone is enough. At x = 10 it falls on the left
    // choice, Compress, which is value 0.
    probe (editor).modeSwitch.mouseUp (leftAt (probe (editor).modeSwitch, 10.0f, 10.0f));
    EXPECT_EQ (get (TarnAudioProcessor::bandId (1, "expand")), 0.0f);
    // Band numbers in IDs start at one, so the band with index 1 is "b2". The value change has to
    // lie inside the gesture for a host to record it as one move.
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin b2_expand", "b2_expand", "end b2_expand" }));
}

//==============================================================================
using EditorPanel = EditorTest;

TEST_F (EditorPanel, GuideShowsThePointedControlWithItsValueText)
{
    struct Case
    {
        juce::Component* control;
        // The suffix of a band parameter, looked up in band 0, which a new editor shows. A null
        // pointer marks the link knob, whose parameter belongs to no band.
        const char* id;
        float value;
        int kind;
        const char* text;
    };
    const auto band = [] (const char* suffix) { return TarnAudioProcessor::bandId (0, suffix); };
    auto& e = editor;
    // The text is the control's name in capitals, two spaces and the value as the control itself
    // writes it. The attack rows cover the change of precision: two decimals at 0.5 ms, one at 2.5
    // ms and none at 15 ms. The release switches to seconds, so 1200 ms reads 1.20 s.
    for (const auto& c : { Case { &probe (e).thrKnob, "thr", -24.0f, Kind::threshold, "THRESHOLD  -24.0 dB" },
                           Case { &probe (e).ratioKnob, "ratio", 3.0f, Kind::ratio, "RATIO  3.0 : 1" },
                           Case { &probe (e).kneeKnob, "knee", 6.0f, Kind::knee, "KNEE  6.0 dB" },
                           Case { &probe (e).attKnob, "att", 0.5f, Kind::timing, "ATTACK  0.50 ms" },
                           Case { &probe (e).attKnob, "att", 2.5f, Kind::timing, "ATTACK  2.5 ms" },
                           Case { &probe (e).attKnob, "att", 15.0f, Kind::timing, "ATTACK  15 ms" },
                           Case { &probe (e).relKnob, "rel", 1200.0f, Kind::timing, "RELEASE  1.20 s" },
                           Case { &probe (e).relKnob, "rel", 150.0f, Kind::timing, "RELEASE  150 ms" },
                           Case { &probe (e).rangeKnob, "range", 24.0f, Kind::range, "RANGE  24.0 dB" },
                           Case { &probe (e).gainKnob, "gain", 3.0f, Kind::gain, "GAIN  +3.0 dB" },
                           Case { &probe (e).gainKnob, "gain", 0.0f, Kind::gain, "GAIN  0.0 dB" },
                           Case { &probe (e).colorKnob, "color", 37.0f, Kind::other, "COLOR  37 %" },
                           Case { &probe (e).linkKnob, nullptr, 100.0f, Kind::other, "LINK  100 %" },
                           Case { &probe (e).modeSwitch, "expand", 1.0f, Kind::other, "MODE  Expand" },
                           Case { &probe (e).soloButton, "solo", 0.0f, Kind::other, "SOLO  off" },
                           Case { &probe (e).soloButton, "solo", 1.0f, Kind::other, "SOLO  on" } })
    {
        set (c.id != nullptr ? band (c.id) : juce::String ("link"), c.value);
        // The first argument is the control being held and the second the one under the pointer.
        // Null means that no button is down, so the pointed control decides.
        const auto guide = probe (editor).guideFor (nullptr, c.control);
        EXPECT_EQ (guide.kind, c.kind) << c.text;
        EXPECT_EQ (guide.text, c.text);
    }

    // A knob's text box counts as the knob; the other controls give no guide.
    EXPECT_EQ (probe (editor).guideFor (nullptr, probe (editor).ratioKnob.getChildComponent (0)).kind, Kind::ratio);
    // These count as no guide even though some of them sit on the panel, so pointing at them
    // leaves the spectrum view without a guide.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &probe (editor).bypassButton,
                                                                        &probe (editor).phaseControl,
                                                                        &probe (editor).spectrum,
                                                                        &probe (editor).addButton,
                                                                        &editor })
        EXPECT_EQ (probe (editor).guideFor (nullptr, c).kind, Kind::none);

    // The +: only above 0.04 (the parameter itself moves in steps of 0.1).
    EXPECT_EQ (probe (editor).gainKnob.getTextFromValue (0.04), "0.0 dB");
    // A value of 0.05 is shown as 0.1 and so earns its sign. With a plus for everything above
    // zero, 0.04 would have read "+0.0 dB".
    EXPECT_EQ (probe (editor).gainKnob.getTextFromValue (0.05), "+0.1 dB");
    // A release typed in seconds reads as seconds.
    EXPECT_EQ (probe (editor).relKnob.getValueFromText ("1.5 s"), 1500.0);
    // The unit "ms" ends in "s" as well, so the parser must not take it for seconds, which would
    // give 180000.
    EXPECT_EQ (probe (editor).relKnob.getValueFromText ("180 ms"), 180.0);
}

TEST_F (EditorPanel, HeldKnobKeepsTheGuideWhileDraggedOverAnotherControl)
{
    auto& knob = probe (editor).thrKnob;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Calling a component's mouse method directly does not reach its mouse listeners, so the
    // tracker that remembers the held control is told separately, before the knob as well as after
    // the release.
    probe (editor).holdTracker.mouseDown (leftAt (knob, centre.x, centre.y));
    knob.mouseDown (leftAt (knob, centre.x, centre.y));
    // Up and to the right, over the ratio knob: the threshold rises.
    const auto overRatio =
        knob.getLocalPoint (&probe (editor).ratioKnob, probe (editor).ratioKnob.getLocalBounds().getCentre()).toFloat();
    // The position is given in the threshold knob's own coordinates, although it lies over the
    // ratio knob, because a dragged component keeps receiving the events. The press point stays at
    // the centre so that the travel is measured from there.
    knob.mouseDrag (leftAt (knob, overRatio + juce::Point<float> (0.0f, -40.0f), centre));
    // The knob starts at its default of -24 dB. If the drag had not moved it, the checks on the
    // guide below would say little, so the test stops here.
    ASSERT_GT (knob.getValue(), -24.0);

    // The guide reaches the spectrum view with the tick, not with the mouse event.
    editor.timerCallback();
    EXPECT_EQ (probe (editor).spectrum.getGuide().kind, Kind::threshold);
    EXPECT_EQ (probe (editor).spectrum.getGuide().text, "THRESHOLD  " + knob.getTextFromValue (knob.getValue()));
    // The held control wins over the one under the pointer; the same question with nothing held
    // gives the ratio guide further down.
    EXPECT_EQ (probe (editor).guideFor (&knob, &probe (editor).ratioKnob).kind, Kind::threshold);

    knob.mouseUp (leftAt (knob, overRatio, centre));
    // From here on nothing counts as held, so the next tick clears the guide's kind and text
    // together.
    probe (editor).holdTracker.mouseUp (leftAt (knob, overRatio, centre));
    editor.timerCallback();
    EXPECT_EQ (probe (editor).spectrum.getGuide().kind, Kind::none);
    EXPECT_EQ (probe (editor).spectrum.getGuide().text, "");
    EXPECT_EQ (probe (editor).guideFor (nullptr, &probe (editor).ratioKnob).kind, Kind::ratio);

    // A press held outside the editor points at nothing in it.
    juce::Component outside;
    // A held component that is not part of the editor still counts as held. It hides the control
    // under the pointer instead of being ignored.
    EXPECT_EQ (probe (editor).guideFor (&outside, &probe (editor).ratioKnob).kind, Kind::none);
}

TEST_F (EditorPanel, AddAndRemoveFollowTheBandCount)
{
    for (int n = 2; n <= 6; ++n)
    {
        set ("bands", (float) n);
        // The buttons take the new count from the tick. Their limits match the ones the band
        // functions keep: adding stops at six bands, removing at two.
        editor.timerCallback();
        EXPECT_EQ (probe (editor).addButton.isEnabled(), n < 6) << n;
        EXPECT_EQ (probe (editor).removeButton.isEnabled(), n >= 3) << n;
    }
}

TEST_F (EditorPanel, LiveGreysThePhaseSwitchUntilTheNextTickAfterItEnds)
{
    editor.timerCallback();
    EXPECT_TRUE (probe (editor).phaseControl.isEnabled());
    set ("live", 1.0f);
    // The tick reads the Live parameter and greys the switch, so a host's automation has the same
    // effect as a click on the Live control.
    editor.timerCallback();
    EXPECT_FALSE (probe (editor).phaseControl.isEnabled());
    // Being disabled and being drawn faintly are separate states in JUCE. Both have to be set here
    // and both undone when Live ends.
    EXPECT_FLOAT_EQ (probe (editor).phaseControl.getAlpha(), 0.4f);
    set ("live", 0.0f);
    editor.timerCallback();
    EXPECT_TRUE (probe (editor).phaseControl.isEnabled());
    EXPECT_FLOAT_EQ (probe (editor).phaseControl.getAlpha(), 1.0f);
}

TEST_F (EditorPanel, ThemeFollowsTheProcessor)
{
    EXPECT_FALSE (probe (editor).look.isDark());
    probe (editor).themeButton.onClick();
    EXPECT_TRUE (processor.ioDark());
    EXPECT_TRUE (probe (editor).look.isDark()) << "a click on the message thread shows at once";
    // The palette is looked up through a knob, so this shows that the change has reached the child
    // controls and not just the look object.
    EXPECT_EQ (family::familyPalette (probe (editor).thrKnob).background, probe (editor).look.palette.background);

    // A project in the other theme, restored on a thread of the host's: shown with the next message.
    juce::MemoryBlock saved;
    // The state is saved while the theme is dark and the theme is then turned back to light, so
    // restoring it is a real change that the editor has to notice.
    processor.getStateInformation (saved);
    processor.toggleTheme();
    std::thread restore ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    // Joined before the checks, so the restore is complete and the one thing outstanding is the
    // message to the editor.
    restore.join();
    EXPECT_TRUE (processor.ioDark());
    EXPECT_FALSE (probe (editor).look.isDark()) << "never drawn from the host's thread";
    // Runs the queued messages on this thread, which stands in for the message loop, and the look
    // changes during this call.
    deliverMessages();
    EXPECT_TRUE (probe (editor).look.isDark());
    EXPECT_EQ (family::familyPalette (probe (editor).thrKnob).background, probe (editor).look.palette.background);
}

TEST_F (EditorPanel, AudioCountsAsArrivingForEightTicksAfterABlock)
{
    EXPECT_FALSE (probe (editor).spectrum.getMeasures().audioActive) << "nothing before the first tick";
    // Eight ticks in all: one that sees a new block and seven that see none. The ninth, after the
    // loop, is the eighth in a row without a block and ends the active state.
    for (const auto blocks : { 1, 0, 0, 0, 0, 0, 0, 0 })
    {
        // Raises the counter by hand in place of the audio thread. The editor needs nothing but a
        // changed count to know that a block has arrived.
        processor.displayFeed().blockCount += blocks;
        editor.timerCallback();
        EXPECT_TRUE (probe (editor).spectrum.getMeasures().audioActive);
    }
    editor.timerCallback();
    EXPECT_FALSE (probe (editor).spectrum.getMeasures().audioActive) << "eight ticks without a block";
    // One new block is enough to make the view active again at the next tick; the wait applies to
    // falling silent alone.
    ++processor.displayFeed().blockCount;
    editor.timerCallback();
    EXPECT_TRUE (probe (editor).spectrum.getMeasures().audioActive);
}

// A crossover the host moves changes the selected band's range under its title within one tick,
// drawn as a fresh window with that crossover draws it.
TEST_F (EditorPanel, BandTitleFollowsACrossoverTheHostMoves)
{
    layout (3, { 200.0f, 2000.0f });
    select (1);
    // The rectangle is in the editor's coordinates and comes from its layout, so the pictures
    // cover the range text without repeating its position here.
    const auto area = probe (editor).layout.bandRange;
    const auto before = editor.createComponentSnapshot (area);

    // The first crossover is the lower edge of band 1, so its range changes from starting at 200
    // Hz to starting at 310 Hz while the selection stays put.
    set ("freq1", 310.0f);
    editor.timerCallback();
    const auto after = editor.createComponentSnapshot (area);

    // A second editor on the same processor serves as the reference picture. It gets the same
    // selection and one tick, so the two windows should differ in nothing.
    TarnAudioProcessorEditor fresh (processor);
    fresh.selectBand (1);
    fresh.timerCallback();
    EXPECT_EQ (largestDifference (after, fresh.createComponentSnapshot (area)), 0);
    // Guards against an empty result: two blank pictures would be equal too, so the text must also
    // differ clearly from the one before the move.
    EXPECT_GT (largestDifference (after, before), 40);
}

// Pop-up help goes over the band count and the band title: what shows inside the pop-up does
// not depend on them.
TEST_F (EditorPanel, PopUpHelpCoversTheBandTexts)
{
    layout (3, { 200.0f, 2000.0f });
    auto& tip = probe (editor).helpWindow;
    const auto& places = probe (editor).layout;
    for (const auto area : { places.bandRange, places.bandName, places.bandCountText })
    {
        // A tip of spaces, laid over the text: anything drawn inside its box other than its own
        // ground comes from the window's texts.
        const auto inside = [&]
        {
            // The tip is placed for a screen position, hence the conversion from the editor's
            // coordinates.
            tip.displayTip (editor.localPointToGlobal (area.getCentre()), "            ");
            // Where the tip puts itself depends on its own rules, so its bounds are set by hand to
            // cover the text with 4 pixels to spare on each side.
            tip.setBounds (area.expanded (4));
            return editor.createComponentSnapshot (area);
        };
        select (0);
        editor.timerCallback();
        const auto first = inside();
        // Without a visible tip the comparison would be one of the bare texts, so the test stops
        // if it did not open.
        ASSERT_TRUE (tip.isVisible());
        // Count, title and range all change between the two pictures: from three bands with band 0
        // selected to four with band 2. Any text that came through the tip would make them differ.
        set ("bands", 4.0f);
        select (2);
        editor.timerCallback();
        EXPECT_EQ (largestDifference (first, inside()), 0) << area.toString();
        // Puts the count back and takes the tip away, so the next area starts from the same state.
        set ("bands", 3.0f);
        tip.hideTip();
    }
}

TEST_F (EditorPanel, KnobsAreSetUpFromTheTable)
{
    EXPECT_EQ (editor.getWidth(), 900);
    EXPECT_EQ (editor.getHeight(), 640);
    // Knob columns are 92 wide and start at x = 34, with 10 free on either side of a knob: 34 + 10
    // = 44, and 92 - 20 leaves a width of 72.
    EXPECT_EQ (probe (editor).thrKnob.getBounds(), juce::Rectangle<int> (44, 470, 72, 128));
    // The link knob stands in the ninth column, so its left edge is 34 + 8 x 92 + 10 = 780.
    EXPECT_EQ (probe (editor).linkKnob.getBounds(), juce::Rectangle<int> (34 + 8 * 92 + 10, 470, 72, 128));
    EXPECT_EQ (probe (editor).modeSwitch.getBounds(), juce::Rectangle<int> (764 - 72 - 204, 409, 190, 30));
    EXPECT_TRUE ((bool) probe (editor).colorKnob.getProperties()["leaf"]);
    // Checks that the key is absent altogether rather than set to false; reading a missing
    // property would give false in either case.
    EXPECT_FALSE (probe (editor).gainKnob.getProperties().contains ("leaf"));
    EXPECT_TRUE ((bool) probe (editor).addButton.getProperties()["quiet"]);
    EXPECT_FALSE (probe (editor).addButton.getWantsKeyboardFocus());

    // A double-click returns a band knob to its parameter's default and the link to 100.
    EXPECT_EQ (probe (editor).attKnob.getDoubleClickReturnValue(), 15.0);
    EXPECT_EQ (probe (editor).relKnob.getDoubleClickReturnValue(), 150.0);
    EXPECT_EQ (probe (editor).linkKnob.getDoubleClickReturnValue(), 100.0);
}

TEST_F (EditorPanel, HelpAuditListsEveryControlWithItsText)
{
    const auto audit = family::tooltipAudit (editor, 0);
    EXPECT_FALSE (audit.contains ("NO HELP TEXT")) << audit;

    // Whole texts are compared, so a change of wording in the editor has to be made here as well.
    const std::pair<juce::SettableTooltipClient*, const char*> texts[] {
        { &probe (editor).phaseControl,
          "Minimum phase: no delay, and the crossovers turn the phase of the sound a little, as an analog crossover "
          "does. Linear phase: the bands are cut without any phase turning, which is the cleanest on a mix or a "
          "master, but the sound is delayed by about 48 ms (the plug-in tells the host, which lines everything up)." },
        { &probe (editor).addButton,
          "Splits the selected band in two, at the middle of it (you can also double-click in the picture where you "
          "want a new crossover). Up to six bands." },
        { &probe (editor).removeButton,
          "Takes the selected band out: its part of the spectrum joins the band next to it." },
        { &probe (editor).soloButton, "Listen to this band alone." },
        { &probe (editor).bypassButton, "Switch this band's compressor off (the sound of the band is left as it is)." },
        { &probe (editor).modeSwitch,
          "Compress: the band is turned down when it is louder than the threshold. Expand: the band is turned down "
          "when it is quieter than the threshold, which cleans up rumble, bleed and noise between the sounds." },
        { &probe (editor).spectrum,
          "The spectrum: grey is what comes in, the line is what goes out. Click a band to choose it. Drag a "
          "crossover (the round handle at the top) to move it, double-click to add one. Drag the threshold line up "
          "and down. The bar across a band is its own level; the orange block hanging from the top is how much it "
          "is being turned down." },
        { &probe (editor).liveControl,
          "Live: no delay at all, for playing through the plug-in. Linear phase is switched off (it is what delays "
          "the sound), so the bands use minimum phase, whatever the Phase switch says." },
        { &probe (editor).relKnob,
          "How fast this band comes back up. Short follows every beat and can pump; long is smooth." },
        { &probe (editor).linkKnob,
          "How much the two sides of a stereo sound are turned down together. 100 % keeps the stereo picture steady; "
          "0 % lets each side work on its own." },
        { &probe (editor).themeButton, "Switch light / dark" },
        { &probe (editor).helpButton, "Pop-up help: on or off" },
    };
    for (const auto& [control, text] : texts)
    {
        EXPECT_EQ (control->getTooltip(), text);
        // The tooltip is checked on the control first and then in the audit's output, so a control
        // that has its text but is skipped by the audit fails here.
        EXPECT_TRUE (audit.contains (text)) << text;
    }
    for (auto* knob : probe (editor).knobs())
        EXPECT_TRUE (audit.contains (knob->getTooltip())) << knob->getTooltip();

    // Only with "OV_TIPS" set does the editor ask for the printed audit.
    ::unsetenv ("OV_TIPS");
    TarnAudioProcessorEditor plain (processor);
    EXPECT_FALSE (probe (plain).helpWindow.auditor.isTimerRunning());
    ::setenv ("OV_TIPS", "1", 1);
    // The variable is read while the editor is being built. It is taken away again straight after,
    // so editors made later in the same process do not start an audit.
    TarnAudioProcessorEditor audited (processor);
    ::unsetenv ("OV_TIPS");
    EXPECT_TRUE (probe (audited).helpWindow.auditor.isTimerRunning());
    // Stopped by hand so that the audit does not go off and print while the test is finishing.
    probe (audited).helpWindow.auditor.stopTimer();
}

TEST (EditorText, FrequenciesAndGuides)
{
    // Below 1000 the number is in whole hertz. From 1000 on it is in kilohertz with at most two
    // decimals and no trailing zeros: 1234 gives 1.23, 1500 gives 1.5 and 2000 gives 2.
    for (const auto& [hz, text] : { std::pair { 250.0f, "250 Hz" },
                                    { 20.0f, "20 Hz" },
                                    { 1000.0f, "1 kHz" },
                                    { 1234.0f, "1.23 kHz" },
                                    { 1500.0f, "1.5 kHz" },
                                    { 2000.0f, "2 kHz" },
                                    { 10000.0f, "10 kHz" },
                                    { 12500.0f, "12.5 kHz" },
                                    { 15000.0f, "15 kHz" } })
        EXPECT_EQ (hzText (hz), text) << hz;
    EXPECT_EQ (family::guideText ("Threshold", "-24.0 dB"), "THRESHOLD  -24.0 dB");
}

//==============================================================================
namespace
{
// Colours of the painted editor: the background gradient, and what lies on it.
juce::Colour backgroundAt (const family::FamilyPalette& palette, int y)
{
    // The gradient runs straight down over the editor's height of 640, so y = 320 is an even mix
    // of the two colours and x plays no part.
    return palette.background.interpolatedWith (palette.backgroundLow, (float) y / 640.0f);
}

// How far apart two colours are, as the largest channel difference.
int distance (juce::Colour a, juce::Colour b)
{
    // Alpha is left out. For example, (10, 20, 30) and (12, 50, 25) are 30 apart, because of their
    // green channels.
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()) });
}
} // namespace

TEST_F (EditorPanel, PaintsBackgroundCardAndCaptionsInBothThemes)
{
    for (const auto dark : { false, true })
    {
        // Toggles only if the theme is not yet the wanted one, so the loop does not depend on the
        // theme the processor starts with.
        if (processor.ioDark() != dark)
            processor.toggleTheme();
        editor.timerCallback();
        const auto& palette = probe (editor).look.palette;
        const auto image = snapshot (editor);

        EXPECT_TRUE (near (image.getPixelAt (4, 4), backgroundAt (palette, 4))) << dark;
        EXPECT_TRUE (near (image.getPixelAt (895, 635), backgroundAt (palette, 635))) << dark;
        // The card left of the spectrum view, which draws nothing of its own there.
        const auto card = backgroundAt (palette, 200).overlaidWith (palette.panel.withAlpha ((juce::uint8) 0x8c));
        // The panel colour lies over the gradient with an alpha of 0x8c, 140 of 255 or about 55
        // percent. At x = 30 the point is clear of the spectrum view, which begins at x = 38.
        EXPECT_TRUE (near (image.getPixelAt (30, 200), card)) << dark;

        // The first caption: its strongest pixel is the muted text colour, and the row beside the
        // text is the panel's.
        const juce::Rectangle<int> caption (34, 452, 92, 14);
        // Starts at the largest possible distance. Letter edges are blended with the ground, so
        // the test looks for the one pixel nearest to the text colour instead of expecting it at a
        // fixed place.
        int closest = 255;
        for (int y = caption.getY(); y < caption.getBottom(); ++y)
            for (int x = caption.getX(); x < caption.getRight(); ++x)
                closest = std::min (closest, distance (image.getPixelAt (x, y), palette.textMuted));
        EXPECT_LE (closest, 24) << dark;
        // This point is inside the caption's box but beside its letters. Without the check, a box
        // filled with the text colour would pass as a caption.
        EXPECT_GT (distance (image.getPixelAt (40, 459), palette.textMuted), 40) << dark;
    }
}

//==============================================================================
namespace
{
// The view at its place in the editor: 824 x 276, plot 804 x 246 from (10, 8).
struct SpectrumTest : EditorTest
{
    // Bound after the base class is built, so the editor and its view already exist.
    SpectrumView& view = probe (editor).spectrum;

    void press (float x, float y) { view.mouseDown (leftAt (view, x, y)); }
    // The last argument is the point of the press, which JUCE hands along with each drag event and
    // which has to match the earlier press.
    void drag (float x, float y, juce::Point<float> from) { view.mouseDrag (leftAt (view, { x, y }, from)); }
    void release (float x, float y) { view.mouseUp (leftAt (view, x, y)); }
    void doubleClick (float x, float y)
    {
        // JUCE reports a double-click after the second release, so both full clicks come first.
        // They have their usual effect, such as selecting a band, before the double-click arrives.
        press (x, y);
        release (x, y);
        press (x, y);
        release (x, y);
        view.mouseDoubleClick (leftAt (view, { x, y }, { x, y }, 2));
    }
    float xOf (float hz) const { return view.xOfHz (hz); }
};
} // namespace

// The plot spans x from 10 to 814 and y from 8 to 254. Frequencies run on a log axis from 20 to
// 20000 Hz, and values beyond either end stay on the edge.
TEST_F (SpectrumTest, GeometryOfThePlot)
{
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (38, 108, 824, 276));
    EXPECT_EQ (view.plotWidth(), 804.0f);
    EXPECT_EQ (view.plotBottom(), 254.0f);
    EXPECT_EQ (view.xOfHz (20.0f), 10.0f);
    EXPECT_EQ (view.xOfHz (5.0f), 10.0f);
    EXPECT_NEAR (view.xOfHz (20000.0f), 814.0f, 1e-3f);
    EXPECT_NEAR (view.xOfHz (40000.0f), 814.0f, 1e-3f);
    EXPECT_EQ (view.yOfDb (6.0f), 8.0f);
    // -42 dB lies at 131, half way between 8 and 254. With +6 dB at the top, the bottom is
    // therefore -90 dB, which makes 2.5625 pixels per dB, and -100 dB is held at the bottom edge.
    EXPECT_EQ (view.yOfDb (-42.0f), 131.0f);
    EXPECT_EQ (view.yOfDb (-100.0f), 254.0f);
    EXPECT_NEAR (view.hzOfX (view.xOfHz (1234.0f)), 1234.0f, 0.05f);
    EXPECT_EQ (view.hzOfX (-5.0f), 20.0f);
    EXPECT_NEAR (view.hzOfX (900.0f), 20000.0f, 0.05f);
}

TEST_F (SpectrumTest, HitTestsAtTheirBoundaries)
{
    // Crossover 0 at 20 Hz sits exactly on x = 10 (band 0 is empty); band 1 has its threshold at
    // y = 131.
    // (1.08 apart, the closest two crossovers the audio path plays.)
    layout (4, { 20.0f, 1000.0f, 1080.0f });
    set (TarnAudioProcessor::bandId (1, "thr"), -42.0f);
    const auto mid = (xOf (1000.0f) + xOf (1080.0f)) / 2.0f;
    // At a ratio of 1.08 the two crossovers are about 9 pixels apart. Their grab zones of 6 pixels
    // to either side overlap, which the row with the point between them needs.
    ASSERT_LT (xOf (1080.0f) - xOf (1000.0f), 12.0f);

    struct Case
    {
        float x, y;
        // Minus one means that nothing is hit. A crossover is hit at less than 6 pixels and a
        // threshold line at less than 7: from x = 10, 15.9 hits and 16.0 does not; from y = 131,
        // 137.9 hits and 138.0 does not. Half way between two crossovers the lower one is taken.
        // The zone of a crossover at the edge reaches out of the plot, where there is no band.
        int crossover, threshold, band;
    };
    for (const auto& c : { Case { 15.9f, 200.0f, 0, -1, 1 },
                           Case { 16.0f, 200.0f, -1, -1, 1 },
                           Case { 4.1f, 200.0f, 0, -1, -1 },
                           Case { 4.0f, 200.0f, -1, -1, -1 },
                           Case { mid, 200.0f, 1, -1, 2 },
                           Case { xOf (1080.0f) + 5.0f, 200.0f, 2, -1, 3 },
                           Case { 200.0f, 137.9f, -1, 1, 1 },
                           Case { 200.0f, 138.0f, -1, -1, 1 },
                           Case { 200.0f, 124.1f, -1, 1, 1 },
                           Case { 200.0f, 124.0f, -1, -1, 1 },
                           Case { 813.9f, 50.0f, -1, -1, 3 },
                           Case { 814.0f, 50.0f, -1, -1, -1 } })
    {
        const juce::Point<float> p { c.x, c.y };
        EXPECT_EQ (view.crossoverAt (p), c.crossover) << c.x << ", " << c.y;
        EXPECT_EQ (view.thresholdAt (p), c.threshold) << c.x << ", " << c.y;
        EXPECT_EQ (view.bandAt (p), c.band) << c.x << ", " << c.y;
    }

    // A press just off the threshold line still selects the band, without a gesture.
    HostLog host (processor);
    // Exactly 7 pixels from the line, the first distance that no longer grabs it.
    press (200.0f, 138.0f);
    release (200.0f, 138.0f);
    EXPECT_EQ (editor.selectedBand(), 1);
    EXPECT_EQ (probe (editor).thrKnob.getValue(), -42.0);
    EXPECT_TRUE (host.events.empty());

    // Over a crossover the cursor is for moving it, even where a threshold line crosses it.
    view.mouseMove (leftAt (view, 12.0f, 131.0f));
    EXPECT_EQ (view.hoveredCrossover(), 0);
    EXPECT_EQ (view.hoveredThreshold(), -1);
    EXPECT_TRUE (view.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    view.mouseMove (leftAt (view, 200.0f, 133.0f));
    EXPECT_EQ (view.hoveredThreshold(), 1);
    EXPECT_TRUE (view.getMouseCursor() == juce::MouseCursor::UpDownResizeCursor);
    // Leaving the view clears the hover, so no line stays marked after the pointer has gone.
    view.mouseExit (leftAt (view, 900.0f, 133.0f));
    EXPECT_EQ (view.hoveredThreshold(), -1);
}

TEST_F (SpectrumTest, CrossoverDragsStopAtTheirLimitsInOneGesture)
{
    struct Case
    {
        std::vector<float> start;
        int crossover;
        float toX;
        float expected;
    };
    // A crossover stops a factor of 1.12 from its neighbours: 100 x 1.12 = 112 and 5000 / 1.12 =
    // 4464.3. In the third row the limits cross, 112 from below and 107.1 from above, and the
    // lower one wins. The outer crossovers run to 20 and 20000 Hz.
    for (const auto& c : { Case { { 100.0f, 1000.0f, 5000.0f }, 1, 0.0f, 112.0f },
                           Case { { 100.0f, 1000.0f, 5000.0f }, 1, 900.0f, 4464.3f },
                           Case { { 100.0f, 110.0f, 120.0f }, 1, 900.0f, 112.0f },
                           Case { { 100.0f, 1000.0f, 5000.0f }, 2, 900.0f, 20000.0f },
                           Case { { 100.0f, 1000.0f, 5000.0f }, 0, -50.0f, 20.0f } })
    {
        layout (4, c.start);
        // A new log for each row, made after the layout, so its first and last entries are the
        // gesture's begin and end.
        HostLog host (processor);
        const juce::Point<float> from { xOf (c.start[(std::size_t) c.crossover]), 100.0f };
        press (from.x, from.y);
        // A stop half way makes the drag more than one move, so the counts below can tell one
        // gesture for the whole drag from one for each move.
        drag ((from.x + c.toX) / 2.0f, 90.0f, from);
        drag (c.toX, 80.0f, from);
        release (c.toX, 80.0f);

        EXPECT_NEAR (editor.crossoverHz (c.crossover), c.expected, 0.051f) << c.crossover << " to " << c.toX;
        const auto id = TarnAudioProcessor::crossoverId (c.crossover);
        EXPECT_EQ (host.events.front(), "begin " + id);
        EXPECT_EQ (host.events.back(), "end " + id);
        EXPECT_EQ (host.count ("begin"), 1);
        EXPECT_EQ (host.count ("end"), 1);
        // Everything but the begin and the end has to be a change of this ID. A neighbour pushed
        // along would make the total larger than this count.
        EXPECT_EQ (host.count (id), (int) host.events.size() - 2) << "only that crossover moves";
        EXPECT_EQ (view.draggedCrossover(), -1);
    }
}

TEST_F (SpectrumTest, ThresholdDragRunsFromZeroToMinusSixty)
{
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    const auto x = xOf (300.0f);
    // The start lies exactly on band 1's line: layout set it to -20 dB, which is drawn at 8 + 26 x
    // 2.5625 = 74.6.
    const juce::Point<float> from { x, view.yOfDb (-20.0f) };
    HostLog host (processor);
    press (from.x, from.y);
    EXPECT_EQ (editor.selectedBand(), 1);
    // A position above the plot stops at 0 dB, although the plot itself goes up to +6.
    drag (x, -50.0f, from);
    EXPECT_EQ (thr (1), 0.0f);
    drag (x, 131.0f, from);
    EXPECT_EQ (thr (1), -42.0f);
    // Far below the plot the threshold stops at -60 dB, drawn at about 177, well above the plot's
    // lower edge at -90.
    drag (x, 1000.0f, from);
    EXPECT_EQ (thr (1), -60.0f);
    release (x, 1000.0f);

    EXPECT_EQ (host.events.front(), "begin b2_thr");
    EXPECT_EQ (host.events.back(), "end b2_thr");
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    EXPECT_EQ (probe (editor).thrKnob.getValue(), -60.0);
}

TEST_F (SpectrumTest, DoubleClicksAddAndRemoveBands)
{
    // On a crossover: the band below it goes, the band above keeps its settings.
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    // At y = 200 the click is clear of the threshold lines, which lie no lower than about 177 for
    // -60 dB, so the crossover or the band decides what happens.
    doubleClick (xOf (1000.0f), 200.0f);
    EXPECT_EQ (editor.bandCount(), 3);
    expectCrossovers (crossovers (2), { 100.0f, 5000.0f });
    EXPECT_EQ (thr (1), -30.0f);

    // In a band: a new crossover where the click was; the first click selected the band.
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    select (0);
    // 150 Hz is in band 1, between 115 and 869.6, so the crossover stays exactly where the click
    // was. The lower half keeps the selection.
    doubleClick (xOf (150.0f), 200.0f);
    EXPECT_EQ (editor.bandCount(), 5);
    expectCrossovers (crossovers (4), { 100.0f, 150.0f, 1000.0f, 5000.0f });
    EXPECT_EQ (editor.selectedBand(), 1);

    // On a threshold line: selected, nothing added.
    layout (4, { 100.0f, 1000.0f, 5000.0f });
    select (0);
    // The point is on band 2's line at -30 dB and far from any crossover. The line takes the
    // double-click, so the band is not split.
    doubleClick (xOf (2000.0f), view.yOfDb (thr (2)));
    EXPECT_EQ (editor.bandCount(), 4);
    EXPECT_EQ (editor.selectedBand(), 2);

    // Two bands keep their crossover, six bands take no more.
    layout (2, { 1000.0f });
    // Removing is refused at two bands and adding at six, just as with the buttons.
    doubleClick (xOf (1000.0f), 200.0f);
    EXPECT_EQ (editor.bandCount(), 2);
    layout (6, { 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f });
    doubleClick (xOf (500.0f), 200.0f);
    EXPECT_EQ (editor.bandCount(), 6);
    expectCrossovers (crossovers (5), { 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f });
}

//==============================================================================
namespace
{
// The whole window as a host opens it, with the plug-in's editor inside the frame.
struct OpenWindow
{
    explicit OpenWindow (TarnAudioProcessor& p)
        : frame (dynamic_cast<family::ScalingEditor*> (p.createEditor()))
        , editor (*dynamic_cast<TarnAudioProcessorEditor*> (frame->getInner()))
    {
    }
    // JUCE hands the new editor to its caller, so this pointer owns the window. Declared before
    // the reference, which points inside it: after frame.reset() the reference must not be used.
    std::unique_ptr<family::ScalingEditor> frame;
    TarnAudioProcessorEditor& editor;
};

void dragSlider (juce::Slider& slider)
{
    // Ends without a release, so the slider's gesture stays open. The test that closes a window in
    // the middle of a drag relies on that.
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (leftAt (slider, centre.x, centre.y));
    slider.mouseDrag (leftAt (slider, centre + juce::Point<float> (12.0f, -30.0f), centre));
}
} // namespace

// Pop-up help for the meters and the strip shows beside them, not pushed into the editor's area.
TEST (WindowHelp, TipsForTheMetersAndTheStripShowNextToThem)
{
    removePreferenceFiles();
    TarnAudioProcessor processor;
    OpenWindow window (processor);
    auto& frame = *window.frame;
    frame.setSize (frame.getBaseWidth(), frame.getBaseHeight());
    auto& content = frame.getContent();
    auto& tip = probe (window.editor).helpWindow;
    auto& strip = *frame.getStrip();
    for (auto* control : std::initializer_list<juce::Component*> { frame.getInMeter(),
                                                                   frame.getOutMeter(),
                                                                   &strip.inputKnob(),
                                                                   &strip.bypassButton(),
                                                                   &strip.outputKnob() })
    {
        // The meters and the strip lie outside the plug-in's editor, so everything is measured in
        // the coordinates of the content that holds them all.
        const auto pointer = content.getLocalArea (control, control->getLocalBounds()).getCentre();
        tip.displayTip (content.localPointToGlobal (pointer), "A few words of help about this control");
        const auto box = content.getLocalArea (tip.getParentComponent(), tip.getBounds());
        // The horizontal distance from the pointer to the box, zero when the pointer is within its
        // width. With the pointer at 100 and a box from 112 to 300, the three values are 0, 12 and
        // -200, so the gap is 12.
        const auto gapX = std::max ({ 0, box.getX() - pointer.x, pointer.x - box.getRight() });
        const auto gapY = std::max ({ 0, box.getY() - pointer.y, pointer.y - box.getBottom() });
        EXPECT_LE (gapX, 24) << control->getName() << " at " << pointer.toString() << ", tip " << box.toString();
        EXPECT_LE (gapY, 24) << control->getName() << " at " << pointer.toString() << ", tip " << box.toString();
        // Being near the pointer is not enough; the whole box has to fit in the window, also for
        // controls at its edge.
        EXPECT_TRUE (content.getLocalBounds().contains (box)) << box.toString();
        tip.hideTip();
    }
    // Compares addresses, so the tip has to use the editor's very look object although it can lie
    // outside the editor.
    EXPECT_EQ (&tip.getLookAndFeel(), &window.editor.getLookAndFeel()) << "tips keep the family's look";
}

// A window closed in the middle of a drag closes the gesture the drag opened: a host in touch or
// latch mode would otherwise keep the parameter held.
TEST (WindowClose, EndsTheGestureOfADragInProgress)
{
    using Start = std::function<void (OpenWindow&)>;
    // Each start function begins a drag and leaves it open. The ID names the parameter whose
    // gesture must then be under way.
    const struct
    {
        const char* name;
        const char* id;
        Start start;
    } cases[] = {
        { "spectrum crossover",
          "freq1",
          [] (OpenWindow& w)
          {
              auto& view = probe (w.editor).spectrum;
              const auto x = view.xOfHz (w.editor.crossoverHz (0));
              view.mouseDown (leftAt (view, x, 100.0f));
              view.mouseDrag (leftAt (view, { x + 20.0f, 100.0f }, { x, 100.0f }));
          } },
        { "threshold line",
          "b1_thr",
          [] (OpenWindow& w)
          {
              auto& view = probe (w.editor).spectrum;
              const juce::Point<float> p { view.xOfHz (50.0f), view.yOfDb (-24.0f) };
              // The press has to land on band 0's line, which works because a new processor has
              // its threshold at -24 dB. Moving 30 pixels down is about 11.7 dB.
              view.mouseDown (leftAt (view, p.x, p.y));
              view.mouseDrag (leftAt (view, p + juce::Point<float> (0.0f, 30.0f), p));
          } },
        { "sidechain high-pass",
          "scFilter",
          [] (OpenWindow& w)
          {
              auto& control = probe (w.editor).sidechainControl;
              control.mouseDown (leftAt (control, 100.0f, 12.0f));
              control.mouseDrag (leftAt (control, { 100.0f, -20.0f }, { 100.0f, 12.0f }));
          } },
        { "band knob", "b1_thr", [] (OpenWindow& w) { dragSlider (probe (w.editor).thrKnob); } },
        { "strip knob", "inGain", [] (OpenWindow& w) { dragSlider (w.frame->getStrip()->inputKnob()); } },
    };

    removePreferenceFiles();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnAudioProcessor processor;
        // Declared between the processor and the window, so it hears the window close and is
        // itself removed before the processor goes.
        HostLog log (processor);
        OpenWindow window (processor);
        c.start (window);
        // Shows that the drag took hold of the intended control. Had the press missed, no gesture
        // would be open and the check after closing would mean nothing.
        ASSERT_EQ (log.count ("begin " + juce::String (c.id)), 1);
        ASSERT_EQ (log.count ("end "), 0) << "the drag is still going on";
        // Destroys the frame with the editor inside it while the button still counts as pressed.
        // From here on window.editor refers to a destroyed object.
        window.frame.reset();
        EXPECT_EQ (log.count ("end " + juce::String (c.id)), 1);
        // Over all parameters, each gesture that was opened is also closed, and closing the window
        // does not send an extra end.
        EXPECT_EQ (log.count ("begin "), log.count ("end "));
    }
    removePreferenceFiles();
}

// Crossovers a host sets out of order are drawn where the audio path plays them.
TEST (WindowCrossovers, AreTheOnesTheEnginePlays)
{
    const struct
    {
        const char* name;
        int bands;
        // The rows push crossovers out of order or onto one another, at either end of the range as
        // well as in the middle, where the requested values cannot be played as they stand.
        std::vector<float> set;
        double rate;
    } cases[] = {
        { "second below the first", 3, { 5000.0f, 1000.0f }, 48000.0 },
        { "all at 20 kHz", 4, { 20000.0f, 20000.0f, 20000.0f }, 44100.0 },
        { "all at 20 Hz", 6, { 20.0f, 20.0f, 20.0f, 20.0f, 20.0f }, 48000.0 },
        { "descending", 6, { 16000.0f, 8000.0f, 4000.0f, 2000.0f, 1000.0f }, 96000.0 },
    };

    removePreferenceFiles();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnAudioProcessor processor;
        setValue (processor, "bands", (float) c.bands);
        for (size_t k = 0; k < c.set.size(); ++k)
            setValue (processor, TarnAudioProcessor::crossoverId ((int) k), c.set[k]);
        // One silent block is run so that the engine has worked out its crossovers from the
        // parameters before they are compared.
        processor.prepareToPlay (c.rate, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        TarnAudioProcessorEditor editor (processor);
        auto& view = probe (editor).spectrum;
        for (int k = 0; k + 1 < c.bands; ++k)
        {
            // Compared exactly and not with a tolerance: the window has to arrive at the same
            // numbers as the engine, not merely close ones.
            EXPECT_EQ (editor.crossoverHz (k), processor.getEngine().crossovers[(size_t) k]) << "crossover " << k;
            // With crossovers out of order, a band's right edge could end up left of its left
            // edge. The loop checks band 1 to the top band; a width of zero is allowed.
            EXPECT_GE (view.bandRight (k + 1, c.bands), view.bandLeft (k + 1)) << "band " << k + 1;
        }
    }
    removePreferenceFiles();
}

// A host can set any parameter to NaN: the window draws its defaults and nothing else.
TEST (WindowNaN, DrawsTheDefaultsForEveryParameter)
{
    removePreferenceFiles();
    TarnAudioProcessor processor;
    // This includes the number of bands and the switches, so the window and the engine both have
    // to cope with a NaN where they need a whole number.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    OpenWindow window (processor);
    window.editor.timerCallback();
    // The engine serves as the reference: whatever it makes of the NaNs, the window has to show
    // the same count and the same crossovers.
    const auto& engine = processor.getEngine();
    EXPECT_EQ (window.editor.bandCount(), engine.bandCount);
    for (int k = 0; k + 1 < engine.bandCount; ++k)
        EXPECT_EQ (window.editor.crossoverHz (k), engine.crossovers[(size_t) k]) << k;
    EXPECT_EQ (probe (window.editor).sidechainControl.highPassText(), "HP  off");
    // Every control drawn (under the sanitizers this is where a NaN would overflow a pixel).
    const auto image = window.frame->createComponentSnapshot (window.frame->getLocalBounds());
    EXPECT_TRUE (image.isValid());
    window.frame.reset();
    removePreferenceFiles();
}

// A greyed control takes no mouse input, whatever the framework sends it: the phase switch while
// Live is on (the window greys it itself), and the kit's other controls and the framework's own
// when disabled. Each gesture is shown to work on the enabled control first.
TEST (GreyedControls, TakeNoMouseInput)
{
    using Find = std::function<juce::Component&(OpenWindow&)>;
    using Use = std::function<void (juce::Component&)>;
    // Calls the handlers directly, so nothing in front of the control filters the events. The
    // control has to check for itself whether it is enabled.
    const auto click = [] (juce::Component& c, float x, float y)
    {
        c.mouseDown (leftAt (c, x, y));
        c.mouseUp (leftAt (c, x, y));
    };
    // A click at a fraction of the control's width, half way down.
    const auto clickAcross = [click] (float fraction)
    {
        // The returned function holds copies of the click helper and the fraction, because it is
        // stored in the table and called long after this lambda has returned.
        return [click, fraction] (juce::Component& c)
        { click (c, fraction * (float) c.getWidth(), 0.5f * (float) c.getHeight()); };
    };
    const struct
    {
        const char* name;
        const char* id;
        // The control is looked up through a function because it does not exist yet when the table
        // is built; each pass opens a window of its own.
        Find find;
        Use use;
    } cases[] = {
        { "phase switch",
          "phase",
          [] (OpenWindow& w) -> juce::Component& { return probe (w.editor).phaseControl; },
          clickAcross (0.75f) },
        { "delta pill",
          "delta",
          [] (OpenWindow& w) -> juce::Component& { return probe (w.editor).deltaControl; },
          clickAcross (0.5f) },
        { "sidechain listen",
          "scListen",
          [] (OpenWindow& w) -> juce::Component& { return probe (w.editor).sidechainControl; },
          [&] (juce::Component& c) { click (c, 190.0f, 12.0f); } },
        { "sidechain high-pass drag",
          "scFilter",
          [] (OpenWindow& w) -> juce::Component& { return probe (w.editor).sidechainControl; },
          [] (juce::Component& c)
          {
              // A full drag of 72 pixels upwards, with the release included, so no gesture is left
              // open between passes.
              c.mouseDown (leftAt (c, 100.0f, 12.0f));
              c.mouseDrag (leftAt (c, { 100.0f, -60.0f }, { 100.0f, 12.0f }));
              c.mouseUp (leftAt (c, { 100.0f, -60.0f }, { 100.0f, 12.0f }));
          } },
        { "band knob",
          "b1_thr",
          [] (OpenWindow& w) -> juce::Component& { return probe (w.editor).thrKnob; },
          [] (juce::Component& c) { dragSlider (dynamic_cast<juce::Slider&> (c)); } },
        { "solo button",
          "b1_solo",
          [] (OpenWindow& w) -> juce::Component& { return probe (w.editor).soloButton; },
          [&] (juce::Component& c) { click (c, 5.0f, 5.0f); } },
        { "strip bypass",
          "bypass",
          [] (OpenWindow& w) -> juce::Component& { return w.frame->getStrip()->bypassButton(); },
          clickAcross (0.5f) },
    };

    removePreferenceFiles();
    for (const auto& c : cases)
    {
        for (const auto greyed : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (greyed ? ", greyed" : ", enabled"));
            // A new processor for each pass, so the enabled and the greyed run start from the same
            // values and the first cannot affect the second.
            TarnAudioProcessor processor;
            OpenWindow window (processor);
            auto& control = c.find (window);
            if (juce::String (c.id) == "phase")
            {
                // The phase switch is greyed by way of the Live parameter and a tick. Its state
                // belongs to the window, and this also tests the link between the two.
                setValue (processor, "live", greyed ? 1.0f : 0.0f);
                window.editor.timerCallback();
            }
            else
            {
                control.setEnabled (! greyed);
            }
            // If the control is not in the intended state, a value that stays put would prove
            // nothing, so the test stops here.
            ASSERT_EQ (control.isEnabled(), ! greyed);

            const auto before = rawValue (processor, c.id);
            // The same gesture is used in both passes. Its effect on the enabled control shows
            // that the coordinates hit something, which gives the unchanged value on the greyed
            // one its meaning.
            c.use (control);
            if (greyed)
                EXPECT_EQ (rawValue (processor, c.id), before);
            else
                EXPECT_NE (rawValue (processor, c.id), before) << "the gesture works on the enabled control";
        }
    }
    removePreferenceFiles();
}
