#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

namespace family
{
// Draws juce::DropShadow::drawForPath's shadow from a blurred mask kept per shape, so a repaint
// costs one image draw instead of a box blur. The mask depends only on the path (where it stands
// in the caller's coordinates), the radius and the offset; the colour is applied when drawing,
// so theme changes need no new mask, and a moved or resized shape simply makes a new one. The
// mask always covers the whole shadow, so a partial repaint draws the same pixels as a full one.
// Message thread only.
class ShadowCache
{
public:
    void draw (juce::Graphics&, const juce::Path&, const juce::DropShadow&);

    void clear() noexcept { entries.clear(); }
    std::size_t size() const noexcept { return entries.size(); }

    // Enough for every shape one window draws through one owner.
    static constexpr std::size_t capacity = 32;

private:
    struct Entry
    {
        juce::Path shape;
        int radius = 0;
        juce::Point<int> offset;
        juce::Rectangle<int> area;
        juce::Image mask;
    };

    // The most recently drawn first.
    std::vector<Entry> entries;
};
} // namespace family
