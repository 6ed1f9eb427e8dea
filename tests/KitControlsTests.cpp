// The kit's controls against a real parameter tree, with synthesized mouse events, and drawn
// headless into images.
#include "kit/prefs/Preferences.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/HeaderControls.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/SegmentedSwitch.h"
#include "plugin/PluginProcessor.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

using namespace ruvitest;

namespace
{
// Counts the gestures a host would see.
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        // Registered for the counter's whole life and removed in the destructor, so the parameter
        // must outlive the counter. The tests declare the processor first, which makes the counter
        // go first.
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional picks one of the two counters and the increment applies to that one. Equal
    // counts mean that each gesture begun was also ended.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

} // namespace

TEST (SegmentedSwitch, PicksBySegmentOnRelease)
{
    family::SegmentedSwitch sw ({ "Compress", "Expand", "Gate" });
    sw.setBounds (0, 0, 150, 26);
    std::vector<int> picks;
    sw.onPick = [&] (int i) { picks.push_back (i); };

    // The 150 pixels split into three segments of 50, so x = 0 falls in segment 0, 149 in segment
    // 2 and 75 in segment 1. No press is sent before these releases: the release position alone
    // decides.
    sw.mouseUp (mouseAt (sw, 0.0f, 10.0f));
    sw.mouseUp (mouseAt (sw, 149.0f, 10.0f));
    sw.mouseUp (mouseAt (sw, 75.0f, 10.0f));
    sw.mouseUp (mouseAt (sw, 160.0f, 10.0f)); // released outside: nothing
    sw.mouseUp (mouseAt (sw, 20.0f, 30.0f));
    EXPECT_EQ (picks, (std::vector<int> { 0, 2, 1 }));
    // The two releases outside come last and must leave the selection at the last valid pick.
    EXPECT_EQ (sw.getSelected(), 1);

    sw.mouseMove (mouseAt (sw, 140.0f, 5.0f));
    EXPECT_EQ (sw.getHover(), 2);
    sw.mouseExit (mouseAt (sw, 200.0f, 5.0f));
    EXPECT_EQ (sw.getHover(), -1);

    // Narrower than two pixels: still picks by position, draws nothing that fails.
    family::SegmentedSwitch narrow ({ "A", "B" });
    narrow.setBounds (0, 0, 1, 10);
    // Each of the two segments is only half a pixel wide here, so this also covers a segment width
    // that would round down to zero.
    narrow.mouseUp (mouseAt (narrow, 0.0f, 5.0f));
    EXPECT_EQ (narrow.getSelected(), 0);
    snapshot (narrow);
}

TEST (SegmentedSwitch, ShowsASelectionMadeElsewhereWithoutReportingIt)
{
    family::SegmentedSwitch sw ({ "Compress", "Expand", "Gate" });
    sw.setBounds (0, 0, 150, 26);
    int picks = 0;
    sw.onPick = [&] (int) { ++picks; };

    // Each pair is the index asked for and the index shown. The -3 follows a selection of 2 and
    // must move it to 0, so an index out of range is clamped to the nearest end and not ignored.
    for (const auto& [asked, shown] : { std::pair { 2, 2 }, { 7, 2 }, { -3, 0 }, { 1, 1 } })
    {
        sw.setSelected (asked);
        EXPECT_EQ (sw.getSelected(), shown) << asked;
    }
    EXPECT_EQ (picks, 0);

    // The raised face follows: the middle segment is drawn raised, the others not.
    const auto image = snapshot (sw);
    const auto raised = family::FamilyPalette::light().raised;
    // The loop ended on index 1, so the middle segment, pixels 50 to 99, is the raised one. x = 75
    // and x = 25 are the centres of the middle and first segments. No look-and-feel was set, hence
    // the comparison with the light palette.
    EXPECT_TRUE (near (image.getPixelAt (75, 5), raised));
    EXPECT_FALSE (near (image.getPixelAt (25, 5), raised));
}

