/*
 * Builds the window's controls, keeps the band panel attached to one selected band, and refreshes
 * the picture from a timer. The constructor sets up the children, then bindBand() ties the knobs,
 * buttons and mode switch to the parameters of the selection. Edits leave through those
 * attachments or, for crossovers, thresholds and the band count, through bandLayout. Each tick
 * reads the band count back, so a change made by the host rebinds the panel as well. knobs(),
 * knobTable and the layout's knob boxes share one order, and most loops here index them together.
 */
#include "plugin/PluginEditor.h"

#include "kit/ui/ParameterIds.h"
#include "plugin/EditorKnobs.h"
#include "plugin/SpectrumAxes.h"

namespace ids = family::parameterIds;

static_assert (SpectrumAnalysis::numPoints == SpectrumView::numPoints &&
                   SpectrumAnalysis::numBands == SpectrumView::numBands,
               "the analysis fills the view's curves and meters one for one");

namespace
{
constexpr auto liveConsequence = "Linear phase is switched off (it is what delays the sound), so the bands use minimum "
                                 "phase, whatever the Phase switch says.";

// The delay is plain text, not computed: a change to the linear-phase length has to be carried
// over here by hand.
constexpr auto phaseHelp =
    "Minimum phase: no delay, and the crossovers turn the phase of the sound a little, as an analog crossover does. "
    "Linear phase: the bands are cut without any phase turning, which is the cleanest on a mix or a master, but the "
    "sound is delayed by about 48 ms (the plug-in tells the host, which lines everything up).";
// The limit is spelled out in words, while the button obeys numBandSlots in timerCallback(); the
// two have to change together.
constexpr auto addHelp = "Splits the selected band in two, at the middle of it (you can also double-click in the "
                         "picture where you want a new crossover). Up to six bands.";
constexpr auto removeHelp = "Takes the selected band out: its part of the spectrum joins the band next to it.";
constexpr auto soloHelp = "Listen to this band alone.";
constexpr auto bypassHelp = "Switch this band's compressor off (the sound of the band is left as it is).";
constexpr auto modeHelp =
    "Compress: the band is turned down when it is louder than the threshold. Expand: the band is turned down when "
    "it is quieter than the threshold, which cleans up rumble, bleed and noise between the sounds.";
constexpr auto spectrumHelp =
    "The spectrum: grey is what comes in, the line is what goes out. Click a band to choose it. Drag a crossover "
    "(the round handle at the top) to move it, double-click to add one. Drag the threshold line up and down. The bar "
    "across a band is its own level; the orange block hanging from the top is how much it is being turned down.";

// Draws at fixed editor coordinates, not from the layout. The leaf and the stem both start at x =
// 37.85, the middle of the ellipse (30 + 15.71 / 2), just under its top edge.
void drawEmblem (juce::Graphics& g, const family::FamilyPalette& palette)
{
    g.setColour (palette.accent);
    g.fillEllipse (30.0f, 23.927275f, 15.709091f, 20.072727f);

    juce::Path leaf;
    leaf.startNewSubPath (37.854546f, 24.145454f);
    leaf.cubicTo (37.854546f, 21.309092f, 40.472729f, 20.0f, 43.309090f, 20.436363f);
    leaf.cubicTo (42.872726f, 23.272728f, 40.472729f, 24.8f, 37.854546f, 24.145454f);
    leaf.closeSubPath();
    g.setColour (palette.emblemLeaf);
    g.fillPath (leaf);

    g.setColour (palette.emblemStem);
    g.drawLine (37.854546f, 24.145454f, 37.418182f, 21.745455f, 1.0f);
}
} // namespace

