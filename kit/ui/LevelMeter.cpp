/*
 * Shows the level, held peak, loudest peak and clipping of one side of the I/O stage. A timer
 * running about 30 times a second takes what the tap has gathered since the last tick, turns it
 * into bar, hold and readout state, and repaints; paint() draws from that state. Levels are kept
 * in dB except loudestPeak, which stays linear until readoutText() converts it. Clicks in the
 * header switch between peak and true peak or clear the held values, at pixel offsets that must
 * follow the drawing.
 */
#include "kit/ui/LevelMeter.h"

#include "kit/prefs/Preferences.h"

#include <cmath>
#include <cstdlib>

namespace family
{
namespace
{
constexpr const char* levelHelp =
    " The bar is the peak level, the line the loudest peak of the last two seconds. The number is the loudest peak so "
    "far: click it to start again. The red mark above the bars lights for three seconds when a sample goes over 0 dB "
    "or sits flat at full scale. The small word under the title says whether it shows the highest sample (peak) or "
    "the true peak (true pk) (what the sound reaches between the samples once it is played, as streaming services "
    "measure it): click it to change.";

constexpr float floorDb = -120.0f;
constexpr float scaleRangeDb = 60.0f;
constexpr std::array<int, 7> scaleMarks { 0, -6, -12, -24, -36, -48, -60 };
} // namespace

LevelMeter::LevelMeter (IoHost& hostToRead, bool output, int top, int bottomMargin)
    : host (hostToRead)
    , isOutput (output)
    , headerTop (top)
    , footer (bottomMargin)
    , theme (host.ioTheme(),
             [this] (bool dark)
             {
                 look.setDark (dark);
                 repaint();
             })
{
    setTooltip (juce::String (isOutput ? "Output level: the sound this plug-in sends out (after Out and Gain Match)."
                                       : "Input level: the sound this plug-in hears (after the In slider).") +
                levelHelp);
    startTimer (33);
}

bool LevelMeter::pictureMode()
{
    static const bool on = std::getenv ("OV_PICTURE") != nullptr;
    return on;
}

void LevelMeter::timerCallback()
{
    auto& feed = host.ioFeed();

    // Brings in a switch made in another instance (the store reads the file only when it changed).
    if (++tickCount % preferenceTicks == 0)
        feed.truePeakMode.store (truePeakPreferred());

    auto& tap = isOutput ? feed.outTap : feed.inTap;
    shownChannels = tap.channels.load (std::memory_order_relaxed) >= 2 ? 2 : 1;
    // exchange() empties the tap as it reads, so each tick sees only new peaks. A second reader of
    // the same tap would take peaks away from this one.
    const auto samples = tap.samples.exchange (0);
    const auto clip = tap.clip.exchange (false);
    std::array<float, 2> peaks {};
    for (std::size_t c = 0; c < 2; ++c)
    {
        peaks[c] = tap.peak[c].exchange (0.0f);
        tap.sumSquares[c].exchange (0.0f);
    }

    const auto picture = pictureMode();
    if (clip && ! picture)
        clipCountdown = clipTicks;
    else if (clipCountdown > 0)
        --clipCountdown;

    for (std::size_t c = 0; c < 2; ++c)
    {
        // A peak of 0.5 gives -6.0 dB. The 1e-6 keeps the logarithm finite and lands on floorDb,
        // -120 dB; as the first argument of max it also replaces a NaN peak.
        auto level = samples > 0 ? 20.0f * std::log10 (std::max (1e-6f, peaks[c])) : floorDb;
        auto linear = samples > 0 ? peaks[c] : 0.0f;
        if (picture && level > -14.0f)
        {
            // Bends levels above -14 dB so that they approach -4 dB: 0 dB becomes about -6.5 dB.
            // The linear value is recomputed so that the readout agrees with the bar.
            level = -14.0f + 10.0f * (1.0f - std::exp ((level + 14.0f) / -10.0f));
            linear = std::pow (10.0f, level / 20.0f);
        }

        auto& bar = barLevel[c];
        // The bar jumps up at once but falls by at most fallPerTick a tick, and never below the
        // current level.
        bar = level > bar ? level : std::max (bar - fallPerTick, level);

        auto& hold = holdLevel[c];
        auto& age = holdAge[c];
        if (level >= hold)
        {
            hold = level;
            age = 0;
        }
        else
        {
            // The line waits holdTicks ticks before it sinks; a level that reaches it restarts the
            // wait.
            if (age >= holdTicks)
                hold = std::max (hold - holdFallPerTick, level);
            ++age;
        }

        // NaN never gets in: max keeps the loudest number seen.
        loudestPeak = std::max (loudestPeak, linear);
    }

    repaint();
}

juce::String LevelMeter::readoutText() const
{
    // 0.00001 is -100 dB. Stopping there also keeps zero, the value after a reset, out of the
    // logarithm.
    if (loudestPeak <= 0.00001f)
        return "-inf";
    return juce::String (20.0f * std::log10 (loudestPeak), 1);
}

float LevelMeter::scaleY (float db) const noexcept
{
    const auto top = (float) (headerTop + 48);
    const auto bottom = (float) (getHeight() - footer);
    // With headerTop 0, height 300 and footer 12, the scale runs from y 48 to 288, so -30 dB lands
    // at 168. Levels outside -60 to 0 dB stop at the ends.
    return bottom - juce::jlimit (0.0f, 1.0f, (db + scaleRangeDb) / scaleRangeDb) * (bottom - top);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto& p = look.palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The output meter's bars sit 9 px further right, since its scale is on their left and the
    // input's is on their right.
    const auto o = isOutput ? 9 : 0;
    const auto top = (float) (headerTop + 48);
    const auto bottom = h - (float) footer;
    const auto span = bottom - top;

    g.setGradientFill (juce::ColourGradient::vertical (p.background, 0.0f, p.backgroundLow, h));
    g.fillRect (0.0f, 0.0f, w, h);

    g.setColour (p.textMuted);
    g.setFont (familyFont (familyType::caption, false).withExtraKerningFactor (0.14f));
    g.drawText (isOutput ? "OUT" : "IN", 15 + o, headerTop, 23, 14, juce::Justification::centred, false);

    const auto truePeak = host.ioFeed().truePeakMode.load();
    g.setColour (truePeak ? p.accentText : p.textMuted);
    g.setFont (familyFont (familyType::fine, false).withExtraKerningFactor (0.08f));
    g.drawText (truePeak ? "true pk" : "peak", 5 + o, headerTop + 14, 43, 12, juce::Justification::centred, false);

    g.setColour (clipCountdown > 0 ? p.alert : withAlphaByte (p.text, familyAlpha::readout));
    g.setFont (familyFont (familyType::compact, true));
    g.drawText (readoutText(), 13 + o, headerTop + 28, 27, 16, juce::Justification::centred, false);

    g.setFont (familyFont (familyType::fine, false));
    for (const auto d : scaleMarks)
    {
        const auto y = scaleY ((float) d);
        g.setColour (withAlphaByte (p.textMuted, familyAlpha::tick));
        if (isOutput)
            g.fillRect (22.0f, y, 4.0f, 1.0f);
        else
            g.fillRect (36.0f, y, 3.0f, 1.0f);
        g.setColour (p.textMuted);
        const auto labelTop = (int) y - 6;
        if (isOutput)
            g.drawText (juce::String (d), 0, labelTop, 19, 12, juce::Justification::centredRight, false);
        else
            g.drawText (juce::String (d), 45, labelTop, 19, 12, juce::Justification::centredLeft, false);
    }

    for (int i = 0; i < shownChannels; ++i)
    {
        const auto c = (std::size_t) i;
        const auto x = (float) (17 + o + 11 * i);
        g.setColour (p.track);
        g.fillRoundedRectangle (x, top, 8.0f, span, 2.5f);

        const auto barHeight = juce::jlimit (0.0f, 1.0f, (barLevel[c] + scaleRangeDb) / scaleRangeDb) * span;
        if (barHeight >= 0.5f)
        {
            g.setColour (p.accent);
            g.fillRect (x, bottom - barHeight, 8.0f, barHeight);
        }

        // At -60 dB or less the line would lie on the bottom edge, so it is left out.
        if (holdLevel[c] > -scaleRangeDb)
        {
            g.setColour (withAlphaByte (p.text, familyAlpha::mark));
            g.fillRect (x - 1.0f, scaleY (holdLevel[c]) - 1.0f, 10.0f, 2.0f);
        }

        // One countdown serves both channels, so their marks light together whichever one clipped.
        g.setColour (clipCountdown > 0 ? p.alert : withAlphaByte (p.textMuted, familyAlpha::quarter));
        g.fillRoundedRectangle (x, top - 6.0f, 8.0f, 3.0f, 1.5f);
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const auto y = e.y;
    if (y >= headerTop + 13 && y < headerTop + 27)
    {
        auto& mode = host.ioFeed().truePeakMode;
        const auto truePeak = ! mode.load();
        mode.store (truePeak);
        // Stored as well as set, because timerCallback() regularly overwrites the feed's mode with
        // the stored preference.
        storeTruePeak (truePeak);
        reset();
    }
    else if (y >= headerTop + 27 && y < headerTop + 46)
    {
        reset();
    }
}

void LevelMeter::reset()
{
    loudestPeak = 0.0f;
    clipCountdown = 0;
    // -70 is below the end of the scale, so the hold lines vanish until a tick raises them again.
    // The bars are left to move on their own.
    holdLevel = { -70.0f, -70.0f };
    repaint();
}
} // namespace family
