#pragma once

#include "kit/ui/FamilyPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// A compressor's static transfer curve in a small card: input and output from -48 to 0 dB, the
// unity line, the curve, the part a control changes highlighted (the knee region with kneeFocus,
// else everything above the threshold) and a dot at the threshold. The threshold is drawn within
// -40..-4 dB so the dot and the highlight stay readable at the card's size.
void drawTransferInset (juce::Graphics& g,
                        const FamilyPalette& palette,
                        juce::Rectangle<float> area,
                        float threshold,
                        float ratio,
                        float knee,
                        bool kneeFocus);
} // namespace family