// Link belongs to no band, so its attachment is made once here and never rebuilt. It exists before
// setUpKnobs() runs, which lets the knob's own text functions replace the ones the attachment
// installed.
TarnAudioProcessorEditor::TarnAudioProcessorEditor (TarnAudioProcessor& p)
    : processor (p)
    , bandLayout (p.ioState(), p.displayFeed().sampleRate)
    , deltaControl (p.ioState())
    , liveControl (p.ioState(), liveConsequence)
    , sidechainControl (p.ioState(), [&p] { return p.displayFeed().sidechainActive.load(); })
    , helpWindow (*this)
    , spectrum (*this)
    , phaseControl (p.ioState(), "phase", { "Minimum phase", "Linear phase" })
    , linkAttachment (p.ioState(), "link", linkKnob)
    , theme (p.ioTheme(),
             [this] (bool dark)
             {
                 // The palette has to change before the notice goes out. The notice also repaints
                 // the children, which makes the backdrop drop its cached image and draw in the
                 // new colours.
                 look.setDark (dark);
                 sendLookAndFeelChange();
             })
{
    setLookAndFeel (&look);
    // Children stack in the order they are added: the backdrop goes in ahead of the titles, and
    // both ahead of the controls that must lie over them.
    addAndMakeVisible (backdrop);
    addAndMakeVisible (bandTitles);

    // Has to come before bindBand(), which puts back the texts this call stores in valueTexts.
    setUpKnobs();
    setUpBandControls();
    spectrum.setTooltip (spectrumHelp);
    addAndMakeVisible (spectrum);

    setUpHeader();

    // The look was set before the controls were added, so its first notice did not reach them;
    // this one does.
    sendLookAndFeelChange();

    // Recorded before the timer starts, so the first tick does not take the starting count for a
    // change and bind again.
    bandsShown = bandCount();
    bindBand();

    family::noKeysOnButtons (*this);

    // Calls resized(), which places all the children set up above.
    setSize (EditorLayout::baseWidth, EditorLayout::baseHeight);
    // The true asks for events from nested children too, so a press on a knob's text box is heard
    // as well.
    addMouseListener (&holdTracker, true);
    // 33 ms gives about 30 ticks a second. Started once the panel is bound, so a tick finds the
    // attachments in place.
    startTimer (33);
    helpWindow.startAuditIfAsked();
}

TarnAudioProcessorEditor::~TarnAudioProcessorEditor()
{
    // The look is a member and dies before the Component base does, so the base must let go of it
    // first. The same holds for the mouse listener below.
    setLookAndFeel (nullptr);
    removeMouseListener (&holdTracker);
}

void TarnAudioProcessorEditor::setUpKnobs()
{
    const auto all = knobs();
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        auto& knob = *all[i];
        const auto& row = knobTable[i];
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
        // Only Link has no band parameter in its row. Band 0 can speak for all the bands here,
        // because createLayout() gives every slot the same defaults; the reset value therefore
        // stays right after the knob moves to another band.
        const auto& parameterOf = row.param ? bandLayout.bandParameter (0, *row.param) : bandLayout.parameter ("link");
        // The parameter holds its default as 0 to 1, the slider works in real units: Link's 1.0
        // becomes 100.
        knob.setDoubleClickReturnValue (true, parameterOf.convertFrom0to1 (parameterOf.getDefaultValue()));
        knob.textFromValueFunction = row.valueText;
        if (row.valueFromText != nullptr)
            knob.valueFromTextFunction = row.valueFromText;
        // valueTexts has no slot for Link, which needs none because it is never rebound.
        if (i < numBandKnobs)
            valueTexts[i] = row.valueText;
        knob.setTooltip (row.help);
        if (&knob == &colorKnob)
            knob.getProperties().set ("leaf", true);
        // Setting a text function leaves the text already on show as it was, so it is refreshed
        // here.
        knob.updateText();
        addAndMakeVisible (knob);
    }
}

