#pragma once

#include "plugin/BandParameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// One knob of the band panel: which band parameter it edits, what it is called, how its value
// reads and what its help says. The first eight follow the selected band; the last is the link.
// A double-click returns a knob to its parameter's default.
struct KnobSpec
{
    std::optional<BandParam> param; // none for the link knob, which edits "link"
    const char* caption;            // under the knob, upper-cased when drawn
    const char* guideTitle;         // in the spectrum view's guide line
    int guideKind;                  // SpectrumView::GuideKind
    juce::String (*valueText) (double value);
    // How a typed text reads back, where the parameter's own reading would misread the value text.
    double (*valueFromText) (const juce::String& text);
    const char* help;
};

inline constexpr std::size_t numBandKnobs = 8;
inline constexpr std::size_t linkKnobIndex = numBandKnobs;
extern const std::array<KnobSpec, numBandKnobs + 1> knobTable;