TEST (SegmentedSwitch, ControlFollowsItsParameterAndSetsItAsOneGesture)
{
    TarnAudioProcessor processor;
    family::SegmentedControl control (processor.ioState(), "phase", { "Minimum phase", "Linear phase" });
    control.setBounds (0, 0, 200, 26);
    int picked = 0;
    control.onPick = [&] (int) { ++picked; };

    // A host moves the switch; onPick is the user's only.
    processor.ioState().getParameter ("phase")->setValueNotifyingHost (1.0f);
    // Read straight after the host's change with no message loop run in between, so the control
    // has to follow the parameter synchronously.
    EXPECT_EQ (control.getSelected(), 1);
    EXPECT_EQ (picked, 0);

    // Created after the host's change, so that the counts below belong to the click alone.
    GestureCounter gestures (*processor.ioState().getParameter ("phase"));
    // Two segments of 100 pixels: x = 10 is the first, which sets the parameter back from 1 to 0.
    control.mouseUp (mouseAt (control, 10.0f, 10.0f));
    EXPECT_EQ (rawValue (processor, "phase"), 0.0f);
    EXPECT_EQ (control.getSelected(), 0);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST (HeaderControls, DeltaAndLiveToggleAsOneGesture)
{
    TarnAudioProcessor processor;
    family::DeltaControl delta (processor.ioState());
    family::LiveControl live (processor.ioState(), "Linear phase is switched off.");
    delta.setBounds (0, 0, 62, 28);
    live.setBounds (0, 0, 54, 28);
    EXPECT_TRUE (live.getTooltip().startsWith ("Live: no delay at all, for playing through the plug-in. Linear"));

    GestureCounter gestures (*processor.ioState().getParameter ("delta"));
    // These controls toggle on the press, unlike the segmented switch, which acts on release. Two
    // presses are therefore two complete gestures with no mouseUp sent.
    delta.mouseDown (mouseAt (delta, 10.0f, 10.0f));
    EXPECT_EQ (rawValue (processor, "delta"), 1.0f);
    delta.mouseDown (mouseAt (delta, 10.0f, 10.0f));
    EXPECT_EQ (rawValue (processor, "delta"), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);

    // Live is left on and delta, pressed twice, is off. The drawing checks below rely on exactly
    // this state.
    live.mouseDown (mouseAt (live, 5.0f, 5.0f));
    EXPECT_EQ (rawValue (processor, "live"), 1.0f);

    // On: an accent pill; off: only an outline.
    for (const auto dark : { false, true })
    {
        family::FamilyLookAndFeel look;
        look.setDark (dark);
        live.setLookAndFeel (&look);
        EXPECT_TRUE (near (snapshot (live).getPixelAt (6, 14), look.palette.accent, 4)) << dark;
        delta.setLookAndFeel (&look);
        EXPECT_EQ (snapshot (delta).getPixelAt (6, 14).getAlpha(), 0) << dark;
        // The look-and-feel lives for one pass of the loop, so both controls must let go of it
        // before it is destroyed.
        live.setLookAndFeel (nullptr);
        delta.setLookAndFeel (nullptr);
    }
}

TEST (HeaderControls, SidechainDragDoubleClickAndListen)
{
    TarnAudioProcessor processor;
    bool active = false;
    // The callback captures the flag by reference, so changing the flag later changes what the
    // same control draws.
    family::SidechainControl sc (processor.ioState(), [&] { return active; });
    sc.setBounds (0, 0, 232, 28);
    auto& filter = *processor.ioState().getParameter ("scFilter");
    EXPECT_EQ (sc.highPassText(), "HP  off");

    // 60 pixels up from the bottom is half the range; further up stops at the top; the drag
    // goes on outside the control.
    GestureCounter gestures (filter);
    sc.mouseDown (mouseAt (sc, 100.0f, 14.0f));
    // The second point is where the press happened, and the drag is measured from it: 14 - (-46) =
    // 60 pixels up, half of a full travel of 120.
    sc.mouseDrag (mouseAt (sc, { 100.0f, -46.0f }, { 100.0f, 14.0f }));
    EXPECT_NEAR (filter.getValue(), 0.5f, 0.002f);
    sc.mouseDrag (mouseAt (sc, { 400.0f, -300.0f }, { 100.0f, 14.0f }));
    // 314 pixels up is far beyond the full travel, so the value has to stop at exactly 1.
    EXPECT_EQ (filter.getValue(), 1.0f);
    sc.mouseUp (mouseAt (sc, 400.0f, -300.0f));
    // The gesture opens once and closes on release. Both drag steps lie inside it, so a host sees
    // a single edit.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (sc.highPassText(), "HP  1000 Hz");

    sc.mouseDoubleClick (mouseAt (sc, { 120.0f, 10.0f }, { 120.0f, 10.0f }, 2));
    EXPECT_EQ (sc.highPassText(), "HP  off");

    // The parameter's 1 Hz steps put everything below 20.5 Hz at 20 ("off").
    for (const auto& [hz, text] : { std::pair { 20.4f, "HP  off" }, { 21.0f, "HP  21 Hz" }, { 120.4f, "HP  120 Hz" } })
    {
        filter.setValueNotifyingHost (filter.convertTo0to1 (hz));
        EXPECT_EQ (sc.highPassText(), text) << hz;
    }

    // Listen toggles with a click; y = 26 hits neither pill.
    sc.mouseDown (mouseAt (sc, 190.0f, 26.0f));
    sc.mouseDown (mouseAt (sc, 100.0f, 26.0f));
    EXPECT_EQ (rawValue (processor, "scListen"), 0.0f);
    sc.mouseDown (mouseAt (sc, 190.0f, 14.0f));
    EXPECT_EQ (rawValue (processor, "scListen"), 1.0f);

    // Without a sidechain signal LISTEN is only outlined, even when on; with one it is filled.
    family::FamilyLookAndFeel look;
    sc.setLookAndFeel (&look);
    // scListen stays at 1 for both snapshots, so the sidechain flag alone decides between outline
    // and fill.
    EXPECT_EQ (snapshot (sc).getPixelAt (172, 8).getAlpha(), 0);
    active = true;
    EXPECT_TRUE (near (snapshot (sc).getPixelAt (172, 8), look.palette.accent, 4));
    // The look-and-feel was declared after the control and is destroyed before it, so it has to be
    // detached here.
    sc.setLookAndFeel (nullptr);
}

TEST (HeaderControls, HoldTrackerRemembersThePress)
{
    juce::Component a;
    family::HoldTracker tracker;
    // The tracker is not attached to the component: it takes the held component from the event
    // itself, and the release clears it.
    tracker.mouseDown (mouseAt (a, 1.0f, 1.0f));
    EXPECT_EQ (tracker.held.getComponent(), &a);
    tracker.mouseUp (mouseAt (a, 1.0f, 1.0f));
    EXPECT_EQ (tracker.held.getComponent(), nullptr);
}

namespace
{
// The clock function has no captures, so its time lives here. Tests advance it by hand and need no
// sleeping.
juce::uint32 helpNow = 5000;
juce::uint32 helpClock()
{
    return helpNow;
}
} // namespace

TEST (Help, TipsOnlyWhileHelpIsOnAndTheButtonFlipsIt)
{
    family::setMillisecondClock (&helpClock);
    // A step longer than the 500 ms reread interval, so that a help state read earlier cannot
    // still count as fresh.
    helpNow += 1000;
    family::storeHelp (true);

    juce::Component editor;
    editor.setBounds (0, 0, 300, 200);
    family::HelpTooltipWindow tips (editor);
    family::HelpButton help;
    juce::TextButton control ("Add");
    control.setTooltip ("Adds a band");

    // (Without a display the framework shows no tips at all, so the gate is checked directly.)
    EXPECT_TRUE (family::HelpTooltipWindow::allowsTipFor (control));
    help.onClick();
    EXPECT_FALSE (family::helpOn()) << "the click takes effect at once";
    EXPECT_EQ (settingOnDisk ("help"), "0");
    EXPECT_FALSE (family::HelpTooltipWindow::allowsTipFor (control));
    EXPECT_EQ (tips.getTipFor (control), "");
    // The help button is exempt from the gate. Otherwise the one control that turns help back on
    // would lose its own tip while help is off.
    EXPECT_TRUE (family::HelpTooltipWindow::allowsTipFor (help));
    EXPECT_EQ (help.getTooltip(), "Pop-up help: on or off");

    // Another instance changes the file: seen here within 500 ms.
    writeSetting ("help", true);
    // At 300 ms the remembered value still answers, although the file already says on. Another 201
    // ms makes 501, just past the interval, and the file is read again.
    helpNow += 300;
    EXPECT_FALSE (family::helpOn());
    helpNow += 201;
    EXPECT_TRUE (family::helpOn());
    // The clock is shared by the whole process, so the real one must come back or later tests
    // would run with time standing still.
    family::setMillisecondClock (nullptr);
}

TEST (Help, AuditListsControlsWithTheirHelpText)
{
    juce::Component editor;
    editor.setBounds (0, 0, 400, 300);
    juce::TextButton add ("Add");
    add.setTooltip ("Adds a band");
    add.setBounds (10, 20, 80, 24);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setBounds (100, 20, 80, 100); // its text box has no tooltip and must not show
    juce::TextButton hidden ("Hidden");
    hidden.setBounds (200, 20, 80, 24);
    hidden.setVisible (false);
    juce::Component group;
    group.setBounds (0, 150, 300, 100);
    juce::ToggleButton inner ("Solo");
    inner.setBounds (5, 6, 60, 20);
    group.addAndMakeVisible (inner);
    for (auto* c : std::initializer_list<juce::Component*> { &add, &knob, &group })
        editor.addAndMakeVisible (c);
    // addChildComponent leaves visibility alone. addAndMakeVisible would show the button again and
    // add a line to the audit.
    editor.addChildComponent (hidden);

    const auto audit = family::tooltipAudit (editor, 0);
    const auto lines = juce::StringArray::fromLines (audit.trimEnd());
    // One line each for add, knob and inner. The plain group gets no line of its own, yet its
    // child is still reached through it.
    ASSERT_EQ (lines.size(), 3) << audit;
    // The text of a typeid name depends on the compiler, so the expected line is built from the
    // same call and not from a literal.
    EXPECT_EQ (lines[0],
               juce::String (typeid (juce::TextButton).name()).paddedRight (' ', 28) +
                   "   10,  20  80x24  [Add]  Adds a band");
    EXPECT_TRUE (lines[1].endsWith (" 100,  20  80x100  []  NO HELP TEXT")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("  ")) << "one level down: " << lines[2];
    // Positions are relative to the parent: the button reads 5, 6 although its group starts at y =
    // 150 in the editor.
    EXPECT_TRUE (lines[2].endsWith ("   5,   6  60x20  [Solo]  NO HELP TEXT")) << lines[2];
    EXPECT_FALSE (audit.contains ("Hidden"));

    // The audit runs only when asked for through the environment.
    family::HelpTooltipWindow tips (editor);
    ::unsetenv ("OV_TIPS");
    tips.startAuditIfAsked();
    EXPECT_FALSE (tips.auditor.isTimerRunning());
    ::setenv ("OV_TIPS", "1", 1);
    // The environment is read at each call, so the same window that refused above now starts its
    // timer.
    tips.startAuditIfAsked();
    EXPECT_TRUE (tips.auditor.isTimerRunning());
    tips.auditor.stopTimer();
    ::unsetenv ("OV_TIPS");

    // Goes through nested components too: inner sits inside the group and not directly in the
    // editor.
    family::noKeysOnButtons (editor);
    EXPECT_FALSE (add.getWantsKeyboardFocus());
    EXPECT_FALSE (inner.getMouseClickGrabsKeyboardFocus());
}

TEST (Gallery, DrawsEveryControlInBothThemes)
{
    // This only picks an unused name and creates nothing. The child process is given the path and
    // has to make the folder.
    const auto folder = juce::File::createTempFile ("gallery");
    juce::ChildProcess gallery;
    ASSERT_TRUE (gallery.start (juce::StringArray { RUVI_GALLERY_EXE, folder.getFullPathName() }));
    // The output is drained before the wait, because a child blocked on a full pipe would never
    // exit.
    const auto output = gallery.readAllProcessOutput();
    gallery.waitForProcessToFinish (60000);
    EXPECT_EQ (gallery.getExitCode(), 0u) << output;

    for (const auto* name :
         { "kit-light.png", "kit-dark.png", "kit-light-no-sidechain.png", "kit-dark-no-sidechain.png" })
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 1520) << name;
        // The sheet's background is the theme's.
        const auto corner = image.getPixelAt (2, 2);
        // Brightness must agree with the file name both ways: a name without "light" requires a
        // corner of 0.5 or darker, so swapped themes fail as well.
        EXPECT_EQ (corner.getBrightness() > 0.5f, juce::String (name).contains ("light")) << name;
    }
    folder.deleteRecursively();
}