void TarnAudioProcessorEditor::setUpBandControls()
{
    phaseControl.setTooltip (phaseHelp);
    addAndMakeVisible (phaseControl);
    for (auto* button : { &addButton, &removeButton })
        button->getProperties().set ("quiet", true);
    addButton.setTooltip (addHelp);
    removeButton.setTooltip (removeHelp);
    // Both buttons read the selection at the moment of the click, so they need no rewiring when it
    // moves. The 0 asks for a split at the band's middle instead of at a frequency.
    addButton.onClick = [this] { addBand (selection, 0.0f); };
    removeButton.onClick = [this] { removeBand (selection); };
    addAndMakeVisible (addButton);
    addAndMakeVisible (removeButton);

    soloButton.setTooltip (soloHelp);
    bypassButton.setTooltip (bypassHelp);
    addAndMakeVisible (soloButton);
    addAndMakeVisible (bypassButton);
    modeSwitch.setTooltip (modeHelp);
    addAndMakeVisible (modeSwitch);

    // Set once for all bands: a pick goes to whichever attachment bindBand() made last. It is null
    // until the first binding. A complete gesture begins, sets and ends in one call, so the host
    // sees one finished edit; index 1 (Expand) is written as 1.0.
    modeSwitch.onPick = [this] (int index)
    {
        if (modeAttachment != nullptr)
            modeAttachment->setValueAsCompleteGesture ((float) index);
    };
}

void TarnAudioProcessorEditor::setUpHeader()
{
    // The click changes only the processor's theme state; this window changes its colours in the
    // callback given to the theme member.
    themeButton.onClick = [this] { processor.toggleTheme(); };
    for (auto* c : std::initializer_list<juce::Component*> { &themeButton,
                                                             &helpButton,
                                                             &deltaControl,
                                                             &liveControl,
                                                             &sidechainControl })
        addAndMakeVisible (c);
}

// The order must match knobTable and layout.knobs. Link stays last, so the first numBandKnobs
// entries are exactly the ones bound to a band.
std::array<juce::Slider*, numBandKnobs + 1> TarnAudioProcessorEditor::knobs() noexcept
{
    return { &thrKnob, &ratioKnob, &kneeKnob, &attKnob, &relKnob, &rangeKnob, &gainKnob, &colorKnob, &linkKnob };
}

void TarnAudioProcessorEditor::resized()
{
    // The layout follows from the width alone, and has to be renewed first because everything
    // below, and paintBackdrop(), reads it.
    layout = EditorLayout (getWidth());
    backdrop.setBounds (getLocalBounds());
    // The titles paint from their own copy of the layout. Its boxes fit without conversion because
    // the component covers the whole editor.
    bandTitles.layout = layout;
    bandTitles.setBounds (getLocalBounds());

    using Place = std::pair<juce::Component*, juce::Rectangle<int>>;
    for (const auto& [component, place] : { Place { &themeButton, layout.themeButton },
                                            Place { &helpButton, layout.helpButton },
                                            Place { &deltaControl, layout.delta },
                                            Place { &sidechainControl, layout.sidechain },
                                            Place { &liveControl, layout.live },
                                            Place { &phaseControl, layout.phase },
                                            Place { &addButton, layout.addButton },
                                            Place { &removeButton, layout.removeButton },
                                            Place { &spectrum, layout.spectrum },
                                            Place { &bypassButton, layout.bypass },
                                            Place { &soloButton, layout.solo },
                                            Place { &modeSwitch, layout.mode } })
        component->setBounds (place);

    const auto all = knobs();
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i]->setBounds (layout.knobs[i]);
}

TarnAudioProcessorEditor::Backdrop::Backdrop (TarnAudioProcessorEditor& owner)
    : editor (owner)
{
    // Opaque is a promise to fill every pixel, kept by the fillAll() in paintBackdrop(); without
    // it, stale pixels could show through.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    // The view above repaints on every tick; with the image kept, the shadow and gradients beneath
    // it are not drawn again each time.
    setBufferedToImage (true);
}

void TarnAudioProcessorEditor::Backdrop::paint (juce::Graphics& g)
{
    editor.paintBackdrop (g);
}

