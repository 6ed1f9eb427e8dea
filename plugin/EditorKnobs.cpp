/*
 * Defines the band panel's knob table and the functions that turn values into the texts on the
 * knobs. Each row joins a parameter to its captions, guide, formatter, optional text parser and
 * help. The editor indexes this table and the band parameter table with the same number, so row
 * order matters and is checked at compile time.
 */
#include "plugin/EditorKnobs.h"

#include "plugin/PluginEditor.h"

namespace
{
using Kind = SpectrumView::GuideKind;

juce::String decibels (double v)
{
    return juce::String (v, 1) + " dB";
}

juce::String ratio (double v)
{
    return juce::String (v, 1) + " : 1";
}

juce::String attack (double v)
{
    // Short times get more decimals, so that small steps remain visible: 0.5 reads "0.50 ms" and 5
    // reads "5.0 ms".
    if (v < 1.0)
        return juce::String (v, 2) + " ms";
    if (v < 10.0)
        return juce::String (v, 1) + " ms";
    return juce::String (v, 0) + " ms";
}

juce::String release (double v)
{
    // From one second up the text changes unit, so 1500 reads "1.50 s"; releaseFromText has to
    // undo this.
    if (v >= 1000.0)
        return juce::String (v / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (v)) + " ms";
}

// "1.5 s" is typed back as seconds; a bare number or "ms" as milliseconds.
double releaseFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    // Reads the leading number and ignores the unit after it; text without a number gives 0.
    const auto v = t.getDoubleValue();
    // "ms" also ends in "s", hence the second test: "1.50 s" becomes 1500, while "150 ms" stays
    // 150.
    return t.endsWith ("s") && ! t.endsWith ("ms") ? v * 1000.0 : v;
}

juce::String gain (double v)
{
    // The plus sign starts just above 0.04 so that a value shown as zero carries none: 0.03 reads
    // "0.0 dB", 3 reads "+3.0 dB".
    return (v > 0.04 ? "+" : "") + juce::String (v, 1) + " dB";
}

juce::String percent (double v)
{
    return juce::String (juce::roundToInt (v)) + " %";
}
// A null parser leaves the knob with the reading its parameter attachment installed. The link row
// must stay last, at linkKnobIndex, since it has no band parameter.
constexpr std::array<KnobSpec, numBandKnobs + 1> table { {
    { BandParam::threshold,
      "Threshold",
      "Threshold",
      Kind::threshold,
      decibels,
      nullptr,
      "The level of this band, above which the compressor turns it down (in Expand: below which the expander turns "
      "it down). You can also drag the line in the picture. The bar in the band shows the band's own level, so you "
      "can see where to set it." },
    { BandParam::ratio,
      "Ratio",
      "Ratio",
      Kind::ratio,
      ratio,
      nullptr,
      "How firmly the band is turned down (or, in Expand, down when it is quiet). 2 is gentle, 4 is firm, 10 and up "
      "is close to a limiter." },
    { BandParam::knee,
      "Knee",
      "Knee",
      Kind::knee,
      decibels,
      nullptr,
      "How gradually the turning down starts around the threshold. 0 is a hard corner; a wide knee is smooth and "
      "hard to hear." },
    { BandParam::attack,
      "Attack",
      "Attack",
      Kind::timing,
      attack,
      nullptr,
      "How fast this band is turned down when it gets loud. Slow lets the start of every sound through; fast clamps "
      "it at once." },
    { BandParam::release,
      "Release",
      "Release",
      Kind::timing,
      release,
      releaseFromText,
      "How fast this band comes back up. Short follows every beat and can pump; long is smooth." },
    { BandParam::range,
      "Range",
      "Range",
      Kind::range,
      decibels,
      nullptr,
      "The most this band is ever turned down. A small range makes a gentle, safe correction (a few dB of de-boom or "
      "de-harsh); a large one lets the compressor work as hard as it needs to." },
    { BandParam::gain,
      "Gain",
      "Gain",
      Kind::gain,
      gain,
      nullptr,
      "Turns this band up or down by a fixed amount, after the compressor. Use it to shape the tone of the band like "
      "a broad EQ." },
    { BandParam::colour,
      "Color",
      "Color",
      Kind::other,
      percent,
      nullptr,
      "A little saturation on this band, after the compressor: warmth and edge in just this part of the spectrum. 0 "
      "leaves the band clean." },
    { std::nullopt,
      "Stereo link",
      "Link",
      Kind::other,
      percent,
      nullptr,
      "How much the two sides of a stereo sound are turned down together. 100 % keeps the stereo picture steady; 0 % "
      "lets each side work on its own." },
} };

// The first eight knobs are the band's first eight parameters, in the table's order.
constexpr bool bandKnobsFollowTheParameterTable()
{
    // Stops before the link row, whose empty param would compare unequal to any BandParam.
    for (std::size_t i = 0; i < numBandKnobs; ++i)
        if (table[i].param != static_cast<BandParam> (i))
            return false;
    return true;
}
// Reordering either the rows or the enum stops the build; otherwise a knob could edit one
// parameter while showing another's caption and text.
static_assert (bandKnobsFollowTheParameterTable());
} // namespace

// The constexpr table is local to this source file; this copy is the one the header declares for
// others.
const std::array<KnobSpec, numBandKnobs + 1> knobTable = table;
