#pragma once

#include "plugin/EditorKnobs.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything of the window goes, for its width (900 at the base size; the frame scales the
// rest). resized() places the controls with it, the backdrop and the band panel's texts are drawn
// with it, and the tests check against it.
struct EditorLayout
{
    static constexpr int baseWidth = 900;
    static constexpr int baseHeight = 640;
    static constexpr int numColumns = (int) numBandKnobs + 1;

    explicit EditorLayout (int width);

    // The header row.
    juce::Rectangle<int> title, maker, themeButton, helpButton, delta, sidechain, live;
    // The row above the card.
    juce::Rectangle<int> phase, bandCountText, removeButton, addButton;
    // The card around the spectrum and the band panel, the view inside it.
    juce::Rectangle<int> card, spectrum;
    // The band panel and what sits on its top row.
    juce::Rectangle<int> bandPanel, bandName, bandRange, mode, solo, bypass;
    // One column per knob: the knob, the caption above it; the link column's dividing line.
    std::array<juce::Rectangle<int>, numColumns> columns, knobs, captions;
    juce::Line<float> linkDivider;
};
