#pragma once

#include <juce_core/juce_core.h>

#include <array>

// One knob of the band panel: what it is called, what a double-click returns it to, how its value
// reads and what its help says. The first eight follow the selected band; the last is the link.
struct KnobSpec
{
    const char* caption;    // under the knob, upper-cased when drawn
    const char* guideTitle; // in the spectrum view's guide line
    int guideKind;          // SpectrumView::GuideKind
    double doubleClickValue;
    juce::String (*valueText) (double value);
    // How a typed text reads back, where the parameter's own reading would misread the value text.
    double (*valueFromText) (const juce::String& text);
    const char* help;
};

extern const std::array<KnobSpec, 9> knobTable;