// Draws from back to front in editor coordinates, which are also the backdrop's, since resized()
// gives it the full bounds. Anything that changes at run time belongs elsewhere, as a new value
// here would not show until the cached image is renewed.
void TarnAudioProcessorEditor::paintBackdrop (juce::Graphics& g)
{
    const auto& palette = look.palette;
    const auto dark = look.isDark();
    g.setGradientFill (
        juce::ColourGradient (palette.background, 0.0f, 0.0f, palette.backgroundLow, 0.0f, (float) getHeight(), false));
    g.fillAll();

    drawEmblem (g, palette);

    g.setColour (palette.text);
    g.setFont (family::familyFont (family::familyType::brand, true).withExtraKerningFactor (0.1f));
    g.drawText ("ov multiband", layout.title, juce::Justification::centredLeft, true);
    g.setColour (palette.textMuted);
    g.setFont (family::familyFont (family::familyType::label, true));
    g.drawText ("orvanel audio", layout.maker, juce::Justification::centredRight, true);

    const auto card = layout.card.toFloat();
    g.setColour (family::withAlphaByte (palette.panel, family::familyAlpha::veil));
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (family::withAlphaByte (palette.textMuted,
                                        dark ? family::familyAlpha::outlineDark : family::familyAlpha::outline));
    // The half-pixel inset puts the one-pixel line on whole pixels: with the card's edge at 20, a
    // line centred on 20.5 covers 20 to 21. The size shrinks by one to match and is held at zero
    // or more.
    g.drawRoundedRectangle (card.getX() + 0.5f,
                            card.getY() + 0.5f,
                            juce::jmax (card.getWidth() - 1.0f, 0.0f),
                            juce::jmax (card.getHeight() - 1.0f, 0.0f),
                            10.0f,
                            1.0f);

    juce::Path panel;
    panel.addRoundedRectangle (layout.bandPanel.toFloat(), 12.0f);
    // Drawn before the panel, which then covers its inner part. The opacity grows with the theme's
    // strength up to a cap: 4 gives 0.2, and from 12 on it stays at 0.6.
    look.shadows.draw (
        g,
        panel,
        juce::DropShadow (juce::Colours::black.withAlpha (juce::jmin (0.05f * palette.shadowStrength, 0.6f)),
                          10,
                          { 0, 2 }));
    g.setColour (family::withAlphaByte (palette.panel, family::familyAlpha::panel));
    g.fillPath (panel);
    g.setColour (family::withAlphaByte (palette.textMuted, family::familyAlpha::soft));
    g.strokePath (panel, juce::PathStrokeType (1.0f));

    for (std::size_t i = 0; i < layout.captions.size(); ++i)
        family::drawCaption (g, look, knobTable[i].caption, layout.captions[i]);

    // Sets the Stereo link column apart.
    g.setColour (palette.track);
    g.drawLine (layout.linkDivider, 1.0f);
}

TarnAudioProcessorEditor::BandTitles::BandTitles()
{
    setInterceptsMouseClicks (false, false);
}

void TarnAudioProcessorEditor::BandTitles::show (const juce::String& count,
                                                 const juce::String& name,
                                                 const juce::String& range)
{
    // This is called on every tick, so unchanged texts must end here or the titles would be
    // repainted about 30 times a second.
    if (count == countText && name == nameText && range == rangeText)
        return;
    countText = count;
    nameText = name;
    rangeText = range;
    repaint();
}

void TarnAudioProcessorEditor::BandTitles::paint (juce::Graphics& g)
{
    const auto& palette = family::familyPalette (*this);
    g.setColour (palette.textMuted);
    g.setFont (family::familyFont (family::familyType::label, false).withExtraKerningFactor (0.12f));
    g.drawText (countText, layout.bandCountText, juce::Justification::centredRight, true);

    g.setColour (palette.text);
    g.setFont (family::familyFont (family::familyType::title, true));
    g.drawText (nameText, layout.bandName, juce::Justification::centredLeft, true);
    g.setColour (palette.textMuted);
    g.setFont (family::familyFont (family::familyType::subtitle, true));
    g.drawText (rangeText, layout.bandRange, juce::Justification::centredLeft, true);
}

// Crossover k lies between bands k and k + 1. With four bands and selection 1, the range runs from
// crossover 0 to crossover 1; the outermost bands end at the limits of the spectrum's axis.
void TarnAudioProcessorEditor::updateBandTitles()
{
    const auto n = bandCount();
    // Only this local copy is clamped, so a selection beyond the current count still gives valid
    // crossover numbers.
    const auto sel = juce::jlimit (0, juce::jmax (n - 1, 0), selection);
    const auto lower = sel == 0 ? spectrumAxes::lowestHz : crossoverHz (sel - 1);
    const auto upper = sel >= n - 1 ? spectrumAxes::highestHz : crossoverHz (sel);
    bandTitles.show (juce::String (n) + " BANDS",
                     "Band " + juce::String (sel + 1),
                     hzText (lower) + "  to  " + hzText (upper));
}

