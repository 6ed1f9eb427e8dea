#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

// Puts texts where they can be read: each in the first of its candidate boxes that stays inside
// the area and meets nothing placed or kept clear before it. Whatever matters most goes first; a
// text with no free candidate is left out (an empty box) rather than written over another.
class LabelPlacer
{
public:
    using Box = juce::Rectangle<float>;

    explicit LabelPlacer (Box area)
        : bounds (area)
    {
    }

    // Something no text may cover, that is not a text itself (a handle, an overlay).
    void keepClear (Box box)
    {
        if (! box.isEmpty())
            obstacles.push_back (box);
    }

    // also: boxes this one text must keep clear of as well (its own band's meters).
    Box place (std::initializer_list<Box> candidates, std::initializer_list<Box> also = {})
    {
        for (const auto& c : candidates)
            if (isFree (c, also))
            {
                placed.push_back (c);
                return c;
            }
        return {};
    }

    const std::vector<Box>& texts() const noexcept { return placed; }

private:
    bool isFree (Box c, std::initializer_list<Box> also) const
    {
        if (c.isEmpty() || ! bounds.contains (c))
            return false;
        const auto meets = [c] (const Box& b) { return c.intersects (b); };
        return std::none_of (placed.begin(), placed.end(), meets) &&
               std::none_of (obstacles.begin(), obstacles.end(), meets) &&
               std::none_of (also.begin(), also.end(), meets);
    }

    Box bounds;
    std::vector<Box> placed, obstacles;
};
