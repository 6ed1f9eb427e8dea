// ovruvi-gallery: draws every control of the kit, in both themes and their states, and the whole
// window playing demo material into PNG files, so both can be looked at without a host.
#include "kit/prefs/Preferences.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/HeaderControls.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/ScalingEditor.h"
#include "kit/ui/SegmentedSwitch.h"
#include "kit/ui/ThemeButton.h"
#include "plugin/EditorProbe.h"
#include "plugin/PluginProcessor.h"
#include "tools/DemoMaterial.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>

namespace
{
// Sizes are in logical units; the images have twice as many pixels in both directions.
constexpr int sheetWidth = 760;
constexpr int rowHeight = 48;
constexpr int labelWidth = 220;

// One line of the sheet. The areas are relative to the row's control column, and the components
// are borrowed, so they must outlive the row.
struct Row
{
    juce::String caption;
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> items;
};

// Takes the value in the parameter's own units and converts it to the 0 to 1 form the host
// interface wants. The id must be one the processor has.
void setParameter (TarnAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.ioState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Paints one component into the sheet at its place, with the look given.
void drawInto (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> area, family::FamilyLookAndFeel& look)
{
    // Set before the snapshot so the component paints with it, and taken off again below because
    // the look belongs to the sheet and must not be left in use when it is destroyed.
    c.setLookAndFeel (&look);
    c.setBounds (area.withZeroOrigin());
    // Rendered at twice the size to match the sheet's own scale of 2, so the snapshot lands pixel
    // for pixel instead of being enlarged.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
    g.drawImage (image, area.toFloat());
    c.setLookAndFeel (nullptr);
}

juce::Image sheet (bool dark, TarnAudioProcessor& processor, bool sidechainActive)
{
    // Declared before the controls, so it is destroyed after them.
    family::FamilyLookAndFeel look;
    look.setDark (dark);
    const auto& palette = look.palette;

    juce::TextButton solid ("Add band"), quiet ("Remove"), disabled ("Disabled");
    // This property is all that sets the quiet button apart from the solid one; the leaf knob
    // below is marked the same way.
    quiet.getProperties().set ("quiet", true);
    disabled.setEnabled (false);
    juce::ToggleButton toggleOff ("Solo"), toggleOn ("Bypass");
    toggleOn.setToggleState (true, juce::dontSendNotification);

    juce::Slider bipolar (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    bipolar.setRange (-24.0, 24.0);
    bipolar.setValue (9.0);
    juce::Slider unipolar (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    unipolar.setRange (0.0, 100.0);
    unipolar.setValue (35.0);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (-60.0, 0.0);
    knob.setValue (-20.0);
    juce::Slider leaf (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    leaf.getProperties().set ("leaf", true);
    leaf.setRange (-24.0, 24.0);
    leaf.setValue (6.0);

    family::SegmentedSwitch mode ({ "Compress", "Expand" });
    mode.userPicked (1);
    // This and the header controls are built on the processor's parameter state, which is why
    // main() sets phase, delta and the sidechain parameters before asking for a sheet.
    family::SegmentedControl phase (processor.ioState(), "phase", { "Minimum phase", "Linear phase" });

    family::DeltaControl delta (processor.ioState());
    family::LiveControl live (processor.ioState(), "Linear phase is switched off.");
    family::SidechainControl sidechain (processor.ioState(), [sidechainActive] { return sidechainActive; });
    family::ThemeButton theme;
    family::HelpButton help;

    // An item's x counts from the end of the label column and its y from the top of the row: the
    // quiet button at 125 is drawn at 220 + 125 = 345.
    const std::vector<Row> rows {
        { "Buttons: solid, quiet, disabled",
          { { &solid, { 0, 8, 110, 30 } }, { &quiet, { 125, 8, 100, 30 } }, { &disabled, { 240, 8, 100, 30 } } } },
        { "Toggles: off, on", { { &toggleOff, { 0, 8, 90, 30 } }, { &toggleOn, { 105, 8, 90, 30 } } } },
        { "Linear sliders: bipolar, unipolar",
          { { &bipolar, { 0, 4, 220, 40 } }, { &unipolar, { 240, 4, 220, 40 } } } },
        { "Rotary: accent, leaf", { { &knob, { 0, 0, 56, 48 } }, { &leaf, { 70, 0, 56, 48 } } } },
        { "Segmented: switch, control", { { &mode, { 0, 11, 180, 26 } }, { &phase, { 200, 11, 260, 26 } } } },
        { "Header: delta, live", { { &delta, { 0, 10, 62, 28 } }, { &live, { 80, 10, 54, 28 } } } },
        { sidechainActive ? "Sidechain (signal present)" : "Sidechain (no signal)",
          { { &sidechain, { 0, 10, 232, 28 } } } },
        { "Theme and help buttons", { { &theme, { 0, 12, 24, 24 } }, { &help, { 40, 12, 24, 24 } } } },
    };

    // The 40 pixels are a margin of 10 units above and below: 8 rows of 48 make 384 units, and 404
    // units are 808 pixels.
    juce::Image image (juce::Image::ARGB, sheetWidth * 2, (int) rows.size() * rowHeight * 2 + 40, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    // The scale above also applies to the gradient, so it ends at half the pixel height, which is
    // the bottom edge in logical units.
    g.setGradientFill (juce::ColourGradient::vertical (palette.background,
                                                       0.0f,
                                                       palette.backgroundLow,
                                                       (float) image.getHeight() / 2.0f));
    g.fillAll();

    int y = 10;
    for (const auto& row : rows)
    {
        g.setColour (palette.textMuted);
        g.setFont (family::familyFont (12.0f, false));
        g.drawText (row.caption,
                    juce::Rectangle<int> (16, y, labelWidth - 20, rowHeight),
                    juce::Justification::centredLeft);
        for (const auto& [component, area] : row.items)
            drawInto (g, *component, area.translated (labelWidth, y), look);
        y += rowHeight;
    }
    return image;
}

// The window a host opens, at its base size drawn at twice the pixels, after the processor played the demo material
// with the editor's and meters' timers ticking every 33 ms of audio. With guide, the second band is selected and the
// ratio knob pointed at.
juce::Image window (TarnAudioProcessor& processor, const juce::AudioBuffer<float>& material, bool dark, bool guide)
{
    // Must match the rate the material was made at, which main() sets to 48000.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // The theme can be toggled but not set here, so compare first. Done before the editor is
    // created, so it opens in the wanted theme.
    if (processor.ioDark() != dark)
        processor.toggleTheme();

    std::unique_ptr<juce::AudioProcessorEditor> host (processor.createEditor());
    auto& frame = dynamic_cast<family::ScalingEditor&> (*host);
    auto& editor = dynamic_cast<TarnAudioProcessorEditor&> (*frame.getInner());
    // The frame remembers its size when it closes: give the stored one back afterwards.
    const auto opened = frame.getBounds();
    frame.setSize (frame.getBaseWidth(), frame.getBaseHeight());
    if (guide)
    {
        editor.selectBand (1);
    }

    processor.prepareToPlay (sampleRate, blockSize);
    // Sized for the inputs of every bus. The material fills the first two channels at most, and
    // the others stay silent.
    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    const auto samplesPerTick = juce::roundToInt (sampleRate * 0.033);
    int sinceTick = 0;
    // Whole blocks only; a shorter rest would be left out. The 8 seconds main() passes are 384000
    // samples, exactly 750 blocks.
    for (int pos = 0; pos + blockSize <= material.getNumSamples(); pos += blockSize)
    {
        // The processor writes its output into the same buffer, so the last block's result has to
        // go before new input is copied in.
        block.clear();
        for (int c = 0; c < juce::jmin (2, material.getNumChannels()); ++c)
            block.copyFrom (c, 0, material, c, pos, blockSize);
        processor.processBlock (block, midi);
        sinceTick += blockSize;
        // One tick is 1584 samples, longer than a block, so at most one falls due per block.
        // Keeping the remainder holds the average rate: the first tick comes after 4 blocks, or
        // 2048 samples, and carries 464 over.
        if (sinceTick >= samplesPerTick)
        {
            sinceTick -= samplesPerTick;
            // No message loop runs in this tool, so timers would not fire by themselves. Calling
            // them here ties the display to audio time instead of the speed of the machine.
            editor.timerCallback();
            for (auto* timer :
                 std::initializer_list<juce::Timer*> { frame.getInMeter(), frame.getOutMeter(), frame.getStrip() })
                if (timer != nullptr)
                    timer->timerCallback();
        }
    }
    processor.releaseResources();

    if (guide)
    {
        // Set after the last tick and right before the snapshot, with the value worded by the knob
        // itself.
        probe (editor).spectrum.setGuide (
            { SpectrumView::GuideKind::ratio,
              family::guideText ("Ratio",
                                 probe (editor).ratioKnob.getTextFromValue (probe (editor).ratioKnob.getValue())) });
    }
    const auto image = frame.createComponentSnapshot (frame.getLocalBounds(), true, 2.0f);
    frame.setBounds (opened);
    return image;
}

bool save (const juce::Image& image, const juce::File& file)
{
    // JUCE's file stream appends to an existing file, so an old picture has to be removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char* argv[])
{
    // An argument starting with a dash is taken as a request for help rather than a folder, and
    // exits with 0; a wrong number of arguments exits with 2.
    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "Usage: ovruvi-gallery FOLDER\n"
                     "Draws every control of the plug-in family's kit and the plug-in's window playing demo "
                     "material, light and dark, into PNG files in FOLDER.\n";
        return argc == 2 ? 0 : 2;
    }

    // Components need JUCE's GUI runtime. Declared before the processors so that it outlives them.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "ovruvi-gallery: cannot create " << folder.getFullPathName() << "\n";
        return 2;
    }

    TarnAudioProcessor processor;
    setParameter (processor, "phase", 1.0f);
    setParameter (processor, "delta", 1.0f);
    setParameter (processor, "scFilter", 120.0f);
    setParameter (processor, "scListen", 1.0f);

    for (const auto dark : { false, true })
        for (const auto active : { true, false })
        {
            const auto name =
                juce::String ("kit-") + (dark ? "dark" : "light") + (active ? "" : "-no-sidechain") + ".png";
            const auto file = folder.getChildFile (name);
            if (! save (sheet (dark, processor, active), file))
            {
                std::cerr << "ovruvi-gallery: cannot write " << file.getFullPathName() << "\n";
                return 2;
            }
            std::cout << file.getFullPathName() << "\n";
        }

    // A second processor, so the parameter values set for the sheets do not colour the window
    // shots.
    TarnAudioProcessor player;
    // Read before the first shot, since window() may toggle the theme.
    const auto wasDark = player.ioDark();
    const auto material = tools::makeDemoMaterial (48000.0);
    struct Shot
    {
        const char* name;
        bool dark, guide;
    };
    for (const auto& shot : { Shot { "window-light.png", false, false },
                              Shot { "window-dark.png", true, false },
                              Shot { "window-light-guide.png", false, true },
                              Shot { "window-dark-guide.png", true, true } })
    {
        const auto file = folder.getChildFile (shot.name);
        if (! save (window (player, material, shot.dark, shot.guide), file))
        {
            std::cerr << "ovruvi-gallery: cannot write " << file.getFullPathName() << "\n";
            return 2;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    // The theme is a shared preference: leave it as it was found.
    if (player.ioDark() != wasDark)
        player.toggleTheme();
    return 0;
}