void TarnAudioProcessorEditor::timerCallback()
{
    const auto audioActive = analysis.updateActivity (processor.displayFeed().blockCount.load());
    spectrum.setGuide (guideFor (holdTracker.held.getComponent(), componentUnderMouse()));

    const auto n = bandCount();
    // Catches a count changed from anywhere, the host's automation and presets included. Going
    // from six bands to four with the last one selected moves the selection from 5 to 3 before the
    // panel is bound again.
    if (n != bandsShown)
    {
        bandsShown = n;
        selection = juce::jmin (selection, n - 1);
        bindBand();
    }
    addButton.setEnabled (n < numBandSlots);
    // Removing needs three bands, so that two remain, the least the "bands" parameter allows.
    removeButton.setEnabled (n >= 3);

    // Has to run before setMeasures(), which hands this tick's results to the view.
    analysis.analyse (processor.displayFeed(), n, audioActive);
    spectrum.setMeasures (
        { analysis.inCurve(), analysis.outCurve(), analysis.bandReduction(), analysis.bandLevel(), audioActive });
    spectrum.repaint();
    // A crossover moved by a drag or the host's automation changes the band's range.
    updateBandTitles();

    // Live forces minimum phase: the phase switch has nothing to say then.
    const auto* live = processor.ioState().getRawParameterValue (ids::live);
    const auto liveOn = live != nullptr && live->load() > 0.5f;
    phaseControl.setEnabled (! liveOn);
    const auto alpha = liveOn ? 0.4f : 1.0f;
    if (! juce::exactlyEqual (phaseControl.getAlpha(), alpha))
        phaseControl.setAlpha (alpha);
}

// Looks through all mouse sources, since touch can give several, and takes the first that is over
// the editor or something inside it. Components elsewhere, such as the frame around the editor,
// are passed over; null means nothing here is pointed at.
const juce::Component* TarnAudioProcessorEditor::componentUnderMouse() const
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (const auto* c = source.getComponentUnderMouse(); c != nullptr && (c == this || isParentOf (c)))
            return c;
    return nullptr;
}

TarnAudioProcessorEditor::Guide TarnAudioProcessorEditor::guideFor (const juce::Component* held,
                                                                    const juce::Component* hovered)
{
    // A press that started outside the editor points at nothing here, wherever the pointer is.
    const auto* pointed = held != nullptr ? held : hovered;
    if (pointed == nullptr || ! (pointed == this || isParentOf (pointed)))
        return {};

    // A control's inner parts count as the control itself, so pointing at a knob's text box gives
    // the knob's guide.
    const auto at = [pointed] (const juce::Component& c) { return pointed == &c || c.isParentOf (pointed); };
    const auto all = knobs();
    // The value goes through the knob's own text function, so the guide reads the same as the text
    // under the knob.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (at (*all[i]))
            return { knobTable[i].guideKind,
                     family::guideText (knobTable[i].guideTitle, all[i]->getTextFromValue (all[i]->getValue())) };

    if (at (modeSwitch))
        return { SpectrumView::GuideKind::other,
                 family::guideText ("Mode", modeSwitch.getSelected() == 1 ? "Expand" : "Compress") };
    if (at (soloButton))
        return { SpectrumView::GuideKind::other,
                 family::guideText ("Solo", soloButton.getToggleState() ? "on" : "off") };
    // Controls without a guide, the header's switches among them, give an empty one.
    return {};
}

juce::String hzText (float hz)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    // Two decimals below 10 kHz, one from there up, then trailing zeros and a bare point go: 1500
    // gives "1.50" and then "1.5", 10000 gives "10.0" and then "10". The zeros are trimmed before
    // the point, which protects those in front of it.
    const auto khz = juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1);
    return khz.trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " kHz";
}

void TarnAudioProcessorEditor::selectBand (int band)
{
    // The second test matters for band 0, which is the selection from the start, before anything
    // has been bound.
    if (band != selection || ! isBound())
    {
        selection = band;
        bindBand();
    }
}

