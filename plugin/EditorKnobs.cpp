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
    if (v < 1.0)
        return juce::String (v, 2) + " ms";
    if (v < 10.0)
        return juce::String (v, 1) + " ms";
    return juce::String (v, 0) + " ms";
}

juce::String release (double v)
{
    if (v >= 1000.0)
        return juce::String (v / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (v)) + " ms";
}

// "1.5 s" is typed back as seconds; a bare number or "ms" as milliseconds.
double releaseFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    const auto v = t.getDoubleValue();
    return t.endsWith ("s") && ! t.endsWith ("ms") ? v * 1000.0 : v;
}

juce::String gain (double v)
{
    return (v > 0.04 ? "+" : "") + juce::String (v, 1) + " dB";
}

juce::String percent (double v)
{
    return juce::String (juce::roundToInt (v)) + " %";
}
} // namespace

const std::array<KnobSpec, 9> knobTable { {
    { "Threshold",
      "Threshold",
      Kind::threshold,
      -24.0,
      decibels,
      nullptr,
      "The level of this band, above which the compressor turns it down (in Expand: below which the expander turns "
      "it down). You can also drag the line in the picture. The bar in the band shows the band's own level, so you "
      "can see where to set it." },
    { "Ratio",
      "Ratio",
      Kind::ratio,
      3.0,
      ratio,
      nullptr,
      "How firmly the band is turned down (or, in Expand, down when it is quiet). 2 is gentle, 4 is firm, 10 and up "
      "is close to a limiter." },
    { "Knee",
      "Knee",
      Kind::knee,
      6.0,
      decibels,
      nullptr,
      "How gradually the turning down starts around the threshold. 0 is a hard corner; a wide knee is smooth and "
      "hard to hear." },
    { "Attack",
      "Attack",
      Kind::timing,
      15.0,
      attack,
      nullptr,
      "How fast this band is turned down when it gets loud. Slow lets the start of every sound through; fast clamps "
      "it at once." },
    { "Release",
      "Release",
      Kind::timing,
      150.0,
      release,
      releaseFromText,
      "How fast this band comes back up. Short follows every beat and can pump; long is smooth." },
    { "Range",
      "Range",
      Kind::range,
      24.0,
      decibels,
      nullptr,
      "The most this band is ever turned down. A small range makes a gentle, safe correction (a few dB of de-boom or "
      "de-harsh); a large one lets the compressor work as hard as it needs to." },
    { "Gain",
      "Gain",
      Kind::gain,
      0.0,
      gain,
      nullptr,
      "Turns this band up or down by a fixed amount, after the compressor. Use it to shape the tone of the band like "
      "a broad EQ." },
    { "Color",
      "Color",
      Kind::other,
      0.0,
      percent,
      nullptr,
      "A little saturation on this band, after the compressor: warmth and edge in just this part of the spectrum. 0 "
      "leaves the band clean." },
    { "Stereo link",
      "Link",
      Kind::other,
      100.0,
      percent,
      nullptr,
      "How much the two sides of a stereo sound are turned down together. 100 % keeps the stereo picture steady; 0 % "
      "lets each side work on its own." },
} };
