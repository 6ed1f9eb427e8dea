/*
 * Finds the blurred mask kept for a shape, makes one if none matches, and tints it with the
 * shadow's colour as it is drawn. The list stays in order of use: a match moves to the front and a
 * new mask goes in there, so a full list drops the one unused for longest.
 */
#include "kit/ui/ShadowCache.h"

#include <algorithm>

namespace family
{
void ShadowCache::draw (juce::Graphics& g, const juce::Path& path, const juce::DropShadow& shadow)
{
    jassert (shadow.radius > 0);
    if (! path.getBounds().isFinite())
        return;

    // The same area and mask as DropShadow::drawForPath, but never cut to the clip.
    const auto area = (path.getBounds().getSmallestIntegerContainer() + shadow.offset).expanded (shadow.radius + 1);
    if (area.getWidth() <= 2 || area.getHeight() <= 2 ||
        ! g.getClipBounds().expanded (shadow.radius + 1).intersects (area))
        return;

    auto hit = std::find_if (entries.begin(),
                             entries.end(),
                             [&] (const Entry& e)
                             { return e.radius == shadow.radius && e.offset == shadow.offset && e.shape == path; });

    if (hit == entries.end())
    {
        juce::Image shape { juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true };
        {
            juce::Graphics g2 (shape);
            g2.setColour (juce::Colours::white);
            // Moves the path into the mask's own coordinates with radius + 1 px around it for the
            // blur: at x = 10 with radius 5 and no offset, the area starts at 4 and the path lands
            // at 6.
            g2.fillPath (path,
                         juce::AffineTransform::translation ((float) (shadow.offset.x - area.getX()),
                                                             (float) (shadow.offset.y - area.getY())));
        }
        juce::Image blurred;
        juce::ImageEffects::applySingleChannelBoxBlurEffect (shadow.radius, shape, blurred);

        if (entries.size() >= capacity)
            entries.pop_back();
        entries.insert (entries.begin(), Entry { path, shadow.radius, shadow.offset, area, std::move (blurred) });
        hit = entries.begin();
    }
    else if (hit != entries.begin())
    {
        // Shifts the entries before the match back by one, which leaves hit on another entry until
        // it is set again.
        std::rotate (entries.begin(), hit, hit + 1);
        hit = entries.begin();
    }

    g.setColour (shadow.colour);
    g.drawImageAt (hit->mask, hit->area.getX(), hit->area.getY(), true);
}
} // namespace family