// A drag is one begin, any number of drag calls and one end, all for the same crossover. The begin
// and end must pair up, so that the host takes the whole movement as a single edit.
void TarnAudioProcessorEditor::beginCrossoverDrag (int crossover)
{
    bandLayout.crossoverParameter (crossover).beginChangeGesture();
}

void TarnAudioProcessorEditor::dragCrossover (int crossover, float hz)
{
    bandLayout.setCrossoverHz (crossover, hz);
}

void TarnAudioProcessorEditor::endCrossoverDrag (int crossover)
{
    bandLayout.crossoverParameter (crossover).endChangeGesture();
}

// The threshold drag keeps the same begin, drag, end order, here on the parameter of the band
// being dragged, which need not be the selected one.
void TarnAudioProcessorEditor::beginThresholdDrag (int band)
{
    bandLayout.bandParameter (band, BandParam::threshold).beginChangeGesture();
}

void TarnAudioProcessorEditor::dragThreshold (int band, float db)
{
    bandLayout.setBandValue (band, BandParam::threshold, db);
}

void TarnAudioProcessorEditor::endThresholdDrag (int band)
{
    bandLayout.bandParameter (band, BandParam::threshold).endChangeGesture();
}

void TarnAudioProcessorEditor::addBand (int band, float hz)
{
    selectAfterLayoutChange (bandLayout.addBand (band, hz));
}

void TarnAudioProcessorEditor::removeBand (int band)
{
    selectAfterLayoutChange (bandLayout.removeBand (band));
}

void TarnAudioProcessorEditor::selectAfterLayoutChange (int band)
{
    // A negative band means the layout refused the change. When the index stays the same there is
    // nothing to rebind: attachments are tied to a band's number, so they follow whatever values
    // were moved into that slot. The next tick brings the titles up to date.
    if (band < 0 || (band == selection && isBound()))
        return;
    selection = band;
    bindBand();
    repaint();
}

// Moves every band control to the parameters of the selection in three steps: drop the old
// attachments, make the new ones, restore the knobs' own texts. Running it again for the same band
// does no harm.
void TarnAudioProcessorEditor::bindBand()
{
    const auto n = bandCount();
    selection = selection < 0 ? 0 : juce::jlimit (0, juce::jmax (n - 1, 0), selection);

    // All the old attachments go before any new one is made. A new attachment sets its control to
    // the new band's value, and an old one still listening would write that value into the band
    // being left.
    for (auto& a : bandAttachments)
        a.reset();
    soloAttachment.reset();
    bypassAttachment.reset();
    modeAttachment.reset();

    auto& state = processor.ioState();
    const auto all = knobs();
    // Stops short of Link, whose row has no parameter to dereference.
    for (std::size_t i = 0; i < numBandKnobs; ++i)
        bandAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            state,
            TarnAudioProcessor::bandId (selection, *knobTable[i].param),
            *all[i]);
    soloAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state,
        TarnAudioProcessor::bandId (selection, BandParam::solo),
        soloButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state,
        TarnAudioProcessor::bandId (selection, BandParam::bypass),
        bypassButton);
    // The switch follows the parameter without reporting a pick.
    modeAttachment = std::make_unique<juce::ParameterAttachment> (
        bandLayout.bandParameter (selection, BandParam::expand),
        [this] (float value) { modeSwitch.setSelected (value > 0.5f ? 1 : 0); },
        nullptr);
    // A ParameterAttachment does not report the present value by itself, so without this the
    // switch would go on showing the previous band's mode.
    modeAttachment->sendInitialUpdate();

    // The attachments put the parameters' own texts on the knobs; ours go back.
    for (std::size_t i = 0; i < numBandKnobs; ++i)
    {
        all[i]->textFromValueFunction = valueTexts[i];
        // A knob with no parser of its own keeps the one its attachment has just installed.
        if (knobTable[i].valueFromText != nullptr)
            all[i]->valueFromTextFunction = knobTable[i].valueFromText;
        all[i]->updateText();
    }

    updateBandTitles();
    repaint();
}
